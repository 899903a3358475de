/*
 * Starts real programs through startProgram and checks what they were given, or why they did not
 * start. A table of cases runs small scripts from a scratch directory and compares errors and exit
 * statuses. The other tests let the started program write down its own descriptors, directory and
 * signal state, and read that back. They wait for the program before they read its file, since
 * startProgram returns as soon as the exec has succeeded.
 */
#include "platform/posix/posix_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace meridox {
namespace {

// The exit status of the started `pid`.
int statusOf(pid_t pid) {
  // waitpid also reaps the child, so this works once for each start. A program ended by a signal
  // gives -1, which matches no expected status.
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ExecCase {
  const char* label;
  std::vector<std::string> argv;  // "@" stands for the scratch directory
  std::string path;               // PATH, with "@" likewise
  bool searchPath;
  bool shellRunsUnknownFormats;
  // The errno expected from the exec; when it is not 0, exitStatus is not looked at.
  int error;       // 0: started
  int exitStatus;  // when started
  friend void PrintTo(const ExecCase& c, std::ostream* out) { *out << c.label; }
};

class StartProgramTest : public ::testing::TestWithParam<ExecCase> {};

std::string placed(std::string text, const std::string& dir) {
  // Each pass searches from the start again, so `dir` must hold no '@' itself.
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
  return text;
}

TEST_P(StartProgramTest, StartsOrTellsWhyTheExecFailedAsTheCLibrarysSearchDoes) {
  const ExecCase& c = GetParam();
  test::TempDir dir;
  ::mkdir((dir / "denied").c_str(), 0755);
  ::mkdir((dir / "bin").c_str(), 0755);
  // Not executable; a script with no "#!" line; one that says how it ran.
  test::writeFile(dir / "denied/prog", "exit 5\n", 0644);
  // Executed directly it fails with ENOEXEC; only when /bin/sh is given the file does it exit with
  // 6.
  test::writeFile(dir / "bin/prog", "exit 6\n", 0755);
  test::writeFile(dir / "bin/script", "#!/bin/sh\nexit 7\n", 0755);
  // PATH is changed in this process because startProgram lists the places to try before it forks.
  const test::SavedVariable savedPath("PATH");
  ::setenv("PATH", placed(c.path, dir.path()).c_str(), 1);
  ProgramLaunch launch;
  for (const std::string& word : c.argv) launch.argv.push_back(placed(word, dir.path()));
  launch.searchPath = c.searchPath;
  launch.shellRunsUnknownFormats = c.shellRunsUnknownFormats;
  sigemptyset(&launch.mask);
  const LaunchResult started = startProgram(launch);
  if (c.error != 0) {
    // startProgram has already reaped the child of a failed exec, so nothing is left to wait for.
    EXPECT_LT(started.pid, 0);
    EXPECT_TRUE(started.execFailed);
    EXPECT_EQ(started.error, c.error);
  } else {
    // Must stop the test here: waitpid with a pid of -1 would wait for any child.
    ASSERT_GT(started.pid, 0) << started.error;
    EXPECT_EQ(statusOf(started.pid), c.exitStatus);
  }
}

// Two cases depend on the order of PATH. In TheRefusalStandsWhenNothingIsFound, denied/prog gives
// EACCES, which execute() remembers while /nowhere gives ENOENT, and EACCES is returned. In
// NoFormatEndsTheSearch, bin/prog gives ENOEXEC and the search ends there; had it gone on,
// denied/prog would have turned the result into EACCES.
INSTANTIATE_TEST_SUITE_P(
    Execs, StartProgramTest,
    ::testing::Values(
        ExecCase{"ByItsPath", {"@/bin/script"}, "", false, false, 0, 7},
        ExecCase{"Missing", {"@/bin/none"}, "", false, false, ENOENT, 0},
        ExecCase{"NotExecutable", {"@/denied/prog"}, "", false, false, EACCES, 0},
        ExecCase{"NoFormatRefused", {"@/bin/prog"}, "", false, false, ENOEXEC, 0},
        ExecCase{"NoFormatRunByTheShell", {"@/bin/prog"}, "", false, true, 0, 6},
        ExecCase{"SearchedPastARefusal", {"script"}, "@/denied:@/bin", true, false, 0, 7},
        ExecCase{"TheRefusalStandsWhenNothingIsFound",
                 {"prog"},
                 "@/denied:/nowhere",
                 true,
                 false,
                 EACCES,
                 0},
        ExecCase{"NotFoundOnPath", {"none"}, "@/bin:/nowhere", true, false, ENOENT, 0},
        ExecCase{"NoFormatEndsTheSearch", {"prog"}, "@/bin:@/denied", true, false, ENOEXEC, 0},
        ExecCase{"NoFormatFoundAndRunByTheShell", {"prog"}, "/nowhere:@/bin", true, true, 0, 6},
        ExecCase{"NotSearchedWhenNotAsked", {"script"}, "@/bin", false, false, ENOENT, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(StartProgramTest, PlacesAndKeepsWhatItIsToldAndNothingElseOfOurs) {
  test::TempDir dir;
  const std::string seen = dir / "seen";
  // Opened without O_CLOEXEC, so it would reach the program unless startProgram marked it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int moved = ::open((dir / "moved").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(leaked, 0);
  // The script looks at 0 to 9 only, and 9 is the target of the move, so the kept number must lie
  // below it.
  ASSERT_LT(kept, 9);
  ProgramLaunch launch;
  // Lists its open descriptors in rising order, writes through 9 to show which file stands there,
  // and adds its physical directory.
  launch.argv = {"/bin/sh", "-c",
                 "n=0; while [ $n -lt 10 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; "
                 "n=$((n + 1)); done > \"$1\"; echo moved >&9; pwd -P >> \"$1\"",
                 "sh", seen};
  launch.moves = {{moved, 9}};
  launch.kept = kept;
  launch.inputFromNull = true;
  launch.directory = dir.path();
  sigemptyset(&launch.mask);
  const LaunchResult started = startProgram(launch);
  ASSERT_GT(started.pid, 0) << started.error;
  EXPECT_EQ(statusOf(started.pid), 0);
  ::close(leaked);
  ::close(kept);
  ::close(moved);
  // If the three opens gave 3, 4 and 5, the list reads 0 1 2 4 9: the leaked 3 and the source of
  // the move, 5, are gone.
  EXPECT_EQ(test::readFile(seen), "0 1 2 " + std::to_string(kept) + " 9 " + dir.path() + "\n");
  EXPECT_EQ(test::readFile(dir / "moved"), "moved\n");
}

TEST(StartProgramTest, TheProgramGetsItsMaskAndDefaultsAndWeKeepOurs) {
  // Bits of /proc/PID/status: signal n is bit n - 1.
  auto bit = [](int signal) { return 1ull << (signal - 1); };
  test::TempDir dir;
  const std::string seen = dir / "seen";
  // In a child, because ignored signals and the changed mask would stay with the test runner.
  EXPECT_EQ(test::runInChild([&] {
              ::signal(SIGHUP, SIG_IGN);
              ::signal(SIGQUIT, SIG_IGN);
              sigset_t ours;
              sigemptyset(&ours);
              sigaddset(&ours, SIGUSR2);
              ::sigprocmask(SIG_BLOCK, &ours, nullptr);
              ProgramLaunch launch;
              // sed is started without a shell, so /proc/self is the very program launched. It
              // keeps the values of the two matching lines, the blocked set first, as the kernel
              // lists them.
              launch.argv = {"/bin/sed", "-n", "s/^Sig\\(Blk\\|Ign\\):\t//w " + seen,
                             "/proc/self/status"};
              sigemptyset(&launch.mask);
              sigaddset(&launch.mask, SIGUSR1);
              // SIGQUIT is left out on purpose: ignored here, it must stay ignored across the
              // exec.
              launch.defaultSignals = {SIGHUP};
              const LaunchResult started = startProgram(launch);
              if (started.pid < 0) return 10;
              if (statusOf(started.pid) != 0) return 11;
              sigset_t now;
              ::sigprocmask(SIG_BLOCK, nullptr, &now);
              // The program's mask must not leak back: SIGUSR2 is still blocked here and SIGUSR1
              // is not.
              return sigismember(&now, SIGUSR2) == 1 && sigismember(&now, SIGUSR1) == 0 ? 0 : 12;
            }),
            0);
  const std::string text = test::readFile(seen);
  const std::size_t line = text.find('\n');
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_EQ(std::stoull(text.substr(0, line), nullptr, 16), bit(SIGUSR1)) << "blocked";
  // The masks are hexadecimal. SIGQUIT is 3, so bit 2 gives 4; if SIGHUP, signal 1, had stayed
  // ignored as well, the value would be 5.
  EXPECT_EQ(std::stoull(text.substr(line + 1), nullptr, 16), bit(SIGQUIT)) << "ignored";
}

}  // namespace
}  // namespace meridox
