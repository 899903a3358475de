// meridox-check.exe beside meridox.exe: the check's dry run goes through the
// Win32 layer's reads, and what it foretells is what the program then does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "check/check_setup.h"
#include "check/dry_run_platform.h"
#include "platform/host_probe.h"
#include "platform/platform.h"
#include "testing/differential.h"
#include "testing/win32_test_support.h"

namespace meridox {
namespace {

using test::exists;
using test::readFile;
using test::writeFile;
using ::testing::HasSubstr;

// What a child process left behind. 0xFFFF stays in status when the child could not be started or
// was stopped after the wait, so a comparison with an expected exit status then fails too; output
// holds standard output and standard error in one stream.
struct Ran {
  DWORD status = 0xFFFF;
  std::string output;
};

// Lays out an installation in a scratch directory and starts the real programs against it.
// senderId, inboundDir, settingsInstead and writeConfig are read by install(), so a test sets them
// first, calls install(), then changes single files, and only then calls run().
class Win32CheckProgramTest : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    // Cutting after the last backslash keeps the backslash, so a program name can simply be
    // appended: C:\out\tests.exe gives C:\out\.
    folder_ = std::string(self, length);
    folder_ = folder_.substr(0, folder_.find_last_of('\\') + 1);
    ASSERT_TRUE(exists(folder_ + "meridox-check.exe"));
    shell_ = test::environment("COMSPEC");
    // Windows finds a variable under any case of its name, so the null removes the entry however
    // it was spelled, and the next call makes a new one spelled COMSPEC. Children started by run()
    // inherit it.
    SetEnvironmentVariableA("COMSPEC", nullptr);
    SetEnvironmentVariableA("COMSPEC", shell_.c_str());
    // Taken before IN is put in front, so that TearDown can restore it and a table row can run
    // without IN on PATH.
    path_ = test::environment("PATH");
    // BGFAX is found where the job runs.
    SetEnvironmentVariableA("PATH", (at("IN") + ";" + path_).c_str());
    for (const char* sub : {"START", "BGFAX", "IN", "HOME"}) {
      ASSERT_TRUE(CreateDirectoryA(at(sub).c_str(), nullptr));
    }
  }
  // The environment belongs to the whole test process; left as SetUp made it, the next test would
  // save the changed PATH as its own and put a removed directory in front of it.
  void TearDown() override {
    SetEnvironmentVariableA("COMSPEC", nullptr);
    SetEnvironmentVariableA("ComSpec", shell_.c_str());
    SetEnvironmentVariableA("PATH", path_.c_str());
    ScratchTest::TearDown();
  }

  void install() {
    std::vector<std::string> settings = {"MERIDOX SETTINGS",
                                         "",
                                         at("BGFAX\\STATUS.TXT"),
                                         at("HOME\\HOLD.LST"),
                                         at("HOME\\MERIDOX.LOG"),
                                         "5550123",
                                         "",
                                         inboundDir.empty() ? at("IN\\") : inboundDir,
                                         at("HOME\\")};
    // Keys count lines from 1 while the vector counts from 0: {3, ""} empties settings[2], the
    // status file. The vector does not grow, so keys must lie between 1 and 9.
    for (const auto& [line, value] : settingsInstead) settings[line - 1] = value;
    std::string config;
    for (const auto& line : settings) config += line + "\r\n";
    // Without the settings file everything else is still laid out, so a run that fails then fails
    // for want of settings alone.
    if (writeConfig) writeFile(at("START\\MERIDOX.CFG"), config);
    // The sender's ID stands in the third line, and it alone decides between the two roads: an ID
    // found in the hold list is held, another is forwarded.
    writeFile(at("BGFAX\\STATUS.TXT"),
              "BGFAX STATUS\r\nLINE 2\r\n"
              "RECEIVED 2 PAGES 14400 BPS ECM  RCV0042.FAX  " +
                  senderId + " END\r\n");
    writeFile(at("HOME\\HOLD.LST"), "5551234\r\n555 010 0199\r\nEOF\r\n");
    writeFile(at("IN\\RCV0042.FAX"), "fax image");
    // Writes its first three arguments to ARGS.TXT in the directory it is run from, so that file
    // shows both that the job reached BGFAX and where the job ran.
    writeFile(at("IN\\BGFAX.BAT"), "@ECHO %1 %2 %3> ARGS.TXT\r\n");
  }

