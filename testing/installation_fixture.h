/*
 * Gives each test a fake platform whose files, clock and settings come from public fields with
 * workable defaults. A test changes the fields it cares about, calls install() to write them onto
 * the fake, then calls run() for the exit status. install() reads the fields when it is called, so
 * later changes to them do not reach the files.
 */
#pragma once

// A made-up installation on the platform double, for the tests of whole runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_once.h"
#include "testing/fake_platform.h"
#include "testing/made_up_installation.h"

namespace meridox {

class InstallationTest : public ::testing::Test {
 public:
  test::MadeUpSettings madeUp() const {
    // Positional: six strings in the member order of MadeUpSettings, so a swapped pair would still
    // compile.
    return {statusFilePath, holdListPath, logFilePath, forwardTarget, inboundDir, homeDir};
  }
  std::vector<std::string> settings() const { return madeUp().lines(); }

  /// Lays the installation out on the double, the start directory current.
  void install() {
    fake.files().setCwd("/start");
    fake.files().addFile("MERIDOX.CFG", madeUp().configFile());
    fake.files().addDirectory("/in");
    fake.files().addDirectory("/home");
    // The fax keeps its fixed name here while the status file takes faxFileName, so changing that
    // field gives a status file naming a fax that install() does not lay down.
    fake.files().addFile(std::string("/in/") + test::kFaxFileName, test::kFaxImage);
    fake.files().addFile(statusFilePath, test::statusFile(faxFileName, senderId));
    fake.files().addFile(holdListPath, holdList);
    if (!log.empty()) fake.files().addFile(logFilePath, log);
    // Matches the 14:03:27 on 06-15-1996 that the record constants spell out.
    fake.clock().set({{1996, 6, 15, 14, 3, 27, 10}});
  }

  /// Runs the program once; returns its exit status.
  int run() {
    try {
      runOnce(fake.platform());
    } catch (const Exited& exited) {
      return exited.status;
    }
  }

  static constexpr const char* kForwardRecord =
      "Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 0199 was forwarded "
      "\r\n";
  static constexpr const char* kHoldRecord =
      "Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 0199 was not "
      "forwarded\r\n";

  fake::FakePlatform fake;
  std::string statusFilePath = "/bgfax/STATUS.TXT";
  std::string holdListPath = "/home/HOLD.LST";
  std::string logFilePath = "/home/MERIDOX.LOG";
  std::string forwardTarget = test::kForwardTarget;
  std::string inboundDir = "/in/";
  std::string homeDir = "/home/";
  std::string faxFileName = test::kFaxFileName;
  std::string senderId = test::kSenderId;
  std::string holdList = "5551234\r\nEOF\r\n";
  std::string log;
};

}  // namespace meridox
