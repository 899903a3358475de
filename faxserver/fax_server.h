#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fax_host.h"

namespace meridox {

/// The Linux fax servers that a received fax can come from and go back to.
enum class FaxServer { kHylafax, kMgetty };

/// The server's name as the setting and the hook's command line write it:
/// "hylafax" or "mgetty".
std::string_view serverName(FaxServer server);
/// The server called `name`, or nullopt.
std::optional<FaxServer> serverNamed(std::string_view name);

/// The program that queues a fax for sending with `server`: "sendfax" or
/// "faxspool". (mgetty-fax's own sendfax dials the modem itself and is never
/// used.)
std::string_view sendProgram(FaxServer server);

/// How long BGFAX lets the server's queueing program run: a sendfax or
/// faxspool that never returns must not keep the fax, and the setup's turn,
/// for ever. Then its process group is ended, and whether the server has
/// the fax is not known.
inline constexpr std::chrono::seconds kHandOverLimit{120};

/// The file that names the fax server the BGFAX command hands faxes to.
std::string faxServerSettingPath();

/// What the setting names: the server, or why it names none.
struct ServerSetting {
  std::optional<FaxServer> server;
  std::string problem;  ///< empty when `server` is set
};

/// The setting's text read: the one word of its first line that is neither
/// blank nor a comment (from a '#' to the line's end).
ServerSetting parseServerSetting(std::string_view text);
/// The setting file at `path` read with `host`.
ServerSetting readServerSetting(FaxHost& host, const std::string& path);

/// Bytes that stand in this project's BGFAX command and in no other
/// program, so that a file can be told to be it without running it. The
/// command keeps them whole in its program file (see send/main.cc).
inline constexpr char kSendCommandMark[] = "meridox-bgfax-command/1";

}  // namespace meridox
