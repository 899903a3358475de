/*
 * Turns the command line into a SendRequest and has sendFax carry it out, passing its result on as
 * the exit status. A status from answerRequest ends the program before the arguments are parsed as
 * a job; arguments that sendRequestOf rejects are logged and end it before sendFax runs.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "faxserver/fax_server.h"
#include "platform/fax_host.h"
#include "send/send_command.h"
#include "start/command_line.h"

namespace {

// An optimiser would build the version line without the mark's bytes in one
// piece; this keeps them in the program file for meridox-check to find.
[[gnu::used]] const char* const kKeptMark = meridox::kSendCommandMark;

std::string usage() {
  return "Usage: BGFAX /SEND FILE DESTINATION\n"
         "The BGFAX command that meridox's SEND.BAT calls on Linux: hands FILE, in the\n"
         "current directory, to the fax server named in " +
         meridox::faxServerSettingPath() +
         " (hylafax: sendfax -n -d; mgetty: faxspool, one page file each) for DESTINATION,\n"
         "and removes FILE once the server has queued it. A fax not handed over is moved\n"
         "to FAILED/UNSENT/ beside it, one whose fate is not known to FAILED/UNKNOWN/.\n"
         "See BGFAX(1).\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = usage();
  const meridox::ProgramAnswers program{"BGFAX", text, meridox::kSendCommandMark};
  if (std::optional<int> answered = meridox::answerRequest(program, argc, argv)) return *answered;
  std::string problem;
  std::optional<meridox::SendRequest> request =
      meridox::sendRequestOf(std::vector<std::string>(argv + 1, argv + argc), problem);
  if (!request) {
    meridox::hostFaxHost().log(program.name, problem + "; nothing done", true);
    // 64 lies outside what sendFax returns (0, 1 or kNotKnownStatus, which is 2), so a caller can
    // tell a malformed command line from a fax that was not handed over.
    return 64;
  }
  return meridox::sendFax(*request, meridox::hostFaxHost(), meridox::faxServerSettingPath());
}
