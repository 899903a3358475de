#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/fax_host.h"

namespace meridox {

/// What SEND.BAT asks of BGFAX.
struct SendRequest {
  std::string file;         ///< the fax file, as the job line names it
  std::string destination;  ///< the words after it, joined by single spaces
};

/// The command line (without the program name): /SEND (in any case), the
/// file and the destination, as a shell splits the job line; a CR that the
/// line end left on the last word is dropped. nullopt, with `problem` set,
/// when it asks for anything else.
std::optional<SendRequest> sendRequestOf(const std::vector<std::string>& args,
                                         std::string& problem);

/// The exit status when the server's program outlasted kHandOverLimit: it
/// was stopped, and whether it queued the fax is not known.
inline constexpr int kNotKnownStatus = 2;

/// Hands the fax to the server that the setting at `settingPath` names and
/// returns the exit status: 0 when the server queued it, 1 when it did not,
/// kNotKnownStatus when its program was stopped at its bound. A fax not
/// known to be queued is moved to the set-aside folder beside it, and each
/// outcome is told in the system log and on standard error.
int sendFax(const SendRequest& request, FaxHost& host, const std::string& settingPath);

}  // namespace meridox
