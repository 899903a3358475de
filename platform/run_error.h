#pragma once

#include <exception>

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

}  // namespace meridox
