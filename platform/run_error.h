#pragma once

#include <exception>
#include <string_view>

namespace meridox {

/// A run-time failure. It carries the error number (1 to 255) that names its
/// kind; only the error trap catches it.
class RunError : public std::exception {
 public:
  explicit RunError(int number) noexcept : number_(number) {}
  int number() const noexcept { return number_; }
  const char* what() const noexcept override { return "meridox run-time error"; }

 private:
  int number_;
};

/// Thrown when the operator breaks off the run with Ctrl+Break, by the step
/// gate or by a host wait or read that the break cuts short. It is no failure:
/// the error trap lets it pass.
struct BreakRequested {};

/// The run-time error numbers that the program raises.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceFault = 25;
inline constexpr int kInternalError = 51;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kFeatureUnavailable = 73;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

/// Where the error trap writes a number's message.
enum class TrapWrites { kNothing, kScreenOnly, kLogThenScreen };

/// What the program says about one run-time error number.
struct ErrorTableRow {
  int number;
  /// The text of the fatal report.
  std::string_view standardMessage;
  /// The error trap's own message; empty when it has none.
  std::string_view trapMessage = {};
  TrapWrites trapWrites = TrapWrites::kNothing;
};

// The texts sit beside the numbers, at the bottom of the layers, so that the
// hosts raise the numbers without the error trap and the trap reads its
// messages without the hosts.
inline constexpr ErrorTableRow kErrorTable[] = {
    {err::kIllegalFunctionCall, "Illegal function call"},
    {err::kOutOfMemory, "Out of memory", "Out of Memory ERROR", TrapWrites::kLogThenScreen},
    {err::kOutOfStringSpace, "Out of string space"},
    {err::kDeviceFault, "Device fault"},
    {err::kInternalError, "Internal error", "Internal Program ERROR....Contact authors",
     TrapWrites::kLogThenScreen},
    {err::kBadFileNameOrNumber, "Bad file name or number"},
    {err::kFileNotFound, "File not found", "File Not Found ERROR.....Check configuration file",
     TrapWrites::kScreenOnly},
    {err::kFileAlreadyOpen, "File already open"},
    {err::kDeviceIoError, "Device I/O error"},
    {err::kDiskFull, "Disk full", "Disk Full......Free some disk space",
     TrapWrites::kLogThenScreen},
    {err::kInputPastEndOfFile, "Input past end of file"},
    {err::kBadFileName, "Bad file name"},
    {err::kTooManyFiles, "Too many files"},
    {err::kDeviceUnavailable, "Device unavailable"},
    {err::kPermissionDenied, "Permission denied"},
    {err::kDiskNotReady, "Disk not ready"},
    {err::kDiskMediaError, "Disk-media error"},
    {err::kFeatureUnavailable, "Feature unavailable"},
    {err::kPathFileAccessError, "Path/File access error"},
    {err::kPathNotFound, "Path not found"},
};

/// The row of `number`; for a number the table lacks, "Unprintable error"
/// and no trap message.
constexpr ErrorTableRow errorTableRow(int number) {
  for (const ErrorTableRow& row : kErrorTable) {
    if (row.number == number) return row;
  }
  return {number, "Unprintable error"};
}

/// The standard message text of `number`, or "Unprintable error".
constexpr std::string_view standardMessage(int number) {
  return errorTableRow(number).standardMessage;
}

/// The error trap's message for `number`, or empty when it has none.
constexpr std::string_view trapMessage(int number) { return errorTableRow(number).trapMessage; }

namespace detail {
constexpr bool errorTableIsSound() {
  int previous = 0;
  for (const ErrorTableRow& row : kErrorTable) {
    if (row.number <= previous || row.number > 255 || row.standardMessage.empty()) return false;
    if (row.trapMessage.empty() != (row.trapWrites == TrapWrites::kNothing)) return false;
    previous = row.number;
  }
  return true;
}
}  // namespace detail
static_assert(detail::errorTableIsSound(),
              "one row per number, ascending, each with a text, a trap message only with a place");

}  // namespace meridox
