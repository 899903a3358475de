#pragma once

#include "run/run_context.h"

namespace meridox {

/// Writes the report of a failure that is not trapped: a line end, the
/// standard message with where it happened, a line end. No colour changes.
void writeFatalReport(RunContext& run, int number);

/// Reports a failure that is not trapped, closes every channel (reporting
/// each further failure) and ends the process with 255.
[[noreturn]] void fatalReport(RunContext& run, int number);

}  // namespace meridox
