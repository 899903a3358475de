#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "run/run_context.h"

namespace meridox {

/// Opens the activity log for appending on the log channel, creating it
/// empty when missing. Writing starts at the first Ctrl-Z among its last 128
/// bytes, or at its end; nothing is cut off.
void openLogForAppend(RunContext& run);

/// Returns to the home directory (trimming it) and writes the record of the
/// fax handled, reopening the log first on the forward road; then closes
/// every channel.
void appendLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome);

/// Hands the record of the fax handled to `emit` piece by piece, asking for
/// the time and the date when their piece is due.
void emitLogRecord(const FaxReceipt& receipt, ScreenOutcome outcome,
                   const std::function<std::string()>& time,
                   const std::function<std::string()>& date,
                   const std::function<void(std::string_view)>& emit);

/// The record of the fax handled as the log receives it, CR LF included.
std::string logRecord(const FaxReceipt& receipt, ScreenOutcome outcome, const std::string& time,
                      const std::string& date);

/// Where appending to `log` starts.
std::uint64_t appendPosition(OutputFile& log);

/// hh:mm:ss, the hundredths rounded into the seconds (an hour of 24 is kept).
std::string timeText(const ClockReading& reading);
/// mm-dd-yyyy.
std::string dateText(const ClockReading& reading);

}  // namespace meridox
