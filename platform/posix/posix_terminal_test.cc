#include "platform/posix/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/posix_process.h"
#include "testing/test_support.h"

namespace meridox {
namespace {

using namespace std::chrono_literals;

const std::string kHandBack =
    "\x1b"
    "7\x1b[r\x1b"
    "8";

std::string setUpBytes(int lastRow) {
  return "\x1b"
         "7\x1b[1;" +
         std::to_string(lastRow) +
         "r\x1b"
         "8\x1b[0;37;40m";
}

TEST(TerminalTest, OnAPipeLinesArePlainText) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  {
    PosixTerminal terminal(null, out[1]);
    terminal.clearTextArea();
    terminal.setForeground(12);
    terminal.write("first");
    terminal.lineEnd();
    terminal.write("sec");
    terminal.write("ond");
    terminal.lineEnd();
    terminal.suspend();
    terminal.resume();
    terminal.write("tail");  // no line end: handed over when the terminal goes
  }
  ::close(out[1]);
  ::close(null);
  std::string got;
  for (int byte; (byte = test::readByte(out[0], 1000)) >= 0;) got += static_cast<char>(byte);
  ::close(out[0]);
  EXPECT_EQ(got, "first\nsecond\ntail");
  // Kept to the end of the process: a late Ctrl+C must not kill it.
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_NE(after.sa_handler, SIG_DFL);
  EXPECT_NE(after.sa_handler, SIG_IGN);
}

struct RowsCase {
  int reported;
  int lastRow;
};

class ScreenBytesTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ScreenBytesTest, ClearColourTextAndLineEndAreTheExpectedSequences) {
  test::PtyOptions options;
  options.rows = GetParam().reported;
  const auto result = test::runOnPty(options, [](int) {
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    terminal.clearTextArea();
    terminal.setForeground(14);
    terminal.write("Hi");
    terminal.lineEnd();
    terminal.restore();
    terminal.restore();
    return 0;  // the destructor restores once more
  });
  const int last = GetParam().lastRow;
  std::string clear;
  for (int row = 1; row <= last; ++row) clear += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
  clear += "\x1b[H";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, setUpBytes(last) + clear + "\x1b[0;93;40mHi\r\n" + kHandBack);
}

INSTANTIATE_TEST_SUITE_P(Terminal, ScreenBytesTest,
                         ::testing::Values(RowsCase{0, 24}, RowsCase{25, 24}, RowsCase{50, 24},
                                           RowsCase{20, 19}),
                         [](const auto& info) {
                           return "Rows" + std::to_string(info.param.reported);
                         });

TEST(TerminalTest, PaletteFollowsThePcOrder) {
  const auto result = test::runOnPty({}, [](int) {
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    for (int colour = 0; colour < 16; ++colour) {
      terminal.setForeground(colour);
      terminal.write("x");
    }
    return 0;
  });
  std::string expected = setUpBytes(24);
  for (int code : {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97}) {
    expected += "\x1b[0;" + std::to_string(code) + ";40mx";
  }
  EXPECT_EQ(result.output, expected + kHandBack);
}

std::string describe(const termios& modes) {
  char text[96];
  std::snprintf(text, sizeof text, "icanon=%d echo=%d isig=%d ixon=%d vmin=%d vtime=%d\n",
                (modes.c_lflag & ICANON) != 0, (modes.c_lflag & ECHO) != 0,
                (modes.c_lflag & ISIG) != 0, (modes.c_iflag & IXON) != 0, modes.c_cc[VMIN],
                modes.c_cc[VTIME]);
  return text;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class KeyModesTest : public ::testing::TestWithParam<bool> {};

TEST_P(KeyModesTest, KeysAreUnbufferedWhileHeldAndAsFoundWhenHandedBack) {
  test::PtyOptions options;
  options.ixon = GetParam();
  const auto result = test::runOnPty(options, [](int report) {
    termios found{}, now{};
    ::tcgetattr(STDIN_FILENO, &found);
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    std::string text;
    ::tcgetattr(STDIN_FILENO, &now);
    text += describe(now);
    terminal.suspend();
    ::tcgetattr(STDIN_FILENO, &now);
    text += sameModes(now, found) ? "suspended as found\n" : "suspended differs\n";
    terminal.resume();
    ::tcgetattr(STDIN_FILENO, &now);
    text += describe(now);
    terminal.restore();
    ::tcgetattr(STDIN_FILENO, &now);
    text += sameModes(now, found) ? "restored as found\n" : "restored differs\n";
    test::writeAll(report, text);
    return 0;
  });
  const std::string held =
      "icanon=0 echo=0 isig=1 ixon=" + std::to_string(GetParam()) + " vmin=1 vtime=0\n";
  EXPECT_EQ(result.report, held + "suspended as found\n" + held + "restored as found\n");
  // Handing back in the middle leaves the whole screen scrolling for the job.
  EXPECT_EQ(result.output, setUpBytes(24) + kHandBack + setUpBytes(24) + kHandBack);
}

INSTANTIATE_TEST_SUITE_P(Terminal, KeyModesTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "FlowControl" : "NoFlowControl";
});

