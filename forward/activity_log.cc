#include "forward/activity_log.h"

#include <cstdio>
#include <string_view>

namespace meridox {

namespace {

constexpr std::uint64_t kTailBytes = 128;
constexpr char kCtrlZ = 0x1a;

std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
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
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
         twoDigits(seconds % 60);
}

std::string dateText(const ClockReading& reading) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", reading.year);
  return twoDigits(reading.month) + "-" + twoDigits(reading.day) + "-" + year;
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
