/*
 * Runs short shell scripts under PtySession and checks what they print, how they end and how long
 * the session waits. Each test starts one script, may type or pump, and then follows it to its
 * end. The session hands terminal bytes to a callback that appends them to a string, while piped
 * output is read back from the session itself.
 */
#include "testing/posix_pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <string_view>

#include "testing/child_run.h"

namespace meridox::test {
namespace {

using namespace std::chrono_literals;

// The environment is these two entries and nothing inherited; apart from sleep and stty the
// scripts rely on shell builtins.
Launch shell(const std::string& script) {
  return Launch{
      {"/bin/sh", "-c", script}, {"PATH=" + toolDirectory({"sleep", "stty"}), "ANSWER=42"}, "/"};
}

class PtySessionTest : public ::testing::Test {
 protected:
  // Line `number` (from 1) of what the terminal showed, without its line end
  // and trailing blanks.
  std::string line(int number) const {
    std::istringstream in(shown);
    std::string text;
    for (int i = 0; i < number; ++i) {
      if (!std::getline(in, text)) return "";
    }
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    return text.erase(text.find_last_not_of("\r ") + 1);
  }

  // Declared before the session, so it is destroyed after it and the callback never appends to a
  // dead string.
  std::string shown;
  PtySession session{25, 80, [this](std::string_view bytes) { shown.append(bytes); }};
};

TEST_F(PtySessionTest, TheChildHasA25By80TerminalOnAllThreeStreams) {
  session.start(shell("stty size; for fd in 0 1 2; do [ -t $fd ] && printf 't'; done; echo"));
  auto ending = session.waitForEnd(10s);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 0);
  EXPECT_EQ(line(1), "25 80");
  EXPECT_EQ(line(2), "ttt");
}

TEST(PtySessionSize, TheChildSeesTheGivenSize) {
  std::string shown;
  PtySession session(30, 100, [&](std::string_view bytes) { shown.append(bytes); });
  session.start(shell("stty size"));
  ASSERT_TRUE(session.waitForEnd(10s));
  EXPECT_EQ(shown, "30 100\r\n");
}

TEST_F(PtySessionTest, TheChildGetsExactlyTheGivenEnvironmentAndDirectory) {
  Launch launch = shell("echo \"$ANSWER $HOME\"; pwd");
  launch.workingDirectory = "/usr";
  session.start(launch);
  auto ending = session.waitForEnd(10s);
  ASSERT_TRUE(ending);
  // HOME is unset in the child, so echo prints "42 " and line() trims the blank.
  EXPECT_EQ(line(1), "42");
  EXPECT_EQ(line(2), "/usr");
}

TEST_F(PtySessionTest, PassesTheExitStatusThrough) {
  session.start(shell("exit 7"));
  auto ending = session.waitForEnd(10s);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 7);
  EXPECT_EQ(ending->signal, 0);
}

TEST_F(PtySessionTest, TypedKeysReachTheChildsInput) {
  session.start(shell("read -r line; echo \"got $line\""));
  session.type("abc\r");
  auto ending = session.waitForEnd(10s);
  ASSERT_TRUE(ending);
  EXPECT_EQ(line(1), "abc");  // the terminal's own echo
  EXPECT_EQ(line(2), "got abc");
}

TEST_F(PtySessionTest, CtrlCInterruptsTheChild) {
  // With exec, sleep takes the shell's place, so the signal ends the child itself.
  session.start(shell("echo ready; exec sleep 10"));
  ASSERT_TRUE(session.pumpUntil([&] { return line(1) == "ready"; }, 10s));
  session.pumpFor(100ms);  // for sleep to be in place
  session.type("\x03");
  auto ending = session.waitForEnd(5s);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->signal, SIGINT);
}

TEST_F(PtySessionTest, OutputToAPipeLeavesTheTerminalAsInput) {
  Launch launch = shell("[ -t 1 ] || echo piped; [ -t 0 ] && echo input; echo err >&2");
  launch.outputToPipe = true;
  session.start(launch);
  auto ending = session.waitForEnd(10s);
  ASSERT_TRUE(ending);
  // No CR here, since these bytes bypass the terminal; standard error goes to the pipe too.
  EXPECT_EQ(session.pipedOutput(), "piped\ninput\nerr\n");
  EXPECT_EQ(shown, "");
}

TEST_F(PtySessionTest, AChildPastItsTimeIsKilled) {
  session.start(shell("exec sleep 30"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.waitForEnd(300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(PtySessionTest, PumpUntilGivesUpWhenTheChildEnds) {
  session.start(shell("echo done"));
  auto start = std::chrono::steady_clock::now();
  // The predicate never holds, so returning well before 10 s shows that the child's end stopped
  // the pumping.
  EXPECT_FALSE(session.pumpUntil([] { return false; }, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(line(1), "done");
}

}  // namespace
}  // namespace meridox::test
