/*
 * Tries descriptor, signal and break handling on live processes. The effects last for the rest of
 * a process, so each test acts in a child made by runInChild or runOnPty, and the number its
 * lambda returns or exits with tells the parent which check failed. Where a signal is meant to end
 * a run, the lambda forks once more, so that one process dies while the other looks at its wait
 * status and at the terminal modes it left behind.
 */
#include "platform/posix/posix_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/posix_terminal.h"
#include "platform/run_error.h"
#include "testing/test_support.h"

namespace meridox {
namespace {

// Saves the cursor (ESC 7), sets the scrolling region back to the whole screen (ESC [ r), which
// also moves the cursor, and then restores it (ESC 8). It must match byte for byte what
// endBySignal writes. The literals are split because a hex escape takes in every hex digit after
// it, so a 7 or 8 right behind 1b would become part of the number.
const std::string kHandBack =
    "\x1b"
    "7\x1b[r\x1b"
    "8";

// Compares device numbers, not paths. st_rdev means something only for device files, hence the
// check of the file type before it.
bool isDevNull(int fd) {
  struct stat got {};
  struct stat null {};
  return ::fstat(fd, &got) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(got.st_mode) &&
         got.st_rdev == null.st_rdev;
}

struct ClosedCase {
  const char* label;
  std::vector<int> closed;
  friend void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.label; }
};

class StandardDescriptorsTest : public ::testing::TestWithParam<ClosedCase> {};

// The child returns 10 + n when descriptor n was closed and is not /dev/null now, and 20 + n when
// n is not open at all: 11 points to standard output.
TEST_P(StandardDescriptorsTest, AClosedStreamGetsDevNullAndNoFileTakesItsPlace) {
  test::TempDir dir;
  const std::string log = dir / "MERIDOX.LOG";
  const int code = test::runInChild([&] {
    // Closed in the child alone, so the test runner keeps its own streams.
    for (int fd : GetParam().closed) ::close(fd);
    openStandardDescriptors();
    for (int fd : GetParam().closed) {
      if (!isDevNull(fd)) return 10 + fd;
    }
    // The stream that stayed open is left alone.
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1) return 20 + fd;
    }
    // With 0 to 2 taken, the log has to open on a higher number. The exact comparison of its
    // contents at the end shows that the record, and nothing else, reached it.
    PosixFileSystem files;
    auto file = files.openForAppend(log);
    auto locked = file->lock(BreakDuringWait::kEndsIt);
    locked->writeAt(0, "record\r\n");
    locked->close();
    file->close();
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::readFile(log), "record\r\n");
}

