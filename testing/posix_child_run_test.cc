/*
 * Checks how programs and tools are made available to children that run as another user. The
 * fixture builds two scripts of the same name in a directory closed to others. The tests about
 * copies need root and skip without it, while one test covers the case without root. The tool
 * directory is checked both by listing it and by running a shell whose PATH is that directory
 * alone.
 */
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/child_run.h"
#include "testing/test_support.h"

namespace meridox::test {
namespace {

namespace fs = std::filesystem;

// Filled before main runs, which works because toolDirectory builds its store on the first call.
const std::vector<std::string> kEnvironment = {"PATH=" + toolDirectory({"id"})};

// Programs in a directory that only its owner may enter, as a build in a
// private home directory is.
class PrivateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "private/a");
    fs::create_directories(dir / "private/b");
    writeFile(program("a"), "#!/bin/sh\necho a ran as $(id -u)\n", 0755);
    writeFile(program("b"), "#!/bin/sh\necho b ran as $(id -u)\n", 0755);
    // The scripts themselves are 0755, so only this directory keeps the unprivileged user out.
    fs::permissions(dir / "private", fs::perms::owner_all);
  }
  std::string program(const std::string& folder) const {
    return dir / ("private/" + folder + "/program");
  }

  TempDir dir;
};

TEST_F(PrivateProgram, ItsCopyRunsAsTheUnprivilegedUserWhereTheProgramItselfCannot) {
  if (!runningAsRoot()) GTEST_SKIP() << "only root hands programs to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // execve fails in the child, which cannot pass through "private", and the child ends with 127.
  EXPECT_EQ(runProgram({program("a")}, "/", kEnvironment).exitStatus, 127);
  const std::string copy = reachableProgram(program("a"));
  const ProgramRun run = runProgram({copy}, "/", kEnvironment);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "a ran as " + std::to_string(nobody->pw_uid) + "\n");
  EXPECT_EQ(reachableProgram(program("a")), copy);  // one copy per program
}

TEST_F(PrivateProgram, ProgramsOfOneNameKeepCopiesOfTheirOwn) {
  if (!runningAsRoot()) GTEST_SKIP() << "only root hands programs to another user";
  const std::string a = reachableProgram(program("a"));
  const std::string b = reachableProgram(program("b"));
  // Both files are called "program"; copies sharing one folder would collide.
  EXPECT_NE(a, b);
  EXPECT_EQ(readFile(a), readFile(program("a")));
  EXPECT_EQ(readFile(b), readFile(program("b")));
}

TEST_F(PrivateProgram, AChildThatExitsLeavesTheCopiesToTheProcessThatMadeThem) {
  if (!runningAsRoot()) GTEST_SKIP() << "only root hands programs to another user";
  // Made before the fork, so the child inherits the store of copies along with its destructor.
  const std::string copy = reachableProgram(program("a"));
  // exit(), unlike _exit(), runs the destructors the child inherited.
  EXPECT_EQ(runInChild([]() -> int { std::exit(0); }), 0);
  // The destructor compares process ids, so the child's exit removed nothing.
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(PrivateProgram, WithoutRootTheProgramItselfIsRun) {
  if (runningAsRoot()) GTEST_SKIP() << "as root a copy is made";
  EXPECT_EQ(reachableProgram(program("a")), program("a"));
}

// A PATH of the test's own finds the tools it names and nothing else: never
// a program of this project that the machine has installed.
TEST(ToolDirectory, HoldsTheNamedToolsAlone) {
  const std::string tools = toolDirectory({"cat", "id"});
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tools)) {
    names.push_back(entry.path().filename().string());
    EXPECT_TRUE(entry.is_symlink());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cat", "id"}));
  EXPECT_EQ(toolDirectory({"id", "cat"}), tools);  // one directory per set of names
  // No names is a set of its own, with an empty directory.
  EXPECT_TRUE(fs::is_empty(toolDirectory()));
  // `command -v` prints the path of what it finds, so "none" alone means that neither program was
  // found. The output includes stderr, so a missing id or cat would show up as an error message
  // before it.
  const ProgramRun run = runProgram({"/bin/sh", "-c",
                                     "id -u >/dev/null && cat </dev/null && "
                                     "command -v BGFAX || command -v sendfax || echo none"},
                                    "/", {"PATH=" + tools});
  EXPECT_EQ(run.output, "none\n");
  for (const char* own :
       {"BGFAX", "meridox", "meridox-receive", "meridox-check", "sendfax", "faxspool"}) {
    // Refused by name, whether or not the machine has such a program.
    EXPECT_THROW(toolDirectory({own}), std::invalid_argument) << own;
  }
}

}  // namespace
}  // namespace meridox::test
