/*
 * Runs batch jobs for real, as child processes, and judges them by what they leave behind. Scripts
 * standing in for the command interpreter or for the BGFAX program append their arguments,
 * directory or descriptors to a record file, which the test reads once runBatchJob has returned.
 * The fixture gives such a test its own current directory and environment, and a file layer shared
 * with the interpreter, so that a job counts as written only if it went through that layer. The
 * terminal tests at the end build their own objects on a pseudo-terminal instead and look at its
 * output and modes.
 */
#include "platform/posix/posix_interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/posix/posix_signals.h"
#include "platform/run_error.h"
#include "testing/child_run.h"
#include "testing/error_of.h"
#include "testing/test_support.h"

namespace meridox {
namespace {

using test::errorOf;
using test::readFile;
using test::writeFile;

// A scratch directory with a "work" subdirectory made current, a terminal
// that is not one, and COMSPEC and PATH put back afterwards.
class InterpreterTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration: the directory must exist before
  // cwd_ enters it, and COMSPEC is saved before the body unsets it. Tests therefore start on the
  // /bin/sh way and set COMSPEC themselves for the other.
  InterpreterTest()
      : made_(std::filesystem::create_directory(dir_ / "work")),
        cwd_(dir_ / "work"),
        null_(::open("/dev/null", O_RDWR | O_CLOEXEC)),
        terminal_(null_, null_),
        interpreter_(terminal_, files_) {
    ::unsetenv("COMSPEC");
  }
  ~InterpreterTest() override {
    // A job holds the signals that end a run until the run lets them
    // through; here no run does.
    releaseEndingSignals();
    ::close(null_);
  }

  // Writes the job as a run does, through the file layer.
  void writeJob(const std::string& name, const std::string& bytes) {
    // The interpreter asks this same files_ object for the job, so a file made with writeFile
    // under the same name would not be found there.
    auto job = files_.createForWriting(name);
    job->writeAt(0, bytes);
    job->close();
  }

  // A script that writes its arguments, one per line in brackets, and its
  // working directory to `record`.
  std::string recorder(const std::string& name, const std::string& record) {
    // The script appends, so a job that ran twice, or a wrong one that ran as well, shows up as
    // extra lines in the record.
    const std::string path = dir_ / name;
    writeFile(path,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" +
                  record +
                  "'\n"
                  "pwd -P >> '" +
                  record + "'\n",
              0755);
    return path;
  }