  /// Runs `program` (beside this test) with `args` from START.
  Ran run(const std::string& program, const std::string& args = "") {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    Ran ran;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return ran;
    // The pipe was made with both ends inheritable; the child needs only the write end, and this
    // one stays with the test.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // Reading NUL gives end of file at once, so a child that asks for input does not wait for a
    // keyboard.
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::string path = folder_ + program;
    // The path is quoted because the folder may hold spaces; args are appended as they are, so a
    // caller quotes its own.
    std::string commandLine = "\"" + path + "\"" + (args.empty() ? "" : " " + args);
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        at("START").c_str(), &startup, &child)) {
      ADD_FAILURE() << "cannot start " << path << ": error " << GetLastError();
      CloseHandle(readEnd);
      CloseHandle(writeEnd);
      CloseHandle(nothing);
      return ran;
    }
    // The child has its own copy by now. If this one stayed open, the pipe would never report its
    // end and the loop below would not finish.
    CloseHandle(writeEnd);
    CloseHandle(nothing);
    char buffer[4096];
    DWORD got = 0;
    // Reads to the end before waiting for the process: a child that fills the pipe blocks until
    // someone reads, and would never exit if the wait came first.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      ran.output.append(buffer, got);
    }
    CloseHandle(readEnd);
    CloseHandle(child.hThread);
    // The 60 seconds count from the end of the output, not from the start of the child.
    if (WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(child.hProcess, &ran.status);
    } else {
      TerminateProcess(child.hProcess, 0xFFFF);
      ADD_FAILURE() << program << " did not end";
    }
    CloseHandle(child.hProcess);
    return ran;
  }

  /// The exit status the check's report foretells for a run.
  static int foretold(const std::string& report) {
    // The dot matches no line break, so the phrase and the exit number must stand on one line of
    // the report. The second group is the number: "a run ends with ... exit 3" gives 3. Without a
    // match the answer is -1, which no expected status equals.
    std::smatch found;
    static const std::regex kEnd("a run ends (with|in).*exit ([0-9]+)");
    return std::regex_search(report, found, kEnd) ? std::stoi(found[2]) : -1;
  }

  // For the rows of a table, which lay setups out from outside.
 public:
  using ScratchTest::at;
  using ScratchTest::dir;
  std::string senderId = "555 010 0198";
  std::string inboundDir;  ///< empty: IN beside START
  /// Settings written in place of the usual ones, by line number.
  std::map<int, std::string> settingsInstead;
  bool writeConfig = true;
  std::string folder_;
  std::string shell_;
  std::string path_;
};

// The check runs first, and the files are looked at before the real program starts, since that run
// does write ARGS.TXT. The check's own status, 0 here, is not the foretold one, which is 3.
TEST_F(Win32CheckProgramTest, ForetellsTheForwardRoadAndChangesNothing) {
  install();
  Ran check = run("meridox-check.exe");
  EXPECT_EQ(check.status, 0u) << check.output;
  EXPECT_THAT(check.output, HasSubstr("SEND.BAT \"BGFAX /SEND RCV0042.FAX     5550123\\r\\n\""));
  EXPECT_THAT(check.output, HasSubstr("deletes " + at("BGFAX\\STATUS.TXT")));
  EXPECT_TRUE(exists(at("BGFAX\\STATUS.TXT")));
  EXPECT_FALSE(exists(at("IN\\SEND.BAT")));
  EXPECT_FALSE(exists(at("IN\\ARGS.TXT")));
  EXPECT_FALSE(exists(at("HOME\\MERIDOX.LOG")));
  EXPECT_EQ(foretold(check.output), 3);
  EXPECT_EQ(run("meridox.exe").status, 3u);
  // The batch file splits its arguments at blanks, so the five spaces before the number in
  // SEND.BAT come out as one.
  EXPECT_EQ(readFile(at("IN\\ARGS.TXT")), "/SEND RCV0042.FAX 5550123\r\n");
}

