/*
 * Runs a DryRunPlatform over the files of the setup fixture and checks its record of reads. One
 * test supplies a status file and reads each recorded file again through readAgain; the other
 * leaves the status file out and checks that the failed open is recorded too. The exit status is
 * asserted first, since the list of readings depends on how far the run got.
 */
#include "check/dry_run_platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "testing/setup_fixture.h"

namespace meridox::check {
namespace {

std::string readWhole(InputFile& file) {
  std::string bytes;
  // Longer files take several reads; a count of zero ends the loop.
  char buffer[64];
  while (std::size_t n = file.read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

// The record keeps what each file gave the run, so that it can be read again
// as the run read it: the host's file, or the bytes made up for it.
TEST_F(SetupTest, RecordsWhatTheRunReadAndGivesItAgain) {
  install();
  std::unique_ptr<FileSystem> files = makeHostFileSystem();
  const HostProbe probe;
  DryRunPlatform dry(*files, probe, tree.path("start"), {1996, 6, 15, 14, 3, 27, 10});
  const std::string status = statusFile("RCV0042.FAX", "555 010 0198");
  dry.supply(statusFilePath, statusFilePath, status);
  ASSERT_EQ(dry.run().exitStatus, 3);

  const std::vector<Reading>& readings = dry.readings();
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(readings[0].path, tree.path("start/MERIDOX.CFG"));
  EXPECT_EQ(readings[1].path, statusFilePath);
  EXPECT_EQ(readings[2].path, holdListPath);
  for (const Reading& reading : readings) EXPECT_TRUE(reading.opened) << reading.path;
  EXPECT_FALSE(readings[0].bytes);
  ASSERT_TRUE(readings[1].bytes);
  EXPECT_EQ(readWhole(*dry.readAgain(readings[1])), status);
  EXPECT_EQ(readWhole(*dry.readAgain(readings[2])), *holdList);
}

TEST_F(SetupTest, RecordsAReadThatDoesNotOpen) {
  install();
  std::unique_ptr<FileSystem> files = makeHostFileSystem();
  const HostProbe probe;
  DryRunPlatform dry(*files, probe, tree.path("start"), {1996, 6, 15, 14, 3, 27, 10});
  ASSERT_EQ(dry.run().exitStatus, 1);
  // The hold list is missing here: the run ends before it gets that far.
  ASSERT_EQ(dry.readings().size(), 2u);
  EXPECT_EQ(dry.readings()[1].path, statusFilePath);
  EXPECT_FALSE(dry.readings()[1].opened);
  ASSERT_FALSE(dry.failures().empty());
  EXPECT_EQ(dry.failures().front().path, statusFilePath);
}

}  // namespace
}  // namespace meridox::check
