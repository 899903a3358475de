// The meridox-check program itself: its command line, its exit statuses, and
// that it changes nothing while it checks.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "testing/child_run.h"
#include "testing/setup_fixture.h"

namespace meridox::check {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the built program as a child process in a given directory, so that a test sees the exit
// status and output a user would get.
class CheckProgramTest : public SetupTest {
 protected:
  test::ProgramRun check(std::vector<std::string> args, const std::string& dir) {
    args.insert(args.begin(), test::reachableProgram(MERIDOX_CHECK_BINARY));
    return test::runProgram(args, dir, {"PATH=" + test::toolDirectory(), "COMSPEC=" + comspec()});
  }
};

// One command line and what it must give. An empty `from` means the tree's root; `says` need only
// occur somewhere in the output.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  const char* from;  ///< the directory it is started in, under the tree
  int exitStatus;
  std::string says;  ///< "@" stands for the tree's root
  friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

// SetupTest already is a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CommandLineOptionsTest : public CheckProgramTest,
                               public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineOptionsTest, TakesWhatTheManPageGives) {
  const CommandLineCase& c = GetParam();
  install();
  tree.write("sample/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  // A start directory whose name looks like an option.
  tree.write("-start/MERIDOX.CFG", configLines());
  test::handOverToUnprivileged(tree.root());
  // The root is known only at run time, so it is filled in here: "@/start\n" becomes the root,
  // "/start" and a line end, which keeps a longer path from matching.
  std::string says = std::regex_replace(c.says, std::regex("@"), tree.root());
  test::ProgramRun run = check(c.args, tree.path(c.from));
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
  EXPECT_THAT(run.output, HasSubstr(says));
}

// Status 2 goes with a setup that a run would fail on, 64 with a command line that cannot be used.
// "-start" alone is taken for an option; after "--" or written "./-start" it is the directory. A
// second directory is named in the message itself, while a second --status is reported by the
// option. The case names become test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineOptionsTest,
    ::testing::Values(
        CommandLineCase{
            "Help", {"--help"}, "", 0, "Usage: meridox-check [--status FILE] [--] [DIR]"},
        CommandLineCase{"ShortHelp", {"-h"}, "", 0, "Usage: meridox-check"},
        CommandLineCase{"NoArgumentsChecksTheCurrentDirectory",
                        {},
                        "start",
                        0,
                        "how meridox reads the setup in @/start\n"},
        CommandLineCase{"RelativeDirectory", {"start"}, "", 0, "No problem found."},
        CommandLineCase{"StatusFile",
                        {"--status", "sample/STATUS.TXT", "start"},
                        "",
                        0,
                        "The fax told by @/sample/STATUS.TXT\n"},
        CommandLineCase{"StatusFileWithoutADirectory",
                        {"--status", "../sample/STATUS.TXT"},
                        "start",
                        0,
                        "how meridox reads the setup in @/start\n\nSettings read from "
                        "@/start/MERIDOX.CFG"},
        CommandLineCase{"DashDirectoryAfterTheEndOfOptions",
                        {"--", "-start"},
                        "",
                        0,
                        "how meridox reads the setup in @/-start\n"},
        CommandLineCase{"DashDirectoryAsAPath",
                        {"./-start"},
                        "",
                        0,
                        "how meridox reads the setup in @/-start\n"},
        CommandLineCase{"DashDirectoryTakenForAnOption",
                        {"-start"},
                        "",
                        64,
                        "meridox-check: cannot use \"-start\"\nUsage:"},
        CommandLineCase{"UnknownOption", {"--colour"}, "", 64, "cannot use \"--colour\""},
        CommandLineCase{"StatusWithoutAFile", {"--status"}, "", 64, "cannot use \"--status\""},
        CommandLineCase{"TwoDirectories", {"start", "home"}, "", 64, "cannot use \"home\""},
        CommandLineCase{"TwoStatusFiles",
                        {"--status", "a", "--status", "b"},
                        "",
                        64,
                        "cannot use \"--status\""},
        CommandLineCase{
            "NoSetupIsAnError", {"home"}, "", 2, "a run with this setup would end in an error."},
        CommandLineCase{"TheFaxsRoad",
                        {"--status", "sample/STATUS.TXT", "start"},
                        "",
                        0,
                        "a run ends with exit 3 (forwarded)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run opens a relative status file (line 3) from its start directory; a
// relative --status FILE is taken from where the check runs, as every file
// name of a command line is, and the check says where the name leads from
// the start directory when only that is a file.
TEST_F(CheckProgramTest, TakesARelativeStatusFileFromWhereItRuns) {
  // Set before install() so that the setup is made with them. The status file name stays relative
  // while the other paths are full, so its lookup is what the starting directory can change.
  statusFilePath = "STATUS.TXT";
  inboundDir = tree.path("start/");
  homeDir = tree.path("start/");
  holdListPath = tree.path("start/HOLD.LST");
  install();
  tree.write("start/HOLD.LST", "555 010 0199\r\nEOF\r\n");
  tree.write("start/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0199"));
  test::handOverToUnprivileged(tree.root());
  const std::string note =
      "--status \"STATUS.TXT\" is taken from the directory meridox-check runs in, " + tree.root() +
      ", where there is no such file; a run takes a relative status file (line 3) from its "
      "start directory, where it is " +
      tree.path("start/STATUS.TXT") + ": give that name, which works from any directory.";
  struct Case {
    const char* from;
    std::vector<std::string> args;
    int exitStatus;
    std::string says;
    bool noted;
  };
  // "STATUS.TXT" fails from the root, where no such file lies, and works from start. The last case
  // gives no --status and relies on the name in the setup. "exit 2 (held)" is how a run would end,
  // as the sender is on the hold list; the checker itself ends with 0.
  const Case cases[] = {
      {"", {"--status", "STATUS.TXT", "start"}, 2, "error 53", true},
      {"", {"--status", tree.path("start/STATUS.TXT"), "start"}, 0, "exit 2 (held)", false},
      {"", {"--status", "start/STATUS.TXT", "start"}, 0, "exit 2 (held)", false},
      {"start", {"--status", "STATUS.TXT"}, 0, "exit 2 (held)", false},
      {"", {"start"}, 0, "exit 2 (held)", false},
  };
  for (const Case& c : cases) {
    // front() needs an element, so each case must give at least one argument.
    SCOPED_TRACE(std::string(c.from) + ": " + c.args.front());
    test::ProgramRun run = check(c.args, tree.path(c.from));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    EXPECT_THAT(run.output, HasSubstr(c.says));
    if (c.noted) {
      EXPECT_THAT(run.output, HasSubstr(note));
    } else {
      // Looks for a fixed part only, so that a note with other directories in it is caught as
      // well.
      EXPECT_THAT(run.output, Not(HasSubstr("is taken from the directory meridox-check runs in")));
    }
  }
}

TEST_F(CheckProgramTest, AWarningGivesExitStatus1) {
  // The later of two equal entries gets the warning, which names the earlier line.
  holdList = "5551234\r\n5551234\r\nEOF\r\n";
  install();
  test::handOverToUnprivileged(tree.root());
  test::ProgramRun run = check({"start"}, tree.root());
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("warning: line 2: \"5551234\" repeats line 1"));
}

// Under strace: no call that writes, deletes, renames, locks, changes the
// directory or starts a program, though the setup invites every one of them.
TEST_F(CheckProgramTest, MakesNoCallThatChangesAnything) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace";
  logFilePath = "LOCAL.LOG";
  install();
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  tree.write("held/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0199"));
  tree.write("in/SEND.BAT", "echo old job\r\n");
  tree.write("home/LOCAL.LOG", "Fax file OLD\r\n\x1a");
  // A setup whose status file BGFAX has not written yet: both roads run on a made-up fax.
  statusFilePath = tree.path("bgfax/NOT.YET");
  tree.write("waiting/MERIDOX.CFG", configLines());
  tree.makeDirectory("trace");
  test::handOverToUnprivileged(tree.root());
  // Taken once everything is laid out and handed over, so that the comparison at the end spans
  // only the runs.
  auto before = tree.snapshot();
  // open and openat are listed for the sake of their flags. write is left out, since a file must
  // first be opened for writing, and that shows.
  const std::string calls =
      "open,openat,creat,unlink,unlinkat,rename,renameat,renameat2,mkdir,mkdirat,rmdir,flock,"
      "chdir,fchdir,truncate,ftruncate,execve,link,linkat,symlink,symlinkat,chmod,fchmod,"
      "fchmodat,chown,fchown,lchown,fchownat,utimensat,mknod,mknodat";
  const std::string checker = test::reachableProgram(MERIDOX_CHECK_BINARY);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"start"},
                                             {"--status", "held/STATUS.TXT", "start"},
                                             {"--status", "missing", "start"},
                                             {"waiting"}}) {
    // -f follows child processes too, -qq drops strace's own messages, -o keeps the trace apart
    // from the program's output, and -e limits it to the calls above.
    std::vector<std::string> argv = {
        "/usr/bin/strace", "-f",   "-qq", "-o", tree.path("trace/calls"), "-e",
        "trace=" + calls,  checker};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProgramRun run = test::runProgram(
        argv, tree.root(), {"PATH=" + test::toolDirectory(), "COMSPEC=" + comspec()});
    std::ifstream traced(tree.path("trace/calls"));
    // No trace file means strace could not work here, which says nothing about the checker, so the
    // test is skipped and not failed.
    if (!traced) GTEST_SKIP() << "strace cannot trace here: " << run.output;
    std::string line;
    int execs = 0;
    int lines = 0;
    // Names are matched without an anchor and with more letters or digits allowed after them, so
    // "chdir" also finds fchdir( and "rename" finds renameat2(. Opens are judged by flags:
    // O_RDONLY passes, O_WRONLY or O_CREAT does not.
    static const std::regex kChanging(
        "(unlink|rename|mkdir|rmdir|flock|chdir|truncate|link|symlink|chmod|chown|utimensat|mknod)"
        "[a-z0-9]*\\(|O_WRONLY|O_RDWR|O_CREAT|O_TRUNC");
    while (std::getline(traced, line)) {
      ++lines;
      // The count starts anew for each run. A second execve means that the checker, or a child
      // followed by -f, started a program.
      if (line.find("execve(") != std::string::npos) {
        EXPECT_EQ(++execs, 1) << line;  // the checker itself, started by strace
        continue;
      }
      EXPECT_FALSE(std::regex_search(line, kChanging)) << line;
    }
    EXPECT_GT(lines, 5);  // the trace holds the checker's opens
    // Removed so that the next round cannot read this trace when strace writes none.
    std::filesystem::remove(tree.path("trace/calls"));
  }
  auto after = tree.snapshot();
  // The test itself has files written in the trace directory during the runs, so it is left out on
  // both sides.
  after.erase(tree.path("trace"));
  before.erase(tree.path("trace"));
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace meridox::check
