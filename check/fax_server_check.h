#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "faxserver/fax_server.h"
#include "platform/fax_host.h"

namespace meridox::check {

/// How much of a program file one read takes while its mark is looked for.
inline constexpr std::size_t kProgramPiece = 256 * 1024;

/// The piece of a file from `offset` on: at most kProgramPiece bytes, fewer
/// only at its end, none past it.
using PieceAt = std::function<std::string(std::uint64_t offset)>;

/// Whether the file that `pieceAt` reads holds the mark of this project's
/// BGFAX command (kSendCommandMark), read piece by piece up to the mark.
bool holdsSendCommandMark(const PieceAt& pieceAt);

/// When the BGFAX that a job would call (COMSPEC unset: the first on PATH)
/// is this project's command for Linux fax servers, warnings about the
/// server it hands faxes to: a setting at `settingPath` that names none, a
/// server whose queueing program is not found on PATH, or one that would not
/// take or send a job now (see serverWarnings). Nothing is sent or started.
std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath);
/// The same for the job's BGFAX at `bgfax`, as found where the job looks
/// for it; none for "". `setupDir` is the setup directory, whose owner the
/// hook runs meridox as when root starts it ("": the user who asks).
std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath,
                                           const std::string& bgfax,
                                           const std::string& setupDir = "");

/// How long the check waits for hfaxd's greeting.
inline constexpr std::chrono::seconds kGreetingWait{5};

/// Whether the server takes jobs now, asked without sending one. HylaFAX:
/// hfaxd greets with 220 at the host and port its client reads (localhost
/// and 4559, over them FAXSERVER, [modem@]host[:port], and over that Host
/// and Port of hfaxd.conf, hyla.conf and sendfax.conf in /etc/hylafax, the
/// later ones first), which is asked for its greeting and then told QUIT.
/// mgetty-fax: faxspool's faxq-helper is set-user-id; fax.allow and
/// fax.deny admit the user who runs meridox (the owner of `setupDir`); and
/// a faxrunqd runs, or a cron line (/etc/crontab, /etc/cron.d/, the users'
/// crontabs where they may be read) calls faxrunq, to send the queue.
std::vector<std::string> serverWarnings(FaxHost& host, FaxServer server,
                                        const std::string& setupDir);

/// The same on this host with its setting; none where no such server runs
/// (fax_server_check_none.cc).
std::vector<std::string> hostFaxServerWarnings(const std::string& bgfax,
                                               const std::string& setupDir);

}  // namespace meridox::check