TEST_F(Win32CheckProgramTest, ForetellsTheHoldRoad) {
  senderId = "555 010 0199";
  install();
  Ran check = run("meridox-check.exe");
  EXPECT_THAT(check.output, HasSubstr("held: line 2 of the hold list holds this station ID"));
  EXPECT_EQ(foretold(check.output), 2);
  EXPECT_EQ(run("meridox.exe").status, 2u);
}

// Windows does not delete a file that carries the read-only attribute, so the hold road, which
// otherwise ends with 2, ends with 1. The 2 expected first is the status of the check itself.
TEST_F(Win32CheckProgramTest, ForetellsAReadOnlyStatusFileOnTheHoldRoad) {
  senderId = "555 010 0199";
  install();
  SetFileAttributesA(at("BGFAX\\STATUS.TXT").c_str(), FILE_ATTRIBUTE_READONLY);
  Ran check = run("meridox-check.exe");
  EXPECT_EQ(check.status, 2u) << check.output;
  EXPECT_THAT(check.output, HasSubstr("error 75 (Path/File access error) while deleting"));
  EXPECT_EQ(foretold(check.output), 1);
  EXPECT_EQ(run("meridox.exe").status, 1u);
  SetFileAttributesA(at("BGFAX\\STATUS.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32CheckProgramTest, ForetellsTheFatalEndWithoutSettings) {
  writeConfig = false;
  install();
  Ran check = run("meridox-check.exe");
  EXPECT_EQ(check.status, 2u) << check.output;
  EXPECT_EQ(foretold(check.output), 255);
  EXPECT_EQ(run("meridox.exe").status, 255u);
}

// Entering a directory on another drive leaves the current drive, and so the
// job goes where that drive's current directory is: the start directory.
TEST_F(Win32CheckProgramTest, ForetellsWhereTheJobGoesWhenTheInboundDirectoryIsOnAnotherDrive) {
  if (!exists("Z:\\tmp")) GTEST_SKIP() << "no Z: drive";
  // This directory lies outside the scratch directory, so the test removes it itself at the end.
  std::string other = test::makeOwnDirectory("Z:\\tmp", "meridox-drive-");
  ASSERT_FALSE(other.empty());
  // Only the setting moves to the other drive: install() still puts the fax and BGFAX.BAT in IN,
  // and the job started in START finds BGFAX through PATH.
  inboundDir = other + "\\";
  install();
  Ran check = run("meridox-check.exe");
  EXPECT_THAT(check.output, HasSubstr("deletes " + at("START\\SEND.BAT")));
  EXPECT_EQ(foretold(check.output), 3);
  EXPECT_EQ(run("meridox.exe").status, 3u);
  EXPECT_FALSE(exists(at("START\\SEND.BAT")));
  EXPECT_TRUE(exists(at("START\\ARGS.TXT")));  // the job ran where it was written
  test::removeTree(other);
}

// The last drive letter that names no drive here.
char missingDrive() {
  // Bit 0 stands for A, so Y is looked up at bit 24. Letters from Y down to D are tried, and B is
  // the answer when all of those are taken.
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Y'; letter > 'C'; --letter) {
    if (((drives >> (letter - 'A')) & 1) == 0) return letter;
  }
  return 'B';
}

// Hostile setups, each laid out once for the dry run and the real program:
// the same exit status and the same bytes in every file, and a BGFAX that the
// check finds where, and only where, the job finds it.
struct Win32Hostile {
  // The table fills these fields by position, so a row that needs a later field spells out the
  // earlier ones, and a new field belongs at the end, with a default.
  const char* name;
  std::function<void(Win32CheckProgramTest&)> lay = {};  ///< after the installation
  std::string senderId = "555 010 0198";                 ///< not listed
  /// The job's interpreter, "@" standing for the test's directory; the
  /// system's command interpreter when empty.
  std::string comspec = "";
  bool bgfaxOnPath = true;  ///< PATH holds the inbound directory
  /// Settings in place of the usual ones, by line; "@" stands for the test's directory.
  std::map<int, std::string> settings = {};
  /// What the check's report says, "@" for the test's directory; nothing is asked when empty.
  std::string told = "";
  // GoogleTest finds this through the argument's type and prints the row's name where it would
  // otherwise dump the bytes of the struct.
  friend void PrintTo(const Win32Hostile& c, std::ostream* os) { *os << c.name; }
};

class Win32DifferentialTest : public Win32CheckProgramTest,
                              public ::testing::WithParamInterface<Win32Hostile> {
 protected:
  // The descriptor gives Everyone full access, inherited by files and subdirectories. It has to
  // come before the base class removes the tree, because a row may have left IN readable only.
  void TearDown() override {
    // Whatever a row took away, so that the directory can go.
    setAccess(at("IN"), "D:P(A;OICI;GA;;;WD)");
    Win32CheckProgramTest::TearDown();
  }

 public:
  // Replaces the access list of path with the one written in SDDL. Returns false when the text
  // cannot be parsed or Windows refuses the change. It is public and static because the table's
  // functions hold only a reference to the base fixture.
  static bool setAccess(const std::string& path, const char* descriptor) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor, SDDL_REVISION_1, &sd,
                                                              nullptr)) {
      return false;
    }
    bool set = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, sd) != 0;
    // The conversion allocates the descriptor, and its caller has to release it with LocalFree,
    // whether or not it could be applied.
    LocalFree(sd);
    return set;
  }
};

