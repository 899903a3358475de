/*
 * Runs logCommand on real files in a temporary tree and checks its exit status and what it writes
 * to the two streams. A test lays out a start, an inbound and a home directory, has configure
 * write the settings and the hold list, adds its logs, and then calls run. Since the command
 * changes the directory of the whole process, the fixture remembers the old one and goes back to
 * it. The parameterized tests put devices, a FIFO, a socket or a directory where both logs should
 * be, and expect a prompt refusal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "check/log/log_command.h"
#include "forward/activity_log.h"
#include "testing/temp_tree.h"

namespace meridox::check {
namespace {

using ::testing::HasSubstr;

// The command on the host's own files, from a start directory of its own.
class LogMainTest : public ::testing::Test {
 protected:
  // The old directory is taken before a test can run the command, which leaves the process inside
  // the tree.
  LogMainTest() : before_(std::filesystem::current_path()) {
    tree.makeDirectory("start");
    tree.makeDirectory("in");
    tree.makeDirectory("home");
  }
  // The command enters DIR, as a run starts there; the other tests must not notice.
  ~LogMainTest() override { std::filesystem::current_path(before_); }

  // FAX.LOG is a relative name, so it stands for one log in the start directory and another in
  // homeDir. A test may pass a link as homeDir to make the two the same file.
  void configure(const std::string& homeDir) {
    tree.write("start/MERIDOX.CFG", "M\r\n\r\nSTATUS.RCV\r\nHOLD.LST\r\nFAX.LOG\r\nDEST\r\n\r\n" +
                                        tree.path("in") + "/\r\n" + homeDir + "/\r\n");
    tree.write("start/HOLD.LST", "555 010 0199\r\nEOF\r\n");
  }

  // Both streams are emptied first, so after a second call in one test they hold that call's text
  // alone.
  int run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return logCommand(args, out, err);
  }

  // Destroyed only after the destructor's body has run, so the process has left the tree by then.
  TempTree tree;
  std::ostringstream out;
  std::ostringstream err;

 private:
  std::filesystem::path before_;
};

// Fax name, time and date are fixed, so records differ only in sender and outcome and all fall on
// one day.
std::string record(const std::string& sender, bool forwarded) {
  return logRecord(FaxReceipt{"RCV0042.FAX", sender},
                   forwarded ? ScreenOutcome::kForward : ScreenOutcome::kHold, "09:15:00",
                   "12-22-2026");
}

TEST_F(LogMainTest, ReadsBothLogsOfARelativeNameFromTheStartDirectoryGiven) {
  configure(tree.path("home"));
  tree.write("start/FAX.LOG", record("555 010 0199", false));
  tree.write("home/FAX.LOG", record("5550100199", true));
  // The command reports names with links followed, so the expected ones are made canonical too;
  // otherwise the test would break where the temporary directory is itself reached through a link.
  std::string start = std::filesystem::canonical(tree.path("start")).string();
  std::string home = std::filesystem::canonical(tree.path("home")).string();
  EXPECT_EQ(run({"--log", tree.path("start")}), 1);
  EXPECT_THAT(out.str(), HasSubstr("The log of held faxes: " + start + "/FAX.LOG"));
  EXPECT_THAT(out.str(), HasSubstr("The log of forwarded faxes: " + home + "/FAX.LOG"));
  EXPECT_THAT(out.str(), HasSubstr("\"5550100199\": forwarded 1 time (last 12-22-2026); equals "
                                   "the hold entry \"555 010 0199\" except for spelling"));
  // Read only: the logs are as they were.
  std::ifstream log(tree.path("home/FAX.LOG"), std::ios::binary);
  // Opened as binary and compared whole, so even a changed line ending would show.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), record("5550100199", true));
}

// The host lists FAILED's folders as a deletion lists a folder: a status
// text under a taken name (-1) counts, a hidden file and a folder do not.
TEST_F(LogMainTest, FindsTheFaxesSetAsideInTheInboundDirectory) {
  configure(tree.path("home"));
  auto status = [](const std::string& fax) {
    return "FAX RECEIVE STATUS\r\nHYLAFAX RECEPTION\r\nRECEIVED BY HYLAFAX             " + fax +
           "  5551234\r\n";
  };
  // Three names that look like status texts, of which one may count: the second is hidden and the
  // third is a directory. The UNSENT row below therefore shows 1.
  tree.write("in/FAILED/UNSENT/0AAAAA1.RCV-1", status("0AAAAA1.TIF"));
  tree.write("in/FAILED/UNSENT/.0AAAAA2.RCV", status("0AAAAA2.TIF"));
  tree.makeDirectory("in/FAILED/UNSENT/0AAAAA3.RCV");
  // Two forwarded records on one day, but only the first fax has a status text that counts, so the
  // day's row below reads 1, 0, 1.
  tree.write("home/FAX.LOG", logRecord(FaxReceipt{"0AAAAA1.TIF", "5551234"},
                                       ScreenOutcome::kForward, "09:15:00", "12-22-2026") +
                                 logRecord(FaxReceipt{"0AAAAA2.TIF", "5551234"},
                                           ScreenOutcome::kForward, "09:16:00", "12-22-2026"));
  EXPECT_EQ(run({"--log", tree.path("start")}), 1);
  EXPECT_THAT(out.str(),
              HasSubstr("Faxes set aside in " +
                        std::filesystem::canonical(tree.path("in")).string() + "/FAILED\n"));
  EXPECT_THAT(out.str(),
              HasSubstr("           1                    1  UNSENT/ (not handed over)\n"));
  EXPECT_THAT(out.str(), HasSubstr("  12-22-2026          1         0         1\n"));
}

// home/FAX.LOG resolves through the link to start/FAX.LOG, so both names come out equal. Reading
// the file once gives 1 held and 1 forwarded; reading it under each name would double both.
TEST_F(LogMainTest, ReadsOneLogOnceWhenTheHomeDirectoryLinksToTheStart) {
  std::filesystem::create_directory_symlink(tree.path("start"), tree.path("linked"));
  configure(tree.path("linked"));
  tree.write("start/FAX.LOG", record("A", false) + record("B", true));
  EXPECT_EQ(run({"--log", tree.path("start")}), 0);
  EXPECT_THAT(out.str(), HasSubstr("The log of held and forwarded faxes: "));
  EXPECT_THAT(out.str(), HasSubstr("  all days            1         1\n"));
}

// A log that is no file is named and not read, at once: a device may never
// end (/dev/zero) or never end its lines (/dev/urandom), a FIFO may wait for
// ever. With a relative setting each of the two logs is named, by the name
// the system finds it under.
struct NotAFileCase {
  // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  /// Makes `relative` what it is about; returns the name it is told by.
  std::function<std::string(TempTree&, const std::string& relative)> make;
  // The words the error message must use for this kind, article included.
  const char* what;
  // GoogleTest finds this by argument lookup and prints the label in place of the struct's raw
  // bytes.
  friend void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.label; }
};

// LogMainTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class LogNotAFileTest : public LogMainTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(LogNotAFileTest, IsNamedAndEndsWithTwoAtOnce) {
  configure(tree.path("home"));
  // Made once for each log, and each call returns the name expected in the message, which for a
  // link is its target.
  const std::string start = GetParam().make(tree, "start/FAX.LOG");
  const std::string home = GetParam().make(tree, "home/FAX.LOG");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run({"--log", tree.path("start")}), 2);
  // A read of an endless device would hang the test, not fail it; this limit catches a read that
  // does end, but late.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  for (const std::string& name : {start, home}) {
    EXPECT_THAT(err.str(), HasSubstr("meridox-check: the log " + name + " is " + GetParam().what +
                                     ", not a file: it is not read\n"));
  }
}

// Call it only once the entry exists: canonical throws for a path that does not.
std::string canonicalName(TempTree& tree, const std::string& relative) {
  return std::filesystem::canonical(tree.path(relative)).string();
}

// A link to `device`, or to `other` for the home directory's log, so that
// the two logs are two.
std::string linkTo(const char* device, const char* other, TempTree& tree,
                   const std::string& relative) {
  // "start/FAX.LOG" gets `device` and "home/FAX.LOG" gets `other`. With one target for both, the
  // links would resolve to a single name.
  const char* target = relative.starts_with("home") ? other : device;
  std::filesystem::create_symlink(target, tree.path(relative));
  return target;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LogNotAFileTest,
    ::testing::Values(NotAFileCase{"DevZero",
                                   [](TempTree& t, const std::string& r) {
                                     return linkTo("/dev/zero", "/dev/full", t, r);
                                   },
                                   "a character device"},
                      NotAFileCase{"DevUrandom",
                                   [](TempTree& t, const std::string& r) {
                                     return linkTo("/dev/urandom", "/dev/random", t, r);
                                   },
                                   "a character device"},
                      NotAFileCase{"Fifo",
                                   [](TempTree& t, const std::string& r) {
                                     // Nothing ever opens the other end, so opening this FIFO to
                                     // read would block. EXPECT is used because ASSERT needs a
                                     // function returning void.
                                     EXPECT_EQ(::mkfifo(t.path(r).c_str(), 0644), 0);
                                     return canonicalName(t, r);
                                   },
                                   "a FIFO"},
                      NotAFileCase{"Socket",
                                   [](TempTree& t, const std::string& r) {
                                     const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                     sockaddr_un address{};
                                     address.sun_family = AF_UNIX;
                                     const std::string path = t.path(r);
                                     // The path must be shorter than sun_path to leave room for
                                     // the ending zero; a deep temporary directory could exceed
                                     // that.
                                     EXPECT_LT(path.size(), sizeof address.sun_path);
                                     // Copies at most one byte less than the array holds; the last
                                     // byte stays zero from the initialization above.
                                     std::strncpy(address.sun_path, path.c_str(),
                                                  sizeof address.sun_path - 1);
                                     EXPECT_EQ(
                                         ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                                                sizeof address),
                                         0);
                                     ::close(fd);
                                     // bind made the name in the file system and close does not
                                     // remove it, so there is still a socket to resolve and to
                                     // probe.
                                     return canonicalName(t, r);
                                   },
                                   "a socket"},
                      NotAFileCase{"Directory",
                                   [](TempTree& t, const std::string& r) {
                                     // logCommand words this kind itself, while the other kinds
                                     // pass on the probe's description.
                                     t.makeDirectory(r);
                                     return canonicalName(t, r);
                                   },
                                   "a directory"}),
    [](const auto& info) { return std::string(info.param.label); });

// Status 2 means the command was understood but its directory could not be entered; 64 means the
// arguments were refused, which happens before any directory is changed.
TEST_F(LogMainTest, EndsWithTwoForADirectoryThatCannotBeEntered) {
  EXPECT_EQ(run({"--log", tree.path("nowhere")}), 2);
  EXPECT_THAT(err.str(), HasSubstr("cannot enter"));
  EXPECT_EQ(run({"--log", "--top"}), 64);
  // A zero appended to the largest size_t makes a number about ten times too large, so it has only
  // digits and still cannot be held.
  const std::string tooLarge = std::to_string(SIZE_MAX) + "0";
  EXPECT_EQ(run({"--log", "--top", tooLarge}), 64);
  EXPECT_THAT(err.str(), HasSubstr("cannot use \"" + tooLarge + "\" with --log"));
}

}  // namespace
}  // namespace meridox::check
