#pragma once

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
};

/// The hook's command line (without the program name):
///   hylafax SETUPDIR FILE [STATIONID]
///   mgetty SETUPDIR HANGUP STATIONID PAGES FILE...
/// nullopt, with `problem` set, when it is neither.
std::optional<Reception> receptionOf(const std::vector<std::string>& args, std::string& problem);

/// The lock file, in the setup directory, that makes receptions of one
/// setup take turns.
inline constexpr const char* kReceiveLockName = "RECEIVE.LCK";

/// The name, at most 11 bytes of letters, digits and one dot, that the fax
/// gets in the inbound directory on try `attempt` (from 0) at `seconds`:
/// the time in seven base-36 digits, so that names sort as they came.
std::string faxNameAt(long long seconds, int attempt, FaxServer server);

/// Puts the fax into the inbound directory with its status file, runs
/// meridox in the setup directory and tidies up after it, telling each step
/// in the system log. Returns the hook's exit status: 0 when meridox held or
/// forwarded the fax, 1 otherwise. The server's own files are only read.
/// `settingPath` is the fax server setting, which should name this server.
int receiveFax(const Reception& reception, FaxHost& host, FileSystem& files,
               const std::string& settingPath);

}  // namespace meridox
