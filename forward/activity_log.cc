#include "forward/activity_log.h"

#include <string>
#include <string_view>

namespace meridox {

namespace {

constexpr std::uint64_t kTailBytes = 128;
constexpr char kCtrlZ = 0x1a;

// As printf's "%0*d", without printf's machinery on every run's path.
std::string zeroPadded(int value, std::size_t width) {
  std::string sign = value < 0 ? "-" : "";
  std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
  if (sign.size() + digits.size() < width) {
    digits.insert(0, width - sign.size() - digits.size(), '0');
  }
  return sign + digits;
}

std::string twoDigits(int value) { return zeroPadded(value, 2); }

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
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
         twoDigits(seconds % 60);
}

std::string dateText(const ClockReading& reading) {
  return twoDigits(reading.month) + "-" + twoDigits(reading.day) + "-" +
         zeroPadded(reading.year, 4);
}

void appendLogRecord(RunContext& run, const FaxReceipt& receipt, ScreenOutcome outcome) {
  run.trimDirectory(run.config.homeDir);
  run.changeDirectory(run.config.homeDir);
  if (outcome == ScreenOutcome::kForward) openLogForAppend(run);
  Channels& log = run.channels;
  log.write(kLogChannel, "Fax file ");
  log.write(kLogChannel, receipt.faxFileName);
  log.write(kLogChannel, " received at ");
  log.write(kLogChannel, timeText(run.readClock()));
  log.write(kLogChannel, " on ");
  log.write(kLogChannel, dateText(run.readClock()));
  log.write(kLogChannel, " from ");
  log.write(kLogChannel, receipt.senderId);
  log.write(kLogChannel,
            outcome == ScreenOutcome::kForward ? " was forwarded " : " was not forwarded");
  log.write(kLogChannel, "\r\n");
  log.closeAll();
}

}  // namespace meridox
