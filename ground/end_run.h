#pragma once

#include "ground/run_context.h"

namespace meridox {

/// Closes every open channel, then ends the process with `status`; a failure
/// while closing is reported and ends the process with 255 instead.
[[noreturn]] void endRun(RunContext& run, int status);

/// Writes the report of a failure that is not trapped: a line end, the
/// standard message with where it happened, a line end. No colour changes.
void writeFatalReport(RunContext& run, int number);

/// Reports a failure that is not trapped, closes every channel (reporting
/// each further failure) and ends the process with 255.
[[noreturn]] void fatalReport(RunContext& run, int number);

}  // namespace meridox
