#pragma once

#include <cstdint>
#include <string>

#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "run/run_context.h"

namespace meridox {

/// Opens the activity log `logFilePath` for appending on the log channel,
/// creating it empty when missing; nothing is cut off. Where its text goes
/// is found when it is written (appendPosition).
void openLogForAppend(Channels& channels, const std::string& logFilePath);

/// Returns to the home directory (trimming it) and writes the record of the
/// fax handled, reopening the log first on the forward road; then closes
/// every channel.
void appendLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome);

/// The record of the fax handled as the log receives it, CR LF included.
std::string logRecord(const FaxReceipt& receipt, ScreenOutcome outcome, const std::string& time,
                      const std::string& date);

/// Where appending to `log` starts: at the first Ctrl-Z among its last 128
/// bytes, or at its end.
std::uint64_t appendPosition(OutputFile& log);

/// hh:mm:ss, the hundredths rounded into the seconds (an hour of 24 is kept).
std::string timeText(const ClockReading& reading);
/// mm-dd-yyyy.
std::string dateText(const ClockReading& reading);

}  // namespace meridox
