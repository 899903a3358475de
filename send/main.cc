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

int answer(std::string_view text, FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
  return std::fflush(stream) == 0 && !std::ferror(stream) ? 0 : 1;
}

std::string usage() {
  return "Usage: BGFAX /SEND FILE DESTINATION\n"
         "The BGFAX command that meridox's SEND.BAT calls on Linux: hands FILE, in the\n"
         "current directory, to the fax server named in " +
         meridox::faxServerSettingPath() +
         " (hylafax: sendfax -n -d; mgetty: faxspool, one page file each) for DESTINATION.\n"
         "A fax not handed over is moved to FAILED/ beside it. See BGFAX(1).\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  switch (meridox::requestOf(words)) {
    case meridox::CommandLineRequest::kHelp:
      return answer(usage(), stdout);
    case meridox::CommandLineRequest::kVersion:
      return answer("BGFAX (" + std::string(meridox::kSendCommandMark) + ") " +
                        meridox::versionLine("meridox").substr(8),
                    stdout);
    case meridox::CommandLineRequest::kRun:
      break;
  }
  std::string problem;
  std::optional<meridox::SendRequest> request =
      meridox::sendRequestOf(std::vector<std::string>(argv + 1, argv + argc), problem);
  if (!request) {
    meridox::hostFaxHost().log("BGFAX", problem + "; nothing done", true);
    return 64;
  }
  return meridox::sendFax(*request, meridox::hostFaxHost(), meridox::faxServerSettingPath());
}
