#pragma once

// A made-up installation on the platform double, for the tests of whole runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "run/run_once.h"
#include "testing/status_item_fixture.h"

namespace meridox {

class InstallationTest : public ::testing::Test {
 public:
  std::vector<std::string> settings() const {
    return {"MERIDOX SETTINGS", "", statusFilePath, holdListPath, logFilePath,
            forwardTarget,      "", inboundDir,     homeDir};
  }

  /// Lays the installation out on the double, the start directory current.
  void install() {
    fake.setCwd("/start");
    std::string config;
    for (const auto& line : settings()) config += line + "\r\n";
    fake.addFile("MERIDOX.CFG", config);
    fake.addDirectory("/in");
    fake.addDirectory("/home");
    fake.addFile("/in/RCV0042.FAX", "fax image");
    fake.addFile(statusFilePath,
                 "BGFAX STATUS\r\nLINE 2\r\n" + statusItem(faxFileName, senderId) + "\r\n");
    fake.addFile(holdListPath, holdList);
    if (!log.empty()) fake.addFile(logFilePath, log);
    fake.setClock({{1996, 6, 15, 14, 3, 27, 10}});
  }

  /// Runs the program once; returns its exit status.
  int run() {
    try {
      runOnce(fake.platform());
    } catch (const fake::Exited& exited) {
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
  std::string forwardTarget = "5550123";
  std::string inboundDir = "/in/";
  std::string homeDir = "/home/";
  std::string faxFileName = "RCV0042.FAX";
  std::string senderId = "555 010 0199";
  std::string holdList = "5551234\r\nEOF\r\n";
  std::string log;
};

}  // namespace meridox