// Changes a to z only; other bytes stay as they are, whatever the locale.
std::string upperCase(std::string text) {
  for (char& ch : text) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  return text;
}

// One spelling per name: Windows does not tell names apart by case.
std::map<std::string, std::string> byName(const std::map<std::string, std::string>& files) {
  // Names that differ only in case fall together, and the last in map order wins: of A.TXT and
  // a.txt the bytes of a.txt stay, since capitals sort first.
  std::map<std::string, std::string> named;
  for (const auto& [name, bytes] : files) named[upperCase(name)] = bytes;
  return named;
}

// Applies the effects of the dry run to a snapshot of the tree, then runs the real program on that
// same tree and compares the two as text, exit status first. The snapshot must come after the
// row's changes and before the run.
TEST_P(Win32DifferentialTest, TheCheckForetellsWhatTheRunDoes) {
  const Win32Hostile& c = GetParam();
  senderId = c.senderId;
  // Has to happen before install(), which writes the settings out.
  for (const auto& [line, value] : c.settings) {
    settingsInstead[line] = std::regex_replace(value, std::regex("@"), dir);
  }
  install();
  if (c.lay) c.lay(*this);
  // SetUp put IN in front of PATH; path_ is the value from before that. The dry run reads this
  // process's environment and the child inherits it, so both see the same search path.
  if (!c.bgfaxOnPath) SetEnvironmentVariableA("PATH", path_.c_str());
  std::string comspec = std::regex_replace(c.comspec, std::regex("@"), dir);
  if (!comspec.empty()) SetEnvironmentVariableA("COMSPEC", comspec.c_str());
  const std::string root = upperCase(dir);
  const auto before = test::contents(dir);

  // The check is run from the start directory, as an operator runs it.
  SetCurrentDirectoryA(at("START").c_str());
  // One fixed reading serves both the dry run and the report.
  const ClockReading clock{1996, 6, 15, 14, 3, 27, 10};
  std::unique_ptr<FileSystem> files = makeHostFileSystem();
  const HostProbe probe;
  check::DryRunPlatform dry(*files, probe, at("START"), clock);
  check::DryRunEnd end = dry.run();
  // The status is optional and is dereferenced just below, so a dry run without one has to stop
  // the test here.
  ASSERT_TRUE(end.exitStatus.has_value());
  std::string foretold = "exit " + std::to_string(*end.exitStatus) + "\n" +
                         test::described(byName(test::foretold(before, dry.effects())), root);
  check::CheckOptions options;
  options.startDir = at("START");
  options.now = clock;
  // Set from the wording of the report's findings on the interpreter; a change to that wording
  // would leave it false and fail the rows where BGFAX is not found.
  bool bgfaxMissed = false;
  const check::Report report = check::checkSetup(options);
  for (const check::Finding& finding : report.about(check::Topic::kInterpreter)) {
    if (finding.text.find("no BGFAX is found") != std::string::npos) bgfaxMissed = true;
  }
  if (!c.told.empty()) {
    EXPECT_THAT(check::renderReport(report, false),
                HasSubstr(std::regex_replace(c.told, std::regex("@"), dir)));
  }
  SetCurrentDirectoryA(dir.c_str());

  Ran ran = run("meridox.exe");
  // The keys are in capitals after byName, so the name to erase is too. The count that erase
  // returns tells whether BGFAX ran in IN, and the removal keeps its file out of the comparison.
  auto after = byName(test::contents(dir));
  // What BGFAX writes is the job's, which no dry run foretells.
  bool bgfaxCalled = after.erase(upperCase(at("IN\\ARGS.TXT"))) > 0;
  EXPECT_EQ(foretold, "exit " + std::to_string(ran.status) + "\n" + test::described(after, root))
      << ran.output;
  // Exit 3 is the forward road, where a job is started. With an interpreter of the row's own, a
  // missing ARGS.TXT may be the interpreter's doing, so only rows with the system's one are held
  // to this. BgfaxOnlyBesideTheSettings, for one, expects the finding and no ARGS.TXT.
  if (ran.status == 3 && c.comspec.empty()) {
    EXPECT_EQ(bgfaxMissed, !bgfaxCalled) << ran.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Setups, Win32DifferentialTest,
    ::testing::Values(
        Win32Hostile{"Forwarded"}, Win32Hostile{"Held", {}, "555 010 0199"},
        Win32Hostile{"JobNameIsAHardLink",
                     [](Win32CheckProgramTest& t) {
                       // SEND.BAT and KEEP.TXT become two names of one file: bytes written through
                       // the job's name show under the other, while deleting the job leaves
                       // KEEP.TXT in place. The dry run has to foretell both.
                       writeFile(t.at("HOME\\KEEP.TXT"), "another file's bytes\r\n");
                       ASSERT_TRUE(CreateHardLinkA(t.at("IN\\SEND.BAT").c_str(),
                                                   t.at("HOME\\KEEP.TXT").c_str(), nullptr));
                     }},
        Win32Hostile{"InboundDirectoryThatCannotBeWritten",
                     [](Win32CheckProgramTest& t) {
                       // Everyone keeps read and execute only, so the directory can be entered and
                       // its files read, but no job can be created there.
                       ASSERT_TRUE(
                           Win32DifferentialTest::setAccess(t.at("IN"), "D:P(A;OICI;GRGX;;;WD)"));
                     }},
        Win32Hostile{"BgfaxOnlyInTheInboundDirectory", {}, "555 010 0198", "", false},
        Win32Hostile{"BgfaxOnlyBesideTheSettings",
                     [](Win32CheckProgramTest& t) {
                       // Now BGFAX is neither on PATH nor in IN, where the job runs; the check
                       // must not take the copy in START for one the job can reach.
                       ASSERT_TRUE(MoveFileA(t.at("IN\\BGFAX.BAT").c_str(),
                                             t.at("START\\BGFAX.BAT").c_str()));
                     },
                     "555 010 0198", "", false},
        // Started from the inbound directory, where the job starts; never searched for.
        Win32Hostile{"RelativeComspecInTheInboundDirectory",
                     [](Win32CheckProgramTest& t) {
                       // A copy of the system's interpreter under another name, so it works as one
                       // wherever it is found.
                       ASSERT_TRUE(
                           CopyFileA(t.shell_.c_str(), t.at("IN\\MYCMD.EXE").c_str(), FALSE));
                     },
                     "555 010 0198", "MYCMD.EXE"},
        Win32Hostile{"RelativeComspecOnlyBesideTheSettings",
                     [](Win32CheckProgramTest& t) {
                       // Here the copy lies in the directory the program is started from, but not
                       // in the inbound directory, where the relative name is looked up.
                       ASSERT_TRUE(
                           CopyFileA(t.shell_.c_str(), t.at("START\\MYCMD.EXE").c_str(), FALSE));
                     },
                     "555 010 0198", "MYCMD.EXE"},
        Win32Hostile{
            "ComspecThatIsNoProgram",
            [](Win32CheckProgramTest& t) { writeFile(t.at("START\\TEXT.EXE"), "hello\r\n"); },
            "555 010 0198", "@\\START\\TEXT.EXE"},
        Win32Hostile{"ComspecThatIsADirectory", {}, "555 010 0198", "@\\HOME"},
        Win32Hostile{"ReadOnlyStatusFileOnTheHoldRoad",
                     [](Win32CheckProgramTest& t) {
                       SetFileAttributesA(t.at("BGFAX\\STATUS.TXT").c_str(),
                                          FILE_ATTRIBUTE_READONLY);
                     },
                     "555 010 0199"},
        // Names a run refuses by their text alone: the report names the
        // refusal, not a later setting.
        Win32Hostile{"EmptyStatusFileSetting",
                     {},
                     "555 010 0198",
                     "",
                     true,
                     {{3, ""}},
                     "error 52 (Bad file name or number) while opening \"\": setting 3 (status "
                     "file) is empty."},
        Win32Hostile{"StatusFileOnADriveThatIsNotThere",
                     {},
                     "555 010 0198",
                     "",
                     true,
                     {{3, std::string(1, missingDrive()) + ":\\BGFAX\\STATUS.TXT"}},
                     std::string("error 68 (Device unavailable) while opening ") + missingDrive() +
                         ":\\BGFAX\\STATUS.TXT: the drive " + missingDrive() + ": of " +
                         missingDrive() + ":\\BGFAX\\STATUS.TXT does not exist."},
        Win32Hostile{"LogNamedWithALessThanSign",
                     {},
                     "555 010 0199",
                     "",
                     true,
                     {{5, "@\\HOME\\<MERIDOX>.LOG"}},
                     "error 64 (Bad file name) while opening @\\HOME\\<MERIDOX>.LOG: the name "
                     "@\\HOME\\<MERIDOX>.LOG holds <, which no file name may hold."},
        Win32Hostile{"HoldListWithA300CharacterName",
                     {},
                     "555 010 0198",
                     "",
                     true,
                     {{4, "@\\HOME\\" + std::string(300, 'H')}},
                     "has a part longer than 255 characters."}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal has a status of its own, 64, apart from the 0 and 2 with which the check ends in the
// tests above. The setup is a good one, so the option alone causes it.
TEST_F(Win32CheckProgramTest, RefusesAnOptionItDoesNotKnow) {
  install();
  Ran check = run("meridox-check.exe", "--colour");
  EXPECT_EQ(check.status, 64u);
  EXPECT_THAT(check.output, HasSubstr("cannot use \"--colour\""));
  EXPECT_EQ(run("meridox-check.exe", "--help").status, 0u);
}

}  // namespace
}  // namespace meridox
