/*
 * Turns the fax server's command line into a Reception and hands it to receiveFax, whose result
 * becomes the exit status. Requests that answerRequest settles itself end the program before the
 * arguments are read as a reception.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "faxserver/fax_server.h"
#include "platform/fax_host.h"
#include "platform/platform.h"
#include "receive/receive_hook.h"
#include "start/command_line.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: meridox-receive [--allow-root] hylafax SETUPDIR FILE [STATIONID]\n"
    "       meridox-receive [--allow-root] mgetty SETUPDIR HANGUP STATIONID PAGES FILE...\n"
    "       meridox-receive [--allow-root] --retry SETUPDIR FAX\n"
    "Called by the fax server for each received fax (HylaFAX's FaxDispatch, mgetty's\n"
    "new_fax): puts the fax into meridox's inbound directory with a status file and\n"
    "runs meridox in SETUPDIR, the directory that holds MERIDOX.CFG, as the owner of\n"
    "SETUPDIR (a SETUPDIR of root's only with --allow-root). A fax that did not get\n"
    "through is set aside in FAILED/QUEUED, FAILED/UNSENT or FAILED/UNKNOWN of the\n"
    "inbound directory; --retry runs a fax of FAILED/UNSENT again as a reception.\n"
    "Each step is told in the system log. See meridox-receive(1).\n";

constexpr meridox::ProgramAnswers kProgram{meridox::kHookName, kUsage};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> answered = meridox::answerRequest(kProgram, argc, argv)) return *answered;
  std::string problem;
  std::optional<meridox::Reception> reception =
      meridox::receptionOf(std::vector<std::string>(argv + 1, argv + argc), problem);
  if (!reception) {
    // The reason goes to the log, as the caller is normally a fax server with no one watching; the
    // usage text goes to stderr for someone at a terminal. The status 64 stays apart from the 0
    // and 1 that receiveFax returns.
    meridox::hostFaxHost().log(kProgram.name, problem + "; nothing done", true);
    meridox::writeAnswer(kUsage, stderr);
    return 64;
  }
  // receiveFax borrows the file system by reference, so it is owned here until the call returns.
  std::unique_ptr<meridox::FileSystem> files = meridox::makeHostFileSystem();
  return meridox::receiveFax(*reception, meridox::hostFaxHost(), *files,
                             meridox::faxServerSettingPath());
}
