#pragma once

// A made-up installation in a real temporary directory, for the checker's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/check_setup.h"
#include "check/report.h"
#include "testing/made_up_installation.h"
#include "testing/temp_tree.h"

namespace meridox::check {

/// The installation: a start directory, the inbound and home directories, a
/// status file for BGFAX's place and a hold list, all with absolute settings.
class SetupTest : public ::testing::Test {
 public:
  static std::string statusFile(const std::string& fileName, const std::string& senderId) {
    return test::statusFile(fileName, senderId);
  }

  test::MadeUpSettings madeUp() const {
    return {statusFilePath, holdListPath, logFilePath, forwardTarget, inboundDir, homeDir};
  }
  std::vector<std::string> settings() const { return madeUp().lines(); }
  /// The settings as CR LF lines.
  std::string configLines() const { return madeUp().configFile(); }

  /// A command interpreter that does nothing stands in for the job's, so
  /// that what the environment holds makes no difference.
  void SetUp() override {
    if (const char* comspec = std::getenv("COMSPEC")) savedComspec_ = comspec;
    tree.write("bin/COMMAND", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(tree.path("bin/COMMAND"), std::filesystem::perms::owner_all |
                                                               std::filesystem::perms::group_exec |
                                                               std::filesystem::perms::others_exec |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
    ::setenv("COMSPEC", comspec().c_str(), 1);
  }
  void TearDown() override {
    if (savedComspec_) {
      ::setenv("COMSPEC", savedComspec_->c_str(), 1);
    } else {
      ::unsetenv("COMSPEC");
    }
  }
  std::string comspec() const { return tree.path("bin/COMMAND"); }

  /// Lays the installation out; `config` replaces the settings' lines.
  void install() {
    // Their own user's alone whatever the umask: no other user may change them.
    for (const char* dir : {"start", "in", "home", "bgfax"}) {
      tree.makeDirectory(dir);
      std::filesystem::permissions(tree.path(dir), static_cast<std::filesystem::perms>(0755));
    }
    if (writeConfig) tree.write("start/MERIDOX.CFG", config ? *config : configLines());
    if (holdList) tree.write("home/HOLD.LST", *holdList);
  }

  /// Checks the installation, with `status` as the receive-status file if given.
  Report check(const std::optional<std::string>& status = std::nullopt) {
    CheckOptions options;
    options.startDir = tree.path("start");
    options.now = {1996, 6, 15, 14, 3, 27, 10};
    if (status) {
      tree.write("sample/STATUS.TXT", *status);
      options.statusFile = tree.path("sample/STATUS.TXT");
    }
    return checkSetup(options);
  }

  /// The topics of the warnings and errors found.
  static std::set<Topic> problems(const Report& report) {
    std::set<Topic> topics;
    for (const Section& section : report.sections()) {
      for (const Finding& finding : section.findings) {
        if (finding.severity >= Severity::kWarning) topics.insert(finding.topic);
      }
    }
    return topics;
  }

  /// The first section whose title begins with `title`; fails the test when none does.
  static const Section& sectionOf(const Report& report, const std::string& title) {
    for (const Section& section : report.sections()) {
      if (section.title.compare(0, title.size(), title) == 0) return section;
    }
    ADD_FAILURE() << "no section " << title;
    static const Section kNone;
    return kNone;
  }

  /// The text of every finding about `topic`, joined by new lines.
  static std::string textOf(const Report& report, Topic topic) {
    std::string text;
    for (const Finding& finding : report.about(topic)) text += finding.text + "\n";
    return text;
  }

  TempTree tree;
  std::string statusFilePath = tree.path("bgfax/STATUS.TXT");
  std::string holdListPath = tree.path("home/HOLD.LST");
  std::string logFilePath = tree.path("home/MERIDOX.LOG");
  std::string forwardTarget = test::kForwardTarget;
  std::string inboundDir = tree.path("in/");
  std::string homeDir = tree.path("home/");
  std::optional<std::string> config;
  bool writeConfig = true;
  std::optional<std::string> holdList = "5551234\r\n555 010 0199\r\nEOF\r\n";

 private:
  std::optional<std::string> savedComspec_;
};

}  // namespace meridox::check
