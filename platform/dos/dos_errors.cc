/*
 * Settles on one reason code for a failed int 21h call and maps it to a run-time error number. The
 * helpers are asked in turn, each returning 0 for a code it does not handle; what none of them
 * claims is decided by the kind of call alone. No state is kept, so the same three arguments give
 * the same number each time.
 */
#include "platform/dos/dos_errors.h"

#include "platform/run_error.h"

namespace meridox::dos {

namespace {

using namespace dos_error;

// The codes that say less than the extended error behind them.
bool vague(std::uint16_t code) {
  return code == kAccessDenied || code == kFailOnCriticalError || code == kGeneralFailure;
}

// A refusal of the name itself: a missing file or directory, a bad drive.
int nameError(DosCall call, std::uint16_t reason) {
  const bool directory = call == DosCall::kChangeDirectory;
  switch (reason) {
    case kFileNotFound:
    case kNoMoreFiles:
      return directory ? err::kPathNotFound : err::kFileNotFound;
    case kPathNotFound:
      // A pattern whose directory is missing matches nothing.
      return call == DosCall::kDelete ? err::kFileNotFound : err::kPathNotFound;
    // Code 15 gives 76 when entering a directory, but 68 for an open or delete.
    case kInvalidDrive:
      return directory ? err::kPathNotFound : err::kDeviceUnavailable;
    default:
      return 0;
  }
}

// A refusal by the device or the medium, whatever the call was.
int deviceError(std::uint16_t reason) {
  switch (reason) {
    case kSharingViolation:
    case kLockViolation:
    case kWriteProtect:
      return err::kPermissionDenied;
    case kNotReady:
      return err::kDiskNotReady;
    case kCrcError:
    case kSeekError:
    case kUnknownMedia:
    case kSectorNotFound:
      return err::kDiskMediaError;
    case kWriteFault:
      return err::kDeviceFault;
    case kUnknownUnit:
      return err::kDeviceUnavailable;
    case kDiskFull:
      return err::kDiskFull;
    case kReadFault:
    case kUnknownCommand:
    case kGeneralFailure:
      return err::kDeviceIoError;
    default:
      return 0;
  }
}

int fallback(DosCall call) {
  switch (call) {
    case DosCall::kOpen:
    case DosCall::kDelete:
      return err::kFileNotFound;
    case DosCall::kCreate:
      return err::kPathFileAccessError;
    case DosCall::kChangeDirectory:
      return err::kPathNotFound;
    case DosCall::kExec:
      return err::kIllegalFunctionCall;
    case DosCall::kReadWrite:
    case DosCall::kClose:
      break;
  }
  // Reached by reads, writes and closes. The switch has no default, so a compiler that checks enum
  // switches can point out a DosCall added without a case.
  return err::kDeviceIoError;
}

}  // namespace

int runErrorOf(DosCall call, std::uint16_t code, std::uint16_t extended) {
  if (call == DosCall::kExec) {
    // Settled before the shared tables, which would turn a missing program's code 2 into 53
    // instead of 5.
    return code == kInsufficientMemory ? err::kOutOfMemory : err::kIllegalFunctionCall;
  }
  // An extended error of 0 tells nothing, so the original code stands even when vague.
  const std::uint16_t reason = vague(code) && extended != 0 ? extended : code;
  if (int number = nameError(call, reason)) return number;
  if (int number = deviceError(reason)) return number;
  switch (reason) {
    case kTooManyOpenFiles:
    case kCannotMakeEntry:
      return err::kTooManyFiles;
    case kAccessDenied:
    case kInvalidAccess:
    case kNetworkAccessDenied:
      return err::kPathFileAccessError;
    default:
      return fallback(call);
  }
}

}  // namespace meridox::dos
