#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faxserver/fax_server.h"
#include "platform/fax_host.h"
#include "platform/platform.h"
#include "receive/setup_places.h"

namespace meridox {

/// How the hook names itself: its tag in the system log and its mail, and
/// the name --version tells.
inline constexpr std::string_view kHookName = "meridox-receive";

/// One received fax, as its server hands it to the hook, or one that an
/// operator takes back from FAILED/UNSENT.
struct Reception {
  FaxServer server = FaxServer::kHylafax;
  std::string setupDir;            ///< the directory that holds MERIDOX.CFG
  std::vector<std::string> files;  ///< HylaFAX: its TIFF; mgetty: the G3 pages in order
  std::string stationId;           ///< the sender's station ID as the server gives it
  bool allowRoot = false;          ///< a setup directory of root's may run meridox as root
  /// files[0] is a fax set aside as never handed over, with its status text
  /// beside it, which gives the server and the station ID.
  bool retry = false;
};

/// The option that lets a setup directory of root's run meridox as root.
inline constexpr const char* kAllowRootOption = "--allow-root";
/// The option that takes a fax back from FAILED/UNSENT.
inline constexpr const char* kRetryOption = "--retry";

/// The hook's command line (without the program name):
///   [--allow-root] hylafax SETUPDIR FILE [STATIONID]
///   [--allow-root] mgetty SETUPDIR HANGUP STATIONID PAGES FILE...
///   [--allow-root] --retry SETUPDIR FAX
/// nullopt, with `problem` set, when it is none of them.
std::optional<Reception> receptionOf(const std::vector<std::string>& args, std::string& problem);

/// How long a reception waits for its turn: a fair turn lasts at most
/// BGFAX's bound on the server's program and meridox's own waits (10 s for
/// the log), or a held fax's 5 s pause; this is two such turns and more.
inline constexpr std::chrono::seconds kTurnWait{300};
static_assert(kTurnWait >= 2 * (kHandOverLimit + std::chrono::seconds(10 + 5)));

/// The name fax number `number` gets in the inbound directory: the number
/// in seven base-36 digits, then ".TIF" or ".TAR" (11 bytes, 8.3).
std::string faxNameOf(unsigned long long number, FaxServer server);
/// The number of a name that faxNameOf gave, from its first seven
/// characters; nullopt for any other text.
std::optional<unsigned long long> faxNumberOf(std::string_view name);
/// The number for the next fax of a setup whose last fax had `last`: one
/// more, but never less than the time in `seconds`, so that names sort as
/// the faxes came and a lost lock file gives no name that a fax had.
unsigned long long nextFaxNumber(std::optional<unsigned long long> last, long long seconds);

/// Opens what the server handed over, takes the identity of the setup
/// directory's owner when root (a setup of root's only with allowRoot),
/// waits for the setup's turn, puts the fax into the inbound directory with
/// its status file, runs meridox in the setup directory with the turn, and
/// then accounts for the fax: it has gone to the server (BGFAX took it from
/// the inbound directory) and is logged, it was held and is removed, or it
/// is set aside in FAILED/ with what is known of it; each step is told in
/// the system log. A termination signal before meridox runs stops it there.
/// Once the turn is given back, a fax that did not get through (set aside
/// as not handed over or not known to be, or left with the server; not one
/// the server has, nor a retry refused before it was tried), and one that
/// an earlier run left and this one set aside, is told once by mail to
/// whom the server tells its news (tellOperator).
/// Returns the hook's exit status: 0 when the fax was held, or handed to the
/// server and logged, 1 otherwise. The server's own files are only read.
/// `settingPath` is the fax server setting, which should name this server.
int receiveFax(const Reception& reception, FaxHost& host, FileSystem& files,
               const std::string& settingPath);

}  // namespace meridox
