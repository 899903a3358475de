/*
 * Builds the activity log's one-line records and appends them under the log's lock.
 * appendLogRecord enters the home directory, opens the log on the forward road, locks it, then
 * reads the clock twice and writes the finished line in one call before closing the channels. On
 * any other road the log channel must already be open. ctrlZPosition is handed over at the opening
 * as a callback that picks where the text goes.
 */
#include "forward/activity_log.h"

#include <charconv>
#include <string>
#include <string_view>

namespace meridox {

namespace {

// As printf's "%0*d", without printf's machinery on every run's path.
std::string zeroPadded(int value, std::size_t width) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string_view magnitude(digits, static_cast<std::size_t>(end - digits));
  std::string text;
  // The sign counts toward the width and stands before the zeros: -5 at width 3 gives -05.
  if (value < 0) {
    text += '-';
    magnitude.remove_prefix(1);
  }
  if (text.size() + magnitude.size() < width) {
    text.append(width - text.size() - magnitude.size(), '0');
  }
  text += magnitude;
  return text;
}

}  // namespace

std::optional<std::uint64_t> ctrlZPosition(OutputFile& log) {
  std::uint64_t size = log.size();
  // A log of 128 bytes or fewer is read from 0; without the test the unsigned subtraction would
  // wrap.
  std::uint64_t start = size > log_record::kTailBytes ? size - log_record::kTailBytes : 0;
  char tail[log_record::kTailBytes];
  std::size_t got = log.readAt(start, tail, static_cast<std::size_t>(size - start));
  // Only the bytes read are searched, since the rest of the buffer is uninitialised.
  std::string_view bytes(tail, got);
  std::size_t ctrlZ = bytes.find(log_record::kCtrlZ);
  if (ctrlZ == std::string_view::npos) return std::nullopt;
  return start + ctrlZ;
}

void openLogForAppend(Channels& channels, const std::string& logFilePath) {
  channels.openForAppend(kLogChannel, logFilePath, ctrlZPosition);
}

std::string timeText(const ClockReading& reading) {
  int seconds = reading.hour * 3600 + reading.minute * 60 + reading.second;
  // Rounding the total carries into minutes and hours: 14:59:59.99 is 53999 seconds, becomes 54000
  // and prints as 15:00:00.
  if (reading.hundredths >= 50) ++seconds;
  std::string text = zeroPadded(seconds / 3600, 2);
  text += ':';
  text += zeroPadded(seconds / 60 % 60, 2);
  text += ':';
  text += zeroPadded(seconds % 60, 2);
  return text;
}

std::string dateText(const ClockReading& reading) {
  std::string text = zeroPadded(reading.month, 2);
  text += '-';
  text += zeroPadded(reading.day, 2);
  text += '-';
  text += zeroPadded(reading.year, 4);
  return text;
}

void reachLogForRecord(RunContext& run, ScreenOutcome outcome) {
  run.trimHomeDir();
  // The trim comes first, because the directory is entered by the trimmed setting.
  run.changeDirectory(run.config().homeDir);
  if (outcome == ScreenOutcome::kForward)
    openLogForAppend(run.channels(), run.config().logFilePath);
  run.channels().lock(kLogChannel);
}

void writeLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome) {
  // Read under the lock, so that the log's records stand in the order of
  // their times. The time first, then the date, each a reading of its own.
  const std::string time = timeText(run.readClock());
  const std::string date = dateText(run.readClock());
  run.channels().write(kLogChannel, logRecord(receipt, outcome, time, date));
  run.channels().closeAll();
}

void appendLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome) {
  reachLogForRecord(run, outcome);
  writeLogRecord(run, receipt, outcome);
}

std::string logRecord(const FaxReceipt& receipt, ScreenOutcome outcome, const std::string& time,
                      const std::string& date) {
  std::string record(log_record::kStart);
  record += receipt.faxFileName;
  record += log_record::kReceivedAt;
  record += time;
  record += log_record::kOn;
  record += date;
  record += log_record::kFrom;
  record += receipt.senderId;
  record += outcome == ScreenOutcome::kForward ? log_record::kForwarded : log_record::kHeld;
  record += log_record::kLineEnd;
  return record;
}

}  // namespace meridox
