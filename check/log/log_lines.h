#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace detail {
constexpr std::size_t loggedTrapMessageCount() {
  std::size_t count = 0;
  for (const ErrorTableRow& row : kErrorTable) {
    if (row.trapWrites == TrapWrites::kLogThenScreen) ++count;
  }
  return count;
}
}  // namespace detail

/// The trap's messages that reach the log, each written as one line.
inline constexpr std::array<std::string_view, detail::loggedTrapMessageCount()>
    kLoggedTrapMessages = [] {
      std::array<std::string_view, detail::loggedTrapMessageCount()> messages{};
      std::size_t next = 0;
      for (const ErrorTableRow& row : kErrorTable) {
        if (row.trapWrites == TrapWrites::kLogThenScreen) messages[next++] = row.trapMessage;
      }
      return messages;
    }();

/// One record of the log; the views last until the scanner reads on.
struct SeenRecord {
  std::string_view faxFileName;
  std::string_view time;  ///< hh:mm:ss
  std::string_view date;  ///< mm-dd-yyyy
  std::string_view senderId;
  bool forwarded = false;
};

/// What is wrong with a stretch of the log that is not a line meridox writes.
enum class LineFault {
  kTorn,          ///< a record or trap message broken off by a line end
  kTornAtEnd,     ///< the same, broken off by the end of the file
  kTornGlued,     ///< broken off, and the next record follows on the same line
  kGlued,         ///< a whole record or message with the next record right after it
  kLineFeedOnly,  ///< a whole record or message ended by LF alone
  kNoLineEnd,     ///< a whole record or message at the end of the file without CR LF
  kTextAfter,     ///< a whole record or message with other text after it on its line
  kEmptyLine,
  kForeign,        ///< text that is neither
  kForeignGlued,   ///< the same, with a record right after it on the same line
  kForeignLfOnly,  ///< the same, ended by LF alone
  kForeignAtEnd,   ///< the same, at the end of the file without a line end
};

/// A stretch of the log that is not a line meridox writes.
struct LineProblem {
  std::uint64_t line = 0;    ///< where it begins, from 1
  std::uint64_t offset = 0;  ///< its first byte
  LineFault fault = LineFault::kForeign;
  bool trapLike = false;   ///< a trap message rather than a record is what it holds or begins
  std::string head;        ///< its first bytes, at most kProblemHead of them
  std::uint64_t text = 0;  ///< its length without its line end
  std::uint64_t size = 0;  ///< its length, line end included
  /// It holds a whole record or trap message, which is counted as well.
  bool counted = false;
};

inline constexpr std::size_t kProblemHead = 60;

/// Plain words for `problem`'s fault.
std::string describe(const LineProblem& problem);

/// Where the next record goes, and what the log held.
struct LogEnd {
  std::uint64_t size = 0;
  std::uint64_t lines = 0;        ///< a last line without a line end counts
  std::uint64_t writeOffset = 0;  ///< where a run starts writing
  std::uint64_t writeLine = 0;    ///< the line that byte stands in, from 1
  bool overCtrlZ = false;         ///< a Ctrl-Z among the last 128 bytes is the place
  bool afterUnendedLine = false;  ///< the byte before the place is no line feed
};

/// Told about each part of the log in file order.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void record(const SeenRecord& record) = 0;
  /// `message` is one of kLoggedTrapMessages.
  virtual void trapMessage(std::string_view message) = 0;
  virtual void problem(const LineProblem& problem) = 0;
};

/// Reads `log` once, front to back, in memory bounded by a buffer, and tells
/// `sink` what it holds. Records whose file name or station ID holds a line
/// end are records; so is an hour of 24.
LogEnd scanLog(InputFile& log, LogSink& sink);

/// Whether `text` is a time meridox writes: hh:mm:ss, or 24:00:00.
bool isLogTime(std::string_view text);
/// Whether `text` is a date meridox writes: mm-dd-yyyy.
bool isLogDate(std::string_view text);

}  // namespace meridox::check
