#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "run/run_context.h"

namespace meridox {

/// Opens the activity log `logFilePath` for appending on the log channel,
/// creating it empty when missing; nothing is cut off. Where its text goes
/// is found when it is written (ctrlZPosition).
void openLogForAppend(Channels& channels, const std::string& logFilePath);

/// Returns to the home directory (trimming it), opens the log again on the
/// forward road, and takes the log's hold for the record.
void reachLogForRecord(RunContext& run, ScreenOutcome outcome);
/// Writes the record of the fax handled under the log's hold, then closes
/// every channel.
void writeLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome);
/// Both, one after the other: the record as the hold road writes it.
void appendLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome);

/// The record of the fax handled as the log receives it, CR LF included.
std::string logRecord(const FaxReceipt& receipt, ScreenOutcome outcome, const std::string& time,
                      const std::string& date);

/// Where appending to `log` starts when it is not its end: at the first
/// Ctrl-Z among its last 128 bytes. None when there is none there.
std::optional<std::uint64_t> ctrlZPosition(OutputFile& log);

/// hh:mm:ss, the hundredths rounded into the seconds (an hour of 24 is kept).
std::string timeText(const ClockReading& reading);
/// mm-dd-yyyy.
std::string dateText(const ClockReading& reading);

}  // namespace meridox