  // Declared first and so destroyed last, after the members that work inside the directory.
  test::TempDir dir_;
  bool made_;
  test::CurrentDirectory cwd_;
  test::SavedVariable comspec_{"COMSPEC"};
  test::SavedVariable path_{"PATH"};
  // Serves as both input and output of terminal_, so these tests leave the real terminal alone.
  int null_;
  PosixTerminal terminal_;
  // Must come before interpreter_, which keeps references to it and to terminal_.
  PosixFileSystem files_;
  PosixCommandInterpreter interpreter_;
};

TEST_F(InterpreterTest, ComspecGetsSlashCAndTheJobInTheCurrentDirectory) {
  ::setenv("COMSPEC", recorder("shell", dir_ / "record").c_str(), 1);
  // With COMSPEC set only the name is handed over, so a file that the file layer knows nothing of
  // will do.
  writeFile("SEND.BAT", "not for us\r\n");
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  EXPECT_EQ(readFile(dir_ / "record"), "[/C]\n[SEND.BAT]\n" + (dir_ / "work") + "\n");
}

TEST_F(InterpreterTest, ComspecWithoutSlashIsSearchedOnPath) {
  recorder("shell", dir_ / "record");
  ::setenv("PATH", (dir_.path() + ":" + test::toolDirectory()).c_str(), 1);
  ::setenv("COMSPEC", "shell", 1);
  // No SEND.BAT exists here: the interpreter passes the name on without looking for the file.
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  EXPECT_EQ(readFile(dir_ / "record"), "[/C]\n[SEND.BAT]\n" + (dir_ / "work") + "\n");
}

TEST_F(InterpreterTest, OnlyAnExactUpperCaseComspecCounts) {
  // Both variables name a program that does not exist, so heeding either would raise an error
  // instead of running the job through /bin/sh.
  test::SavedVariable lower("comspec");
  test::SavedVariable longer("COMSPECX");
  ::setenv("comspec", "/nonexistent", 1);
  ::setenv("COMSPECX", "/nonexistent", 1);
  std::filesystem::create_directory(dir_ / "bin");
  recorder("bin/BGFAX", dir_ / "record");
  ::setenv("PATH", (dir_ / "bin" + ":" + test::toolDirectory()).c_str(), 1);
  // Lines that end in LF alone pass through the CR removal unchanged.
  writeJob("SEND.BAT", "BGFAX x\n");
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  EXPECT_EQ(readFile(dir_ / "record"), "[x]\n" + (dir_ / "work") + "\n");
}

TEST_F(InterpreterTest, WithoutComspecTheShellRunsTheJobWithoutCarriageReturns) {
  std::filesystem::create_directory(dir_ / "bin");
  const std::string record = dir_ / "record";
  // Besides its arguments this BGFAX records what its standard input is. $$ is the script's own
  // process, so the link read is the script's and not that of readlink.
  writeFile(dir_ / "bin/BGFAX",
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" +
                record +
                "'\n"
                "readlink /proc/$$/fd/0 >> '" +
                record + "'\n",
            0755);
  ::setenv("PATH", (dir_ / "bin" + ":" + test::toolDirectory({"readlink"})).c_str(), 1);
  const std::string fax = dir_ / "work/FAX0001.FAX";
  // A CR left in place would become part of the last argument, and the record would hold it
  // between 5551234 and the closing bracket.
  writeJob("SEND.BAT", "BGFAX /SEND " + fax + " 5551234\r\nBGFAX /SEND second 42\r\n");
  // readlink writes no terminating zero; the cleared buffer and the one byte held back supply it.
  char stdinTarget[256] = {};
  ASSERT_GT(::readlink("/proc/self/fd/0", stdinTarget, sizeof stdinTarget - 1), 0);

  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  // The shell reads the job through descriptor 3, so standard input is still the one this test
  // process has, for both commands of the job.
  EXPECT_EQ(readFile(record), "[/SEND]\n[" + fax + "]\n[5551234]\n" + stdinTarget +
                                  "\n[/SEND]\n[second]\n[42]\n" + stdinTarget + "\n");
}

// What the interpreter holds: its standard streams, and without COMSPEC the
// job's text the shell reads; nothing else of the run's, even one that no
// one marked to be closed on exec.
TEST_F(InterpreterTest, TheInterpreterHoldsOnlyItsStandardStreamsAndTheJob) {
  const std::string record = dir_ / "record";
  // Each number looked at, so that the look opens nothing of its own; the
  // shell keeps its own from 10 on.
  const std::string look =
      "n=0; while [ $n -lt 10 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; "
      "n=$((n + 1)); done >> '" +
      record + "'; echo >> '" + record + "'\n";
  writeFile(dir_ / "comspec", "#!/bin/sh\n" + look, 0755);
  // Opened without O_CLOEXEC on purpose, to play the descriptor nobody marked. It has to be below
  // 10, or the script's loop would never look at it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_LT(leaked, 10);
  writeJob("SEND.BAT", look);
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  ::setenv("COMSPEC", (dir_ / "comspec").c_str(), 1);
  // The job was used up by the first run, which does not matter here: this time the script named
  // by COMSPEC does the looking.
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  ::close(leaked);
  // The first line is from /bin/sh, where 3 is the job's text; the second is from COMSPEC, which
  // gets no such descriptor. The leaked number appears in neither.
  EXPECT_EQ(readFile(record), "0 1 2 3 \n0 1 2 \n");
}

// Whoever may write the inbound directory may put a file of their own under
// the job's name once it is written: without COMSPEC the job that was
// written runs, whatever the name names by then.
struct SwapCase {
  const char* label;
  std::function<void(const std::string& theirs)> swap;  ///< in the job's directory
  // Lets a failure message name the case by its label.
  friend void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.label; }
};