TEST(TerminalTest, TypeAheadSurvivesTheSetUpUntilDiscarded) {
  test::PtyOptions options;
  options.parent = [](pid_t, int keys, int) { test::writeAll(keys, "ab\n"); };
  const auto result = test::runOnPty(options, [](int report) {
    pollfd line{STDIN_FILENO, POLLIN, 0};
    if (::poll(&line, 1, 3000) != 1) return 2;
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    int kept = -1, left = -1;
    ::ioctl(STDIN_FILENO, FIONREAD, &kept);
    terminal.discardTypeAhead();
    ::ioctl(STDIN_FILENO, FIONREAD, &left);
    test::writeAll(report, std::to_string(kept) + " " + std::to_string(left));
    return 0;
  });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.report, "3 0");
}

enum class Poke { kNothing, kKeyBefore, kKeyDuring, kBreakDuring };

struct PauseCase {
  const char* label;
  int ticks;
  Poke poke;
  bool inputFromPipe;
  int minMs;
  int maxMs;
  int keyAfter;  // the byte the child can read after the pause, or -1
  bool breakAfter;
  friend void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.label; }
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseTest, EndsOnTimeOrOnANewKeyOrABreak) {
  const PauseCase& c = GetParam();
  test::PtyOptions options;
  options.inputFromPipe = c.inputFromPipe;
  options.parent = [&c](pid_t child, int keys, int fromChild) {
    if (c.poke == Poke::kKeyBefore) {
      EXPECT_EQ(test::readByte(fromChild, 3000), 'B');
      test::writeAll(keys, "k");
    }
    EXPECT_EQ(test::readByte(fromChild, 3000), 'R');
    std::this_thread::sleep_for(200ms);
    if (c.poke == Poke::kKeyDuring) test::writeAll(keys, "k");
    if (c.poke == Poke::kBreakDuring) ::kill(child, SIGINT);
  };
  const auto result = test::runOnPty(options, [&c](int report) {
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    if (c.poke == Poke::kKeyBefore) {
      test::writeAll(report, "B");
      pollfd key{STDIN_FILENO, POLLIN, 0};
      if (::poll(&key, 1, 3000) != 1) return 2;
    }
    test::writeAll(report, "R");
    const auto start = std::chrono::steady_clock::now();
    terminal.pauseTicks(c.ticks);
    const auto took = std::chrono::steady_clock::now() - start;
    const int key = test::readByte(STDIN_FILENO, 50);
    test::writeAll(
        report,
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " " +
            std::to_string(key) + " " + std::to_string(terminal.breakPending()));
    return 0;
  });
  ASSERT_EQ(result.exitCode, 0);
  long long ms = -1;
  int key = 0, broke = 0;
  ASSERT_EQ(std::sscanf(result.report.c_str(), "%lld %d %d", &ms, &key, &broke), 3)
      << result.report;
  EXPECT_GE(ms, c.minMs);
  EXPECT_LE(ms, c.maxMs);
  EXPECT_EQ(key, c.keyAfter);
  EXPECT_EQ(broke != 0, c.breakAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, PauseTest,
    ::testing::Values(
        // 91 ticks are 5 s, 18 ticks 0.989 s.
        PauseCase{"NewKeyEndsIt", 91, Poke::kKeyDuring, false, 150, 1500, 'k', false},
        PauseCase{"KeyTypedBeforeDoesNot", 18, Poke::kKeyBefore, false, 960, 1600, 'k', false},
        PauseCase{"BreakEndsIt", 91, Poke::kBreakDuring, false, 150, 1500, -1, true},
        PauseCase{"InputNotATerminalRunsFullLength", 18, Poke::kKeyDuring, true, 960, 1600, 'k',
                  false},
        PauseCase{"InputNotATerminalBreakEndsIt", 91, Poke::kBreakDuring, true, 150, 1500, -1,
                  true},
        PauseCase{"NoTicksNoWait", 0, Poke::kNothing, false, 0, 100, -1, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ProcessTest, ExitHandsBackTheTerminalFlushesAndKeepsTheColours) {
  const auto result = test::runOnPty({}, [](int) -> int {
    PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
    PosixProcess process(terminal);
    terminal.setForeground(15);
    terminal.write("bye");
    std::printf("stdio");
    process.exit(256 + 44);
  });
  EXPECT_EQ(result.exitCode, 44);
  EXPECT_EQ(result.output, setUpBytes(24) + "\x1b[0;97;40mbye" + kHandBack + "stdio");
}

// Points standard output at `fd` for the probe only, then puts it back.
bool probeWithStdoutOn(int fd) {
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  bool terminal = stdoutIsTerminal();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return terminal;
}

TEST(TerminalProbe, TellsAFileFromATerminal) {
  int devNull = open("/dev/null", O_WRONLY);
  ASSERT_GE(devNull, 0);
  EXPECT_FALSE(probeWithStdoutOn(devNull));
  close(devNull);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(probeWithStdoutOn(slave));
  close(slave);
  close(master);
}

}  // namespace
}  // namespace meridox
