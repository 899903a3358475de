#include "check/fax_server_check.h"

#include <system_error>

#include "faxserver/fax_server.h"

namespace meridox::check {

std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath) {
  if (host.hasEnvironment("COMSPEC")) return {};
  return faxServerWarnings(host, settingPath, host.findProgram("BGFAX"));
}

std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath,
                                           const std::string& bgfax) {
  if (host.hasEnvironment("COMSPEC") || bgfax.empty()) return {};
  try {
    if (host.readFile(bgfax).find(kSendCommandMark) == std::string::npos) return {};
  } catch (const std::system_error&) {
    return {};
  }
  const std::string hands =
      "the job's BGFAX, " + bgfax + ", hands each fax to the server that " + settingPath;
  const ServerSetting setting = readServerSetting(host, settingPath);
  if (!setting.server) {
    return {hands + " names, but " + setting.problem +
            ": every forwarded fax is set aside in the inbound directory's FAILED/UNSENT/"};
  }
  const std::string program(sendProgram(*setting.server));
  if (!host.findProgram(program).empty()) return {};
  return {hands + " names, " + std::string(serverName(*setting.server)) + ", and no " + program +
          " is found on PATH: every forwarded fax is set aside in the inbound directory's "
          "FAILED/UNSENT/"};
}

}  // namespace meridox::check
