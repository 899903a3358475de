#pragma once

#include <string_view>

#include "run/run_context.h"

namespace meridox {

/// The standard message text of a run-time error number, or
/// "Unprintable error" for a number that has none.
std::string_view standardMessage(int number);

/// Writes the report of a failure that is not trapped: a line end, the
/// standard message with where it happened, a line end. No colour changes.
void writeFatalReport(RunContext& run, int number);

/// Reports a failure that is not trapped, closes every channel (reporting
/// each further failure) and ends the process with 255.
[[noreturn]] void fatalReport(RunContext& run, int number);

}  // namespace meridox
