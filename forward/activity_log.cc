#include "forward/activity_log.h"

#include <string>
#include <string_view>

namespace meridox {

namespace {

constexpr std::uint64_t kTailBytes = 128;
constexpr char kCtrlZ = 0x1a;

// As printf's "%0*d", without printf's machinery on every run's path.
std::string zeroPadded(int value, std::size_t width) {
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  char digits[24];
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const std::size_t length = static_cast<std::size_t>(end - first) + (value < 0 ? 1 : 0);
  std::string text;
  if (value < 0) text += '-';
  if (length < width) text.append(width - length, '0');
  text.append(first, end);
  return text;
}

void appendTwoDigits(std::string& text, int value) {
  text += static_cast<char>('0' + value / 10 % 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::uint64_t appendPosition(OutputFile& log) {
  std::uint64_t size = log.size();
  std::uint64_t start = size > kTailBytes ? size - kTailBytes : 0;
  char tail[kTailBytes];
  std::size_t got = log.readAt(start, tail, static_cast<std::size_t>(size - start));
  std::string_view bytes(tail, got);
  std::size_t ctrlZ = bytes.find(kCtrlZ);
  return ctrlZ == std::string_view::npos ? size : start + ctrlZ;
}

void openLogForAppend(RunContext& run) {
  run.channels.openForAppend(kLogChannel, run.config.logFilePath, appendPosition);
}

std::string timeText(const ClockReading& reading) {
  int seconds = reading.hour * 3600 + reading.minute * 60 + reading.second;
  if (reading.hundredths >= 50) ++seconds;
  std::string text = zeroPadded(seconds / 3600, 2);
  text += ':';
  appendTwoDigits(text, seconds / 60 % 60);
  text += ':';
  appendTwoDigits(text, seconds % 60);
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

void appendLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome) {
  run.trimDirectory(run.config.homeDir);
  run.changeDirectory(run.config.homeDir);
  if (outcome == ScreenOutcome::kForward) openLogForAppend(run);
  Channels& log = run.channels;
  // Piece by piece, so that each write and each clock reading is a step of its own.
  emitLogRecord(
      receipt, outcome, [&run] { return timeText(run.readClock()); },
      [&run] { return dateText(run.readClock()); },
      [&log](std::string_view piece) { log.write(kLogChannel, piece); });
  log.closeAll();
}

void emitLogRecord(const FaxReceipt& receipt, ScreenOutcome outcome,
                   const std::function<std::string()>& time,
                   const std::function<std::string()>& date,
                   const std::function<void(std::string_view)>& emit) {
  emit("Fax file ");
  emit(receipt.faxFileName);
  emit(" received at ");
  emit(time());
  emit(" on ");
  emit(date());
  emit(" from ");
  emit(receipt.senderId);
  emit(outcome == ScreenOutcome::kForward ? " was forwarded " : " was not forwarded");
  emit("\r\n");
}

std::string logRecord(const FaxReceipt& receipt, ScreenOutcome outcome, const std::string& time,
                      const std::string& date) {
  std::string record;
  emitLogRecord(
      receipt, outcome, [&time] { return time; }, [&date] { return date; },
      [&record](std::string_view piece) { record += piece; });
  return record;
}

}  // namespace meridox
