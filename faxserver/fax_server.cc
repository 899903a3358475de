/*
 * Maps the two fax servers to their names and queueing programs, and reads from a setting file
 * which one is in use. readServerSetting fetches the text and parseServerSetting decides on it;
 * either way the result holds a server or the reason for having none, so no read error reported as
 * a system_error reaches the caller.
 */
#include "faxserver/fax_server.h"

#include <system_error>

#include "platform/error_text.h"

namespace meridox {

std::string_view serverName(FaxServer server) {
  return server == FaxServer::kHylafax ? "hylafax" : "mgetty";
}

std::optional<FaxServer> serverNamed(std::string_view name) {
  for (FaxServer server : {FaxServer::kHylafax, FaxServer::kMgetty}) {
    if (name == serverName(server)) return server;
  }
  return std::nullopt;
}

std::string_view sendProgram(FaxServer server) {
  return server == FaxServer::kHylafax ? "sendfax" : "faxspool";
}

std::string faxServerSettingPath() { return MERIDOX_FAX_SERVER_SETTING; }

ServerSetting parseServerSetting(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The comment goes before the blanks are trimmed: "  mgetty  # the modem's" becomes "  mgetty
    // " and then "mgetty".
    line = line.substr(0, line.find('#'));
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
    // The first line with content decides, even when it is wrong; later lines are not looked at.
    if (std::optional<FaxServer> server = serverNamed(line)) return {server, ""};
    return {std::nullopt, "it names \"" + std::string(line) + "\", not hylafax or mgetty"};
  }
  return {std::nullopt, "it names no server (write hylafax or mgetty on a line of its own)"};
}

ServerSetting readServerSetting(FaxHost& host, const std::string& path) {
  try {
    return parseServerSetting(host.readFile(path));
  } catch (const std::system_error& failure) {
    return {std::nullopt, "it cannot be read (" + errorText(failure.code()) + ")"};
  }
}

}  // namespace meridox