class SwappedJobTest : public InterpreterTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedJobTest, TheJobThatWasWrittenRuns) {
  std::filesystem::create_directory(dir_ / "bin");
  recorder("bin/BGFAX", dir_ / "record");
  ::setenv("PATH", (dir_ / "bin" + ":" + ::getenv("PATH")).c_str(), 1);
  writeJob("SEND.BAT", "BGFAX ours\r\n");
  writeFile("THEIRS", "BGFAX theirs\r\n");
  // The swap happens between the writing of the job and its run, in the work directory that both
  // names are relative to.
  GetParam().swap("THEIRS");
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  // Had the job been opened by its name, the record would say [theirs], or the run would have
  // failed where the name is gone.
  EXPECT_EQ(readFile(dir_ / "record"), "[ours]\n" + (dir_ / "work") + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, SwappedJobTest,
    ::testing::Values(
        SwapCase{"RenamedOverIt",
                 [](const std::string& theirs) { std::filesystem::rename(theirs, "SEND.BAT"); }},
        SwapCase{"DeletedAndMadeAnew",
                 [](const std::string& theirs) {
                   // Removing first makes the copy a new file; copying over the old one is refused
                   // by default and would otherwise change the written file itself.
                   std::filesystem::remove("SEND.BAT");
                   std::filesystem::copy_file(theirs, "SEND.BAT");
                 }},
        SwapCase{"ReplacedByALink",
                 [](const std::string& theirs) {
                   // A link cannot be made under a name that exists. Its relative target is looked
                   // up in the link's own directory, where THEIRS lies.
                   std::filesystem::remove("SEND.BAT");
                   std::filesystem::create_symlink(theirs, "SEND.BAT");
                 }},
        SwapCase{"Deleted", [](const std::string&) { std::filesystem::remove("SEND.BAT"); }}),
    [](const auto& info) { return std::string(info.param.label); });

// Without COMSPEC only a job this layer wrote runs, and it runs once: a job
// file made by anyone else, or one already run, starts nothing (5).
TEST_F(InterpreterTest, WithoutComspecAJobNotWrittenHereStartsNothing) {
  std::filesystem::create_directory(dir_ / "bin");
  recorder("bin/BGFAX", dir_ / "record");
  ::setenv("PATH", (dir_ / "bin" + ":" + ::getenv("PATH")).c_str(), 1);
  writeFile("SEND.BAT", "BGFAX theirs\r\n");
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), err::kIllegalFunctionCall);
  // Having written some job is not enough: the name asked for must be the one written.
  writeJob("OTHER.BAT", "BGFAX other\r\n");
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), err::kIllegalFunctionCall);
  writeJob("SEND.BAT", "BGFAX ours\r\n");
  // The same name seen from another directory is another file. The refusal there must not use up
  // the job, which still runs once back in work.
  std::filesystem::create_directory("sub");
  {
    test::CurrentDirectory elsewhere(dir_ / "work/sub");
    EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), err::kIllegalFunctionCall);
  }
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
  // The run before took the job out of the file layer, so the name has nothing left to give,
  // although SEND.BAT is still on disk.
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), err::kIllegalFunctionCall);
  EXPECT_EQ(readFile(dir_ / "record"), "[ours]\n" + (dir_ / "work") + "\n");
}

TEST_F(InterpreterTest, TheJobsExitStatusIsNotAnError) {
  // The status is collected by waitpid and then dropped; only a failure to start becomes an error.
  writeFile(dir_ / "failing", "#!/bin/sh\nexit 7\n", 0755);
  ::setenv("COMSPEC", (dir_ / "failing").c_str(), 1);
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), 0);
}

