#pragma once

// How the DOS host turns the error codes of a failed int 21h call into the
// run-time error numbers. Pure, so that it is tested on any host: most of
// these refusals (a sharing violation without SHARE, a full disk, a drive
// that is not ready) cannot be made to happen in an emulator.

#include <cstdint>

namespace meridox::dos {

/// What the failed call was asked to do.
enum class DosCall {
  kOpen,             ///< open an existing file (for reading or appending)
  kCreate,           ///< create or empty a file
  kReadWrite,        ///< read, write, seek or lock an open file
  kClose,            ///< close a file
  kDelete,           ///< look for or delete the files of a pattern
  kChangeDirectory,  ///< make a directory current
  kExec,             ///< start a program
};

/// The DOS error codes the mapping tells apart.
namespace dos_error {
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInsufficientMemory = 8;
inline constexpr std::uint16_t kInvalidAccess = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kNoMoreFiles = 18;
inline constexpr std::uint16_t kWriteProtect = 19;
inline constexpr std::uint16_t kUnknownUnit = 20;
inline constexpr std::uint16_t kNotReady = 21;
inline constexpr std::uint16_t kUnknownCommand = 22;
inline constexpr std::uint16_t kCrcError = 23;
inline constexpr std::uint16_t kSeekError = 25;
inline constexpr std::uint16_t kUnknownMedia = 26;
inline constexpr std::uint16_t kSectorNotFound = 27;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kGeneralFailure = 31;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
inline constexpr std::uint16_t kDiskFull = 39;
inline constexpr std::uint16_t kNetworkAccessDenied = 65;
inline constexpr std::uint16_t kCannotMakeEntry = 82;
inline constexpr std::uint16_t kFailOnCriticalError = 83;
}  // namespace dos_error

/// The run-time error number of `call` failing with `code` (the AX of the
/// failed call). `extended` is what int 21h AH=59h then gives (0 where DOS
/// is older than 3.0): it tells why access was denied, and what a critical
/// error that the program's handler failed was.
int runErrorOf(DosCall call, std::uint16_t code, std::uint16_t extended);

}  // namespace meridox::dos
