/*
 * Pins the table of run-time errors against a second copy written out by hand. One test walks both
 * tables side by side, so the order of the rows is held as well as their contents; the other
 * covers the numbers that have no row. A deliberate change to the table therefore has to be made
 * in both places.
 */
#include "platform/run_error.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace meridox {
namespace {

// The expected row holds the number twice, once through the named constant and once as a literal,
// so that a constant whose value changes is caught even if the table follows it.
struct PinnedRow {
  int constant;  // the name the code raises it by
  int number;
  const char* standardMessage;
  const char* trapMessage;
  TrapWrites trapWrites;
};

constexpr TrapWrites kNothing = TrapWrites::kNothing;
constexpr TrapWrites kScreenOnly = TrapWrites::kScreenOnly;
constexpr TrapWrites kLogThenScreen = TrapWrites::kLogThenScreen;

// Operators and the tools that read their logs match these texts: every byte counts.
constexpr PinnedRow kPinned[] = {
    {err::kIllegalFunctionCall, 5, "Illegal function call", "", kNothing},
    {err::kOutOfMemory, 7, "Out of memory", "Out of Memory ERROR", kLogThenScreen},
    {err::kOutOfStringSpace, 14, "Out of string space", "", kNothing},
    {err::kDeviceFault, 25, "Device fault", "", kNothing},
    {err::kInternalError, 51, "Internal error", "Internal Program ERROR....Contact authors",
     kLogThenScreen},
    {err::kBadFileNameOrNumber, 52, "Bad file name or number", "", kNothing},
    {err::kFileNotFound, 53, "File not found", "File Not Found ERROR.....Check configuration file",
     kScreenOnly},
    {err::kFileAlreadyOpen, 55, "File already open", "", kNothing},
    {err::kDeviceIoError, 57, "Device I/O error", "", kNothing},
    {err::kDiskFull, 61, "Disk full", "Disk Full......Free some disk space", kLogThenScreen},
    {err::kInputPastEndOfFile, 62, "Input past end of file", "", kNothing},
    {err::kBadFileName, 64, "Bad file name", "", kNothing},
    {err::kTooManyFiles, 67, "Too many files", "", kNothing},
    {err::kDeviceUnavailable, 68, "Device unavailable", "", kNothing},
    {err::kPermissionDenied, 70, "Permission denied", "", kNothing},
    {err::kDiskNotReady, 71, "Disk not ready", "", kNothing},
    {err::kDiskMediaError, 72, "Disk-media error", "", kNothing},
    {err::kFeatureUnavailable, 73, "Feature unavailable", "", kNothing},
    {err::kPathFileAccessError, 75, "Path/File access error", "", kNothing},
    {err::kPathNotFound, 76, "Path not found", "", kNothing},
};

TEST(ErrorTable, HoldsEveryNumberWithItsTextsByteForByte) {
  // This must stop the test on a mismatch, because the loop uses one index for both tables and
  // would run past the end of a shorter kErrorTable.
  ASSERT_EQ(std::size(kErrorTable), std::size(kPinned));
  for (std::size_t i = 0; i < std::size(kPinned); ++i) {
    const PinnedRow& pinned = kPinned[i];
    const ErrorTableRow& row = kErrorTable[i];
    EXPECT_EQ(pinned.constant, pinned.number);
    EXPECT_EQ(row.number, pinned.number);
    // One side is a string_view, so the comparison is of the characters and not of the pointers.
    EXPECT_EQ(row.standardMessage, pinned.standardMessage) << pinned.number;
    EXPECT_EQ(row.trapMessage, pinned.trapMessage) << pinned.number;
    EXPECT_EQ(row.trapWrites, pinned.trapWrites) << pinned.number;
    // The lookup functions search by number, so these two lines test that search as well as the
    // row found by index above.
    EXPECT_EQ(standardMessage(pinned.number), pinned.standardMessage) << pinned.number;
    EXPECT_EQ(trapMessage(pinned.number), pinned.trapMessage) << pinned.number;
  }
}

TEST(ErrorTable, ANumberWithoutARowIsUnprintableAndHasNoTrapMessage) {
  int rowless = 0;
  // The range goes one past each end of the valid numbers 1 to 255, so 0 and 256 are tried too.
  for (int number = 0; number <= 256; ++number) {
    bool listed = false;
    for (const PinnedRow& pinned : kPinned) listed = listed || pinned.number == number;
    if (listed) continue;
    ++rowless;
    const ErrorTableRow row = errorTableRow(number);
    EXPECT_EQ(row.number, number);
    EXPECT_EQ(row.standardMessage, "Unprintable error") << number;
    EXPECT_EQ(row.trapMessage, "") << number;
    EXPECT_EQ(row.trapWrites, TrapWrites::kNothing) << number;
  }
  // Of the 257 numbers tried, 20 are pinned, which leaves 237. The count would differ if a number
  // were pinned twice or lay outside the range.
  EXPECT_EQ(rowless, 257 - static_cast<int>(std::size(kPinned)));
}

}  // namespace
}  // namespace meridox