// The job sends the break to us, as the terminal sends it to every process
// of the run, and carries on to its end.
TEST_F(InterpreterTest, ABreakDuringTheJobIsRememberedForTheStepAfterIt) {
  const std::string record = dir_ / "record";
  // The script first records which signals it was started with as ignored, then signals its
  // parent, the process waiting in runBatchJob. The line "ended" after the pause proves that
  // neither signal cut the job short.
  writeFile(dir_ / "breaking",
            "#!/bin/sh\n"
            "grep SigIgn /proc/$$/status > '" +
                record +
                "'\n"
                "kill -INT $PPID\nkill -QUIT $PPID\nsleep 0.2\necho ended >> '" +
                record + "'\n",
            0755);
  ::setenv("COMSPEC", (dir_ / "breaking").c_str(), 1);

  // Signal handlers belong to the whole process, so they are set up in a child and the test
  // program keeps its own. The exit code tells which check failed.
  const int code = test::runInChild([&] {
    // As the program sets itself up; the job gets none of it.
    ignoreWriteSignals();
    catchRunSignals();
    // The QUIT from the job must find SIGQUIT ignored, or it would end this child; afterwards the
    // handler has to be the one noted here.
    struct sigaction before {};
    ::sigaction(SIGQUIT, nullptr, &before);
    if (errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }) != 0) return 2;
    if (!breakArrived()) return 3;
    struct sigaction after {};
    ::sigaction(SIGQUIT, nullptr, &after);
    return after.sa_handler == before.sa_handler ? 0 : 4;
  });
  EXPECT_EQ(code, 0) << "2: the job failed, 3: no break remembered, 4: SIGQUIT not put back";

  const std::string seen = readFile(record);
  EXPECT_NE(seen.find("ended"), std::string::npos) << "the job was cut short: " << seen;
  unsigned long long ignored = ~0ull;
  // The space in the format also matches the tab that follows the colon in the status file.
  ASSERT_EQ(std::sscanf(seen.c_str(), "SigIgn: %llx", &ignored), 1);
  for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    // Signal n is bit n - 1 of the mask: SIGINT, 2, is 0x2 and SIGQUIT, 3, is 0x4.
    EXPECT_EQ(ignored & (1ull << (signal - 1)), 0u) << "the job ignores " << strsignal(signal);
  }
}

struct StartCase {
  const char* label;
  const char* comspec;  // relative to the scratch directory; nullptr: unset
  int expected;
  friend void PrintTo(const StartCase& c, std::ostream* out) { *out << c.label; }
};

class StartFailureTest : public InterpreterTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartFailureTest, RaisesFive) {
  // Exists but lacks the execute permission, for the NotExecutable case.
  writeFile(dir_ / "plain", "#!/bin/sh\n", 0644);
  if (GetParam().comspec != nullptr) {
    // An empty value is passed on as it is, since joining it to the scratch directory would name
    // that directory. A null one leaves COMSPEC unset, so the run looks for a job that was never
    // written.
    const std::string value = *GetParam().comspec == '\0' ? "" : dir_ / GetParam().comspec;
    ::setenv("COMSPEC", value.c_str(), 1);
  }
  EXPECT_EQ(errorOf([&] { interpreter_.runBatchJob("SEND.BAT"); }), GetParam().expected);
}

