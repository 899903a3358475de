/*
 * Runs logCommand inside the test process on real files in a temporary tree and checks its exit
 * status and text. Where a test needs a setup, configure writes it with its hold list, and record
 * makes the log lines. The working directory belongs to the whole process, so the fixture saves it
 * and puts it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "check/log_command.h"
#include "forward/activity_log.h"
#include "testing/temp_tree.h"

namespace meridox::check {
namespace {

using ::testing::HasSubstr;

// The command on the host's own files, from a start directory of its own.
class LogMainTest : public ::testing::Test {
 protected:
  LogMainTest() : before_(std::filesystem::current_path()) {
    tree.makeDirectory("start");
    tree.makeDirectory("in");
    tree.makeDirectory("home");
  }
  // The command enters DIR, as a run starts there; the other tests must not notice.
  ~LogMainTest() override { std::filesystem::current_path(before_); }

  void configure(const std::string& homeDir) {
    // FAX.LOG is a relative name, so the start and the home directory each lead to a log of their
    // own, unless homeDir is a link to the start.
    tree.write("start/MERIDOX.CFG", "M\r\n\r\nSTATUS.RCV\r\nHOLD.LST\r\nFAX.LOG\r\nDEST\r\n\r\n" +
                                        tree.path("in") + "/\r\n" + homeDir + "/\r\n");
    tree.write("start/HOLD.LST", "555 010 0199\r\nEOF\r\n");
  }

  // Both streams are emptied first, so a test that runs the command again sees that run's text
  // alone.
  int run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return logCommand(args, out, err);
  }

  TempTree tree;
  std::ostringstream out;
  std::ostringstream err;

 private:
  std::filesystem::path before_;
};

// Built with logRecord itself, so the tests need no copy of the record format.
std::string record(const std::string& sender, bool forwarded) {
  return logRecord(FaxReceipt{"RCV0042.FAX", sender},
                   forwarded ? ScreenOutcome::kForward : ScreenOutcome::kHold, "09:15:00",
                   "12-22-2026");
}

TEST_F(LogMainTest, ReadsBothLogsOfARelativeNameFromTheStartDirectoryGiven) {
  configure(tree.path("home"));
  tree.write("start/FAX.LOG", record("555 010 0199", false));
  tree.write("home/FAX.LOG", record("5550100199", true));
  // Resolves links, as the temporary directory may itself be reached through one.
  std::string start = std::filesystem::canonical(tree.path("start")).string();
  std::string home = std::filesystem::canonical(tree.path("home")).string();
  EXPECT_EQ(run({"--log", tree.path("start")}), 1);
  EXPECT_THAT(out.str(), HasSubstr("The log of held faxes: " + start + "/FAX.LOG"));
  EXPECT_THAT(out.str(), HasSubstr("The log of forwarded faxes: " + home + "/FAX.LOG"));
  EXPECT_THAT(out.str(), HasSubstr("\"5550100199\": forwarded 1 time (last 12-22-2026); equals "
                                   "the hold entry \"555 010 0199\" except for spelling"));
  // Read only: the logs are as they were.
  std::ifstream log(tree.path("home/FAX.LOG"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), record("5550100199", true));
}

TEST_F(LogMainTest, ReadsOneLogOnceWhenTheHomeDirectoryLinksToTheStart) {
  std::filesystem::create_directory_symlink(tree.path("start"), tree.path("linked"));
  configure(tree.path("linked"));
  // One held and one forwarded record give 1 and 1 in the totals; counting the shared file twice
  // would double them. Neither sender resembles the hold entry, hence status 0.
  tree.write("start/FAX.LOG", record("A", false) + record("B", true));
  EXPECT_EQ(run({"--log", tree.path("start")}), 0);
  EXPECT_THAT(out.str(), HasSubstr("The log of held and forwarded faxes: "));
  EXPECT_THAT(out.str(), HasSubstr("  all days            1         1\n"));
}

TEST_F(LogMainTest, EndsWithTwoForADirectoryThatCannotBeEntered) {
  EXPECT_EQ(run({"--log", tree.path("nowhere")}), 2);
  EXPECT_THAT(err.str(), HasSubstr("cannot enter"));
  EXPECT_EQ(run({"--log", "--top"}), 64);
  // A digit appended to SIZE_MAX makes a number no size_t can hold; it must be refused, not
  // wrapped round.
  const std::string tooLarge = std::to_string(SIZE_MAX) + "0";
  EXPECT_EQ(run({"--log", "--top", tooLarge}), 64);
  EXPECT_THAT(err.str(), HasSubstr("cannot use \"" + tooLarge + "\" with --log"));
}

}  // namespace
}  // namespace meridox::check
