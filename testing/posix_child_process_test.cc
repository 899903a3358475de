/*
 * Drives ChildGroup with real shells and checks what each child did through its exit status, its
 * output and the files it left. The tests follow one order: start the children, release the gate,
 * then collect with waitForAll, whose results stand in the order of the start calls. Files named
 * by a relative path land in a TempDir, because the launch's working directory is set to it.
 */
#include "testing/posix_child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_run.h"
#include "testing/test_support.h"

namespace meridox::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The environment holds PATH alone, with links to cat and sleep, so nothing from the test runner's
// own environment reaches a script.
Launch shell(const std::string& script, const std::string& directory = "/") {
  return Launch{
      {"/bin/sh", "-c", script}, {"PATH=" + test::toolDirectory({"cat", "sleep"})}, directory};
}

TEST(ChildGroup, NoChildRunsBeforeTheGateOpens) {
  TempDir dir;
  ChildGroup group;
  for (int i = 0; i < 3; ++i) group.start(shell("echo > ran." + std::to_string(i), dir.path()));
  // Time enough for a child that ignored the gate to leave its file.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  group.release();
  const std::vector<ChildResult> results = group.waitForAll(10s);
  ASSERT_EQ(results.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(results[i].ending) << i;
    EXPECT_EQ(results[i].ending->exitStatus, 0) << results[i].output;
    EXPECT_TRUE(fs::exists(dir / ("ran." + std::to_string(i))));
  }
}

// Each child arrives, then waits up to 5 s for all the others: started one
// after the other they would never meet.
TEST(ChildGroup, ReleasedChildrenRunSideBySide) {
  constexpr int kChildren = 4;
  TempDir dir;
  ChildGroup group;
  for (int i = 0; i < kChildren; ++i) {
    group.start(shell("echo > arrived." + std::to_string(i) + "; n=0; while [ $(ls | wc -l) -lt " +
                          std::to_string(kChildren) +
                          " ]; do n=$((n+1)); [ $n -gt 500 ] && exit 1; sleep 0.01; done",
                      dir.path()));
  }
  group.release();
  for (const ChildResult& result : group.waitForAll(20s)) {
    ASSERT_TRUE(result.ending);
    EXPECT_EQ(result.ending->exitStatus, 0) << "a child waited in vain for the others";
  }
}

TEST(ChildGroup, EachChildHasItsOwnLaunchAndOutput) {
  TempDir dir;
  ChildGroup group;
  Launch first = shell("echo \"$ANSWER\"; pwd; echo to-stderr >&2; exit 7", dir.path());
  first.env.push_back("ANSWER=42");
  // Has no ANSWER in its environment, so the expected "[]" shows that the first child's variable
  // did not leak into it.
  Launch second = shell("echo \"[$ANSWER]\"; [ -t 0 ] || echo no-terminal; cat; echo end");
  group.start(first);
  group.start(second);
  group.release();
  const std::vector<ChildResult> results = group.waitForAll(10s);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[0].ending && results[1].ending);
  EXPECT_EQ(results[0].ending->exitStatus, 7);
  EXPECT_EQ(results[0].output, "42\n" + dir.path() + "\nto-stderr\n");
  // The input is empty: cat ends at once.
  EXPECT_EQ(results[1].ending->exitStatus, 0);
  EXPECT_EQ(results[1].output, "[]\nno-terminal\nend\n");
}

TEST(ChildGroup, ExecFailuresHaveTheirOwnStatus) {
  struct Case {
    Launch launch;
    int status;
  };
  // The first fails in execve, hence 127. The second names a shell that exists but a directory
  // that does not, so it ends with 126 before any exec.
  const std::vector<Case> cases = {
      {{{"/nonexistent/program"}, {}, "/"}, 127},
      {shell("exit 0", "/nonexistent/directory"), 126},
  };
  ChildGroup group;
  for (const Case& c : cases) group.start(c.launch);
  group.release();
  const std::vector<ChildResult> results = group.waitForAll(10s);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(results[i].ending) << i;
    EXPECT_EQ(results[i].ending->exitStatus, cases[i].status) << i;
  }
}

TEST(ChildGroup, AChildPastTheTimeoutIsKilledAndHasNoEnding) {
  ChildGroup group;
  // exec puts sleep in the shell's place, so the process to be killed is the child itself. The 5 s
  // bound below lies far under its 30 s: waiting for its natural end would fail the test.
  group.start(shell("echo started; exec sleep 30"));
  group.start(shell("exit 3"));
  group.release();
  const auto began = Clock::now();
  const std::vector<ChildResult> results = group.waitForAll(500ms);
  EXPECT_LT(Clock::now() - began, 5s);
  EXPECT_FALSE(results[0].ending);
  // What was written before the kill is kept.
  EXPECT_EQ(results[0].output, "started\n");
  ASSERT_TRUE(results[1].ending);
  EXPECT_EQ(results[1].ending->exitStatus, 3);
}

TEST(ChildGroup, ChildrenStillAtTheGateDieWithTheGroup) {
  TempDir dir;
  {
    // The inner scope ends without release(), so the destructor meets a child that is still
    // waiting.
    ChildGroup group;
    group.start(shell("echo > ran", dir.path()));
    std::this_thread::sleep_for(100ms);
  }
  // Merely closing the gate would let the child run now.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ChildGroup, TheProgramGetsDefaultSignals) {
  // The test runner may ignore SIGINT; a child must not inherit that.
  struct sigaction ignore {};
  // An ignored signal stays ignored across fork and execve, so the child dies of SIGINT only if
  // its default was put back. Otherwise the shell would sleep its 5 s and end with signal 0.
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &saved), 0);
  ChildGroup group;
  group.start(shell("kill -INT $$; sleep 5"));
  group.release();
  const std::vector<ChildResult> results = group.waitForAll(10s);
  ::sigaction(SIGINT, &saved, nullptr);
  // Checked only after the runner's own SIGINT handling is back, since a failed ASSERT leaves the
  // test at once.
  ASSERT_TRUE(results[0].ending);
  EXPECT_EQ(results[0].ending->signal, SIGINT);
}

}  // namespace
}  // namespace meridox::test