// "nothing" is never created, "plain" is made by the test and "work" by the fixture. Of the
// reasons a start can fail, only ENOMEM and EAGAIN give another error number than this.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, StartFailureTest,
    ::testing::Values(StartCase{"MissingComspec", "nothing", err::kIllegalFunctionCall},
                      StartCase{"NotExecutable", "plain", err::kIllegalFunctionCall},
                      StartCase{"ADirectory", "work", err::kIllegalFunctionCall},
                      StartCase{"Empty", "", err::kIllegalFunctionCall},
                      StartCase{"NoComspecAndNoJob", nullptr, err::kIllegalFunctionCall}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InterpreterTerminalTest, TheJobGetsTheTerminalAsFound) {
  test::TempDir dir;
  // Prints raw if line editing or echo is off. The blank after -echo keeps flags such as -echok
  // from matching.
  writeFile(dir / "shell",
            "#!/bin/sh\n"
            "case \"$(stty -a)\" in *-icanon*|*-echo\\ *) printf raw ;; *) printf cooked ;; esac\n",
            0755);
  const auto result = test::runOnPty({}, [&](int) {
    ::setenv("COMSPEC", (dir / "shell").c_str(), 1);
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    PosixFileSystem files;
    PosixCommandInterpreter interpreter(terminal, files);
    terminal.write("A");
    interpreter.runBatchJob("SEND.BAT");
    terminal.write("B");
    return 0;
  });
  // The literals are split after \x1b because a hex escape would take the digit that follows as
  // part of itself.
  const std::string setUp =
      "\x1b"
      "7\x1b[1;24r\x1b"
      "8\x1b[0;37;40m";
  const std::string handBack =
      "\x1b"
      "7\x1b[r\x1b"
      "8";
  // The job's output stands between a hand-back and a new set-up, which shows that suspend came
  // before the start and resume after the end. The last hand-back comes when the terminal object
  // is destroyed.
  EXPECT_EQ(result.output, setUp + "A" + handBack + "cooked" + setUp + "B" + handBack);
}

TEST(InterpreterTerminalTest, AfterAComspecJobInputIsOpenAndOurKeyModesComeBack) {
  test::TempDir dir;
  // A job that leaves the terminal in a mode of its own.
  writeFile(dir / "shell", "#!/bin/sh\nstty icanon echo -isig\n", 0755);
  const auto result = test::runOnPty({}, [&](int report) {
    ::setenv("COMSPEC", (dir / "shell").c_str(), 1);
    termios found{};
    ::tcgetattr(STDIN_FILENO, &found);
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    PosixFileSystem files;
    PosixCommandInterpreter interpreter(terminal, files);
    // The modes are read four times: as found, as held by PosixTerminal, after the job and after
    // restore. The third must equal the second, and the fourth the first.
    termios held{};
    ::tcgetattr(STDIN_FILENO, &held);
    interpreter.runBatchJob("SEND.BAT");
    termios after{};
    const bool open = ::fcntl(STDIN_FILENO, F_GETFD) != -1 && ::isatty(STDIN_FILENO) == 1;
    ::tcgetattr(STDIN_FILENO, &after);
    terminal.restore();
    termios back{};
    ::tcgetattr(STDIN_FILENO, &back);
    // Comparing c_lflag is enough, since icanon, echo and isig, which the job changes, are all in
    // it.
    const std::string line = std::string(open ? "open" : "closed") +
                             (after.c_lflag == held.c_lflag ? " ours" : " theirs") +
                             (back.c_lflag == found.c_lflag ? " found" : " changed");
    // Goes through a channel of its own, so that terminal output cannot mix with the result.
    test::writeAll(report, line);
    return 0;
  });
  EXPECT_EQ(result.report, "open ours found");
}

TEST(InterpreterTerminalTest, WithoutComspecTheJobsErrorOutputReachesTheScreen) {
  test::TempDir dir;
  test::CurrentDirectory cwd(dir.path());
  const auto result = test::runOnPty({}, [&](int) {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    ::unsetenv("COMSPEC");
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    PosixFileSystem files;
    PosixCommandInterpreter interpreter(terminal, files);
    auto job = files.createForWriting("SEND.BAT");
    // The line ends in CR LF, so the redirection to 2 works only once the CR is gone.
    job->writeAt(0, "echo BGFAX: not found 1>&2\r\n");
    job->close();
    interpreter.runBatchJob("SEND.BAT");
    return 0;
  });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("BGFAX: not found\n"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace meridox