// With all three closed, open() gives 0, 1 and 2 in turn, since openStandardDescriptors fills the
// lowest gap first. The labels become part of the test names, where only letters, digits and
// underscores may stand.
INSTANTIATE_TEST_SUITE_P(Signals, StandardDescriptorsTest,
                         ::testing::Values(ClosedCase{"Input", {0}}, ClosedCase{"Output", {1}},
                                           ClosedCase{"Error", {2}},
                                           ClosedCase{"OutputAndError", {1, 2}},
                                           ClosedCase{"All", {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WriteSignalsTest, AWriteIntoAReaderlessPipeFailsAndTheRunLives) {
  const int code = test::runInChild([] {
    ignoreWriteSignals();
    int ends[2];
    if (::pipe(ends) != 0) return 97;
    ::close(ends[0]);
    PosixTerminal terminal(ends[1], ends[1]);
    terminal.write("NO MATCH DETECTED");
    terminal.lineEnd();  // the text is lost, nothing more
    // Goes past the terminal class to the pipe itself: EPIPE shows that there is no reader and
    // that SIGPIPE is ignored, as its default action would have ended the child.
    return ::write(ends[1], "x", 1) < 0 && errno == EPIPE ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST(WriteSignalsTest, AWritePastTheFileSizeLimitRaises61) {
  test::TempDir dir;
  const std::string log = dir / "MERIDOX.LOG";
  const int code = test::runInChild([&] {
    ignoreWriteSignals();
    // The line appended below is 43 bytes long and cannot fit in 16. With SIGXFSZ ignored, a write
    // that starts at the limit fails with EFBIG, which must surface as a RunError. The limit is
    // set in the child because an unprivileged process cannot raise a lowered hard limit again.
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 97;
    PosixFileSystem files;
    auto file = files.openForAppend(log);
    try {
      file->lock(BreakDuringWait::kEndsIt)->append("Fax file RCV0042.FAX received at 14:03:27\r\n");
    } catch (const RunError& error) {
      return error.number();
    }
    return 0;
  });
  EXPECT_EQ(code, err::kDiskFull);
}

// A child on a pseudo-terminal takes the terminal over, then gets `signal`;
// its parent reports how it ended and whether the key modes came back.
struct FatalCase {
  const char* label;
  int signal;
  friend void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.label; }
};

class FatalSignalTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalSignalTest, HandsTheTerminalBackThenEndsByTheSameSignal) {
  const int signal = GetParam().signal;
  // Two processes share the pseudo-terminal: this one notes the modes and lives on, the one forked
  // below dies of the signal.
  const auto result = test::runOnPty({}, [&](int) {
    termios before{};
    if (::tcgetattr(STDIN_FILENO, &before) != 0) return 97;
    // Fork copies text still waiting in the stdio buffers, which could then be written twice.
    std::fflush(nullptr);
    const pid_t run = ::fork();
    if (run == 0) {
      const rlimit noCore{0, 0};  // SIGQUIT would leave a core file behind
      ::setrlimit(RLIMIT_CORE, &noCore);
      // Nothing here calls catchRunSignals: taking the terminal over must itself put the handlers
      // and the rescue in place.
      PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
      terminal.write("half a line");  // still buffered: it must not appear
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    if (::waitpid(run, &status, 0) != run) return 96;
    termios after{};
    if (::tcgetattr(STDIN_FILENO, &after) != 0) return 95;
    // The local flags hold echo and line-by-line input, which the shell would miss if the run died
    // without restoring them.
    if (after.c_lflag != before.c_lflag) return 2;
    // A run that outlives raise() leaves by _exit(0) and is caught here.
    if (!WIFSIGNALED(status)) return 3;
    return WTERMSIG(status) == signal ? 0 : 4;
  });
  EXPECT_EQ(result.exitCode, 0);
  // A region of rows 1 to 24, then white on black. The comparison is exact: the fatal handler
  // writes through a descriptor of its own and flushes nothing, so the half line dies with its
  // buffer.
  const std::string setUp =
      "\x1b"
      "7\x1b[1;24r\x1b"
      "8\x1b[0;37;40m";
  EXPECT_EQ(result.output, setUp + kHandBack);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest,
                         ::testing::Values(FatalCase{"Term", SIGTERM}, FatalCase{"Hangup", SIGHUP},
                                           FatalCase{"Quit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.label); });

// A signal that comes while the end is held ends the process only when the
// hold ends, by that signal, with the terminal handed back; the process's own
// end by exit() is such an end too. Without one held, the release changes
// nothing and the exit status is the one given.
struct HeldCase {
  const char* label;
  int signal;   ///< 0: none comes
  bool byExit;  ///< the hold ends at the process's exit, not at a release
  friend void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.label; }
};

class HeldSignalTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldSignalTest, EndsTheProcessWhenTheHoldEnds) {
  const HeldCase& c = GetParam();
  const auto result = test::runOnPty({}, [&](int) {
    termios before{};
    if (::tcgetattr(STDIN_FILENO, &before) != 0) return 97;
    // Tells how far the child got: H once it has outlived the signal, R once it has outlived the
    // release.
    int report[2];
    if (::pipe(report) != 0) return 96;
    std::fflush(nullptr);
    const pid_t run = ::fork();
    if (run == 0) {
      ::close(report[0]);
      PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
      PosixProcess process(terminal);
      process.holdEnd();
      if (c.signal != 0) ::raise(c.signal);
      // Still here: the signal waits.
      if (::write(report[1], "H", 1) != 1) ::_exit(10);
      if (!c.byExit) {
        process.releaseEnd();
        if (::write(report[1], "R", 1) != 1) ::_exit(11);
      }
      // In the case that ends by exit the hold is still on here, and the noted signal must win
      // over status 3.
      process.exit(3);
    }
    ::close(report[1]);
    std::string seen;
    // Stops at the first negative result. The write end had to be closed here first, or the pipe
    // would not reach its end while this process held it open.
    for (int byte; (byte = test::readByte(report[0], 5000)) >= 0;) seen += static_cast<char>(byte);
    ::close(report[0]);
    int status = 0;
    if (::waitpid(run, &status, 0) != run) return 95;
    termios after{};
    if (::tcgetattr(STDIN_FILENO, &after) != 0) return 94;
    if (after.c_lflag != before.c_lflag) return 2;
    // With SIGTERM and a release, releaseEnd() ends the child before R is written, which leaves H;
    // in the exit case R is not even tried. Without a signal both letters arrive, followed by a
    // plain exit with status 3.
    const std::string expected = c.byExit ? "H" : c.signal != 0 ? "H" : "HR";
    if (seen != expected) return 3;
    if (c.signal == 0) return WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 0 : 4;
    return WIFSIGNALED(status) && WTERMSIG(status) == c.signal ? 0 : 5;
  });
  EXPECT_EQ(result.exitCode, 0) << "2: modes not back, 3: ended at the wrong moment, 4/5: "
                                   "another end";
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldSignalTest,
                         ::testing::Values(HeldCase{"TermAtTheRelease", SIGTERM, false},
                                           HeldCase{"HangupAtTheRelease", SIGHUP, false},
                                           HeldCase{"TermAtTheExit", SIGTERM, true},
                                           HeldCase{"NoneCame", 0, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// What the caller handed down stays open in the process and reaches no
// program it starts; the standard streams reach them as before.
TEST(InheritedDescriptorsTest, StayOpenHereAndReachNoJob) {
  test::TempDir dir;
  const std::string turn = dir / "turn";
  test::writeFile(turn, "");
  const std::string seen = dir / "seen";
  const int code = test::runInChild([&] {
    const int fd = ::open(turn.c_str(), O_RDONLY);
    if (fd < 0) return 97;
    // Far above the first free numbers, so marking only a few low descriptors would not pass. dup2
    // leaves close-on-exec off on the copy and fd was opened without it, so both start out
    // inheritable.
    const int high = 1000;
    if (::dup2(fd, high) != high) return 96;
    keepInheritedDescriptorsFromJobs();
    for (int open : {fd, high}) {
      const int flags = ::fcntl(open, F_GETFD);
      if (flags < 0) return 2;
      if ((flags & FD_CLOEXEC) == 0) return 3;
    }
    for (int standard = 0; standard <= 2; ++standard) {
      // Catches a closed stream too: fcntl then returns -1, which has every bit set, FD_CLOEXEC
      // included.
      if ((::fcntl(standard, F_GETFD) & FD_CLOEXEC) != 0) return 4;
    }
    // Asks for chosen numbers only, as the shell may hold others of its own. The closing true is
    // needed because the loop ends with status 1 when the last number, high, is absent, which is
    // the result hoped for.
    const std::string look = "for f in 0 1 2 " + std::to_string(fd) + " " + std::to_string(high) +
                             "; do [ -e /proc/$$/fd/$f ] && printf '%s ' $f; done > '" + seen +
                             "'; true";
    return std::system(look.c_str()) == 0 ? 0 : 5;
  });
  EXPECT_EQ(code, 0) << "2: closed here, 3: left to jobs, 4: a standard stream hidden";
  EXPECT_EQ(test::readFile(seen), "0 1 2 ");
}

TEST(BreakTest, ABreakAfterTheTerminalIsHandedBackChangesNothing) {
  // The return type is spelled out because, without a return statement, it would be deduced as
  // void.
  const auto result = test::runOnPty({}, [](int) -> int {
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    PosixProcess process(terminal);
    terminal.restore();
    ::raise(SIGINT);
    process.exit(3);
  });
  EXPECT_EQ(result.exitCode, 3);
}

TEST(BreakTest, IsRememberedAndInterruptsWaits) {
  const int code = test::runInChild([] {
    catchRunSignals();
    if (breakArrived()) return 2;
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    // Without SA_RESTART a blocked call fails with EINTR once the handler has run; here only the
    // flag is checked.
    if ((now.sa_flags & SA_RESTART) != 0) return 3;
    ::raise(SIGINT);
    // raise() returns after the handler has run, so the flag is already set.
    return breakArrived() ? 0 : 4;
  });
  EXPECT_EQ(code, 0);
}

TEST(BreakTest, CutsOneWaitShortAndNotTheWaitsOfTheStop) {
  const int code = test::runInChild([] {
    catchRunSignals();
    stopWaitingOnBreak();  // no break yet: nothing happens
    ::raise(SIGINT);
    try {
      // breakFlag is 1 and breakTaken still false, so this call sets breakTaken and throws.
      stopWaitingOnBreak();
      return 2;
    } catch (const BreakRequested&) {
    }
    stopWaitingOnBreak();  // the run is stopping now
    // Taking the break does not clear breakFlag; it only stops further throws.
    return breakArrived() ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace meridox
