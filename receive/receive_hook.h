#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "faxserver/fax_server.h"
#include "platform/fax_host.h"
#include "platform/platform.h"

namespace meridox {

/// One received fax, as its server hands it to the hook.
struct Reception {
  FaxServer server = FaxServer::kHylafax;
  std::string setupDir;            ///< the directory that holds MERIDOX.CFG
  std::vector<std::string> files;  ///< HylaFAX: its TIFF; mgetty: the G3 pages in order
  std::string stationId;           ///< the sender's station ID as the server gives it
  bool allowRoot = false;          ///< a setup directory of root's may run meridox as root
};

/// The option that lets a setup directory of root's run meridox as root.
inline constexpr const char* kAllowRootOption = "--allow-root";

/// The hook's command line (without the program name):
///   [--allow-root] hylafax SETUPDIR FILE [STATIONID]
///   [--allow-root] mgetty SETUPDIR HANGUP STATIONID PAGES FILE...
/// nullopt, with `problem` set, when it is neither.
std::optional<Reception> receptionOf(const std::vector<std::string>& args, std::string& problem);

/// The lock file, in the setup directory, that makes receptions of one
/// setup take turns.
inline constexpr const char* kReceiveLockName = "RECEIVE.LCK";

/// How long a reception waits for its turn: a fair turn lasts at most
/// BGFAX's bound on the server's program and meridox's own waits (10 s for
/// the log), or a held fax's 5 s pause; this is two such turns and more.
inline constexpr std::chrono::seconds kTurnWait{300};
static_assert(kTurnWait >= 2 * (kHandOverLimit + std::chrono::seconds(10 + 5)));

/// The name, at most 11 bytes of letters, digits and one dot, that the fax
/// gets in the inbound directory on try `attempt` (from 0) at `seconds`:
/// the time in seven base-36 digits, so that names sort as they came.
std::string faxNameAt(long long seconds, int attempt, FaxServer server);

/// Opens what the server handed over, takes the identity of the setup
/// directory's owner when root (a setup of root's only with allowRoot),
/// waits for the setup's turn, puts the fax into the inbound directory with
/// its status file, runs meridox in the setup directory with the turn and
/// tidies up after it, telling each step in the system log. Returns the
/// hook's exit status: 0 when meridox held or forwarded the fax, 1
/// otherwise. The server's own files are only read. `settingPath` is the fax
/// server setting, which should name this server.
int receiveFax(const Reception& reception, FaxHost& host, FileSystem& files,
               const std::string& settingPath);

}  // namespace meridox
