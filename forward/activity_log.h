#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ground/run_context.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"

namespace meridox {

/// The pieces of a record, in the order it is written, for whatever reads
/// the log back to take from here.
namespace log_record {
inline constexpr std::string_view kStart = "Fax file ";
// then the fax file name, at most kFileNameWidth bytes
inline constexpr std::string_view kReceivedAt = " received at ";
// then timeText
inline constexpr std::size_t kTimeWidth = 8;
inline constexpr std::string_view kOn = " on ";
// then dateText
inline constexpr std::size_t kDateWidth = 10;
inline constexpr std::string_view kFrom = " from ";
// then the station ID, at most kSenderWidth bytes, then one of
inline constexpr std::string_view kForwarded = " was forwarded ";
inline constexpr std::string_view kHeld = " was not forwarded";
inline constexpr std::string_view kLineEnd = "\r\n";

/// How far back from the log's end ctrlZPosition looks for a Ctrl-Z, where
/// the next record then begins.
inline constexpr std::size_t kTailBytes = 128;
inline constexpr char kCtrlZ = 0x1a;
}  // namespace log_record

/// Opens the activity log `logFilePath` for appending on the log channel,
/// creating it empty when missing; nothing is cut off. Where its text goes
/// is found when it is written (ctrlZPosition).
void openLogForAppend(Channels& channels, const std::string& logFilePath);

/// Returns to the home directory (trimming it), opens the log again on the
/// forward road, and takes the log's lock for the record.
void reachLogForRecord(RunContext& run, ScreenOutcome outcome);
/// Writes the record of the fax handled under the log's lock, then closes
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
