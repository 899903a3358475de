#include "check/fax_server_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "faxserver/fax_server.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

// The program file is megabytes: the mark is looked for a piece at a time,
// and each piece is a read of its own.
constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

bool holdsSendCommandMark(const ReadAt& readAt, const std::string& path) {
  const std::string_view mark = kSendCommandMark;
  // The end of one piece that may begin the mark is kept before the next.
  const std::size_t overlap = mark.size() - 1;
  std::string window(overlap + kPiece, '\0');
  std::size_t kept = 0;
  for (std::uint64_t offset = 0;;) {
    const std::size_t got = readAt(path, offset, window.data() + kept, kPiece);
    if (got == 0) return false;
    offset += got;
    const std::string_view seen(window.data(), kept + got);
    if (seen.find(mark) != std::string_view::npos) return true;
    kept = std::min(overlap, seen.size());
    std::memmove(window.data(), seen.data() + seen.size() - kept, kept);
  }
}

std::vector<std::string> faxServerWarnings(FaxHost& host, const ReadAt& readAt,
                                           const std::string& settingPath) {
  if (host.hasEnvironment("COMSPEC")) return {};
  return faxServerWarnings(host, readAt, settingPath, host.findProgram("BGFAX"));
}

std::vector<std::string> faxServerWarnings(FaxHost& host, const ReadAt& readAt,
                                           const std::string& settingPath,
                                           const std::string& bgfax) {
  if (host.hasEnvironment("COMSPEC") || bgfax.empty()) return {};
  try {
    if (!holdsSendCommandMark(readAt, bgfax)) return {};
  } catch (const RunError&) {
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

std::vector<std::string> hostFaxServerWarnings(const HostProbe& probe, const std::string& bgfax) {
  const ReadAt readAt = [&probe](const std::string& path, std::uint64_t offset, char* buffer,
                                 std::size_t size) {
    return probe.readAt(path, offset, buffer, size);
  };
  return faxServerWarnings(hostFaxHost(), readAt, faxServerSettingPath(), bgfax);
}

}  // namespace meridox::check
