/*
 * Checks the error mapping from a table: each row holds one refusal and the number the run must
 * report for it. The rows feed a single parameterized test, which hands their values straight to
 * runErrorOf, so no DOS call is made and no failing disk is needed.
 */
#include "platform/dos/dos_errors.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/run_error.h"

namespace meridox::dos {
namespace {

using namespace dos_error;

// Rows fill these fields by position. Since code and extended have the same type, swapping them or
// the two values in a row still compiles and tests something else.
struct Mapping {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  DosCall call;
  std::uint16_t code;
  // 0 stands for a DOS that has no extended error to give, as in the rows for versions before or
  // at 3.0.
  std::uint16_t extended;
  // Written as a plain number in the rows rather than as an err constant, so a constant changed by
  // mistake fails here too.
  int number;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name; otherwise it
  // would show the struct as raw bytes.
  friend void PrintTo(const Mapping& m, std::ostream* out) { *out << m.name; }
};

// Empty because the rows share no set-up; it only ties the suite to Mapping as its parameter type.
class DosErrorTest : public ::testing::TestWithParam<Mapping> {};

TEST_P(DosErrorTest, MapsToTheRunsNumber) {
  const Mapping& m = GetParam();
  // For an open with code 5 and extended 32, the vague 5 gives way to 32, which maps to 70. With
  // 0x58 in both, no table matches and the open's fallback gives 53.
  EXPECT_EQ(runErrorOf(m.call, m.code, m.extended), m.number);
}

// What DOS answers where an emulator cannot make it happen: SHARE's
// refusals, full disks, empty drives, write-protected disks; and the open
// refusals the run tells apart.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DosErrorTest,
    ::testing::Values(
        Mapping{"MissingFileIs53", DosCall::kOpen, kFileNotFound, kFileNotFound, 53},
        Mapping{"MissingDirectoryIs76", DosCall::kOpen, kPathNotFound, kPathNotFound, 76},
        Mapping{"NoHandleLeftIs67", DosCall::kOpen, kTooManyOpenFiles, kTooManyOpenFiles, 67},
        Mapping{"SharingViolationIs70", DosCall::kOpen, kAccessDenied, kSharingViolation, 70},
        Mapping{"LockViolationIs70", DosCall::kOpen, kAccessDenied, kLockViolation, 70},
        Mapping{"DirectoryOrReadOnlyIs75", DosCall::kOpen, kAccessDenied, kAccessDenied, 75},
        Mapping{"AccessDeniedBeforeDos3Is75", DosCall::kOpen, kAccessDenied, 0, 75},
        Mapping{"CompatibilityConflictFailedIs70", DosCall::kOpen, kFailOnCriticalError,
                kSharingViolation, 70},
        Mapping{"InvalidDriveIs68", DosCall::kOpen, kInvalidDrive, kInvalidDrive, 68},
        Mapping{"OtherOpenRefusalIs53", DosCall::kOpen, 0x58, 0x58, 53},
        Mapping{"NetworkAccessDeniedIs75", DosCall::kOpen, kAccessDenied, kNetworkAccessDenied, 75},
        Mapping{"DriveNotReadyIs71", DosCall::kOpen, kFailOnCriticalError, kNotReady, 71},
        Mapping{"DriveNotReadyOnDos30Is71", DosCall::kOpen, kNotReady, 0, 71},
        Mapping{"WriteProtectedIs70", DosCall::kCreate, kFailOnCriticalError, kWriteProtect, 70},
        Mapping{"UnknownMediaIs72", DosCall::kOpen, kFailOnCriticalError, kUnknownMedia, 72},
        Mapping{"SectorNotFoundIs72", DosCall::kReadWrite, kFailOnCriticalError, kSectorNotFound,
                72},
        Mapping{"WriteFaultIs25", DosCall::kReadWrite, kFailOnCriticalError, kWriteFault, 25},
        Mapping{"GeneralFailureIs57", DosCall::kReadWrite, kGeneralFailure, kGeneralFailure, 57},
        Mapping{"DiskFullIs61", DosCall::kClose, kFailOnCriticalError, kDiskFull, 61},
        Mapping{"ReadOnlyLogIs75", DosCall::kOpen, kAccessDenied, kAccessDenied, 75},
        Mapping{"CreateOverReadOnlyIs75", DosCall::kCreate, kAccessDenied, kAccessDenied, 75},
        Mapping{"CreateWithoutEntryIs67", DosCall::kCreate, kCannotMakeEntry, kCannotMakeEntry, 67},
        Mapping{"CreateInMissingDirectoryIs76", DosCall::kCreate, kPathNotFound, kPathNotFound, 76},
        Mapping{"DeleteMatchingNothingIs53", DosCall::kDelete, kNoMoreFiles, kNoMoreFiles, 53},
        Mapping{"DeleteInMissingDirectoryIs53", DosCall::kDelete, kPathNotFound, kPathNotFound, 53},
        Mapping{"DeleteReadOnlyIs75", DosCall::kDelete, kAccessDenied, kAccessDenied, 75},
        Mapping{"DeleteOnBadDriveIs68", DosCall::kDelete, kInvalidDrive, kInvalidDrive, 68},
        Mapping{"MissingDirectoryToEnterIs76", DosCall::kChangeDirectory, kPathNotFound,
                kPathNotFound, 76},
        Mapping{"BadDriveToEnterIs76", DosCall::kChangeDirectory, kInvalidDrive, kInvalidDrive, 76},
        Mapping{"DirectoryAccessDeniedIs75", DosCall::kChangeDirectory, kAccessDenied,
                kAccessDenied, 75},
        Mapping{"ReadOfAnUnreadableDeviceIs57", DosCall::kReadWrite, kReadFault, kReadFault, 57},
        Mapping{"LockHeldByAnotherIs70", DosCall::kReadWrite, kLockViolation, kLockViolation, 70},
        Mapping{"NoMemoryForTheInterpreterIs7", DosCall::kExec, kInsufficientMemory,
                kInsufficientMemory, 7},
        Mapping{"MissingInterpreterIs5", DosCall::kExec, kFileNotFound, kFileNotFound, 5},
        Mapping{"InterpreterAccessDeniedIs5", DosCall::kExec, kAccessDenied, kAccessDenied, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox::dos
