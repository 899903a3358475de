#include "check/fax_server_check.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

#include "faxserver/fax_server.h"

namespace meridox::check {

bool holdsSendCommandMark(const PieceAt& pieceAt) {
  const std::string_view mark = kSendCommandMark;
  // The end of one piece that may begin the mark is kept before the next.
  const std::size_t overlap = mark.size() - 1;
  std::string seen;
  for (std::uint64_t offset = 0;;) {
    const std::string piece = pieceAt(offset);
    if (piece.empty()) return false;
    offset += piece.size();
    seen.erase(0, seen.size() - std::min(overlap, seen.size()));
    seen += piece;
    if (seen.find(mark) != std::string::npos) return true;
  }
}

std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath) {
  if (host.hasEnvironment("COMSPEC")) return {};
  return faxServerWarnings(host, settingPath, host.findProgram("BGFAX"));
}

std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath,
                                           const std::string& bgfax) {
  if (host.hasEnvironment("COMSPEC") || bgfax.empty()) return {};
  try {
    const std::unique_ptr<FaxHost::OpenFile> file = host.openFile(bgfax);
    const PieceAt pieceAt = [&host, &file](std::uint64_t offset) {
      return host.readAt(*file, offset, kProgramPiece);
    };
    if (!file || !holdsSendCommandMark(pieceAt)) return {};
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

std::vector<std::string> hostFaxServerWarnings(const std::string& bgfax) {
  return faxServerWarnings(hostFaxHost(), faxServerSettingPath(), bgfax);
}

}  // namespace meridox::check
