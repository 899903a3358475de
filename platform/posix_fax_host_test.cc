/*
 * Tests a FaxHost against the real file system and real child processes, with no mocks. The
 * fixture gives every test a fresh temporary directory, and its helpers turn short names into
 * paths there, so tests share no files. The file tests check contents, inodes and what remains
 * after a refusal. The process tests run small shell scripts and compare the reported end and
 * output with what the script was written to produce.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/fax_host.h"

namespace meridox {
namespace {

namespace fs = std::filesystem;

class PosixFaxHostTest : public ::testing::Test {
 protected:
  PosixFaxHostTest() {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer.
    std::string name = (fs::temp_directory_path() / "meridox-fax-host-XXXXXX").string();
    root_ = ::mkdtemp(name.data());
  }
  ~PosixFaxHostTest() override { fs::remove_all(root_); }

  std::string path(const std::string& name) const { return root_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Tells a hard link, which shares its inode, from a copy. The zeroed struct makes a failed stat
  // yield 0.
  static ino_t inode(const std::string& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
  }

  FaxHost& host = hostFaxHost();
  std::string root_;
};

TEST_F(PosixFaxHostTest, NewNamesNeverReplaceAFile) {
  EXPECT_TRUE(host.publishNew(path("STATUS.RCV"), "first"));
  EXPECT_FALSE(host.publishNew(path("STATUS.RCV"), "second"));
  EXPECT_EQ(read("STATUS.RCV"), "first");
  write("fax.tif", "II*");
  // The target exists, so both calls must refuse and leave source and target as they were.
  EXPECT_FALSE(host.linkOrCopy(path("fax.tif"), path("STATUS.RCV")));
  EXPECT_FALSE(host.moveNew(path("fax.tif"), path("STATUS.RCV")));
  EXPECT_EQ(read("STATUS.RCV"), "first");
  EXPECT_EQ(read("fax.tif"), "II*");
  // Nothing of the temporary files stays beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(PosixFaxHostTest, AFaxGetsItsNewNameAsAHardLinkAndMovesWhole) {
  write("fax.tif", "II* the fax");
  ASSERT_TRUE(host.linkOrCopy(path("fax.tif"), path("0SPQ3ZK.TIF")));
  EXPECT_EQ(inode(path("fax.tif")), inode(path("0SPQ3ZK.TIF")));
  host.makeDirectory(path("FAILED"));
  // The repeat checks that a directory already there is accepted without an exception.
  host.makeDirectory(path("FAILED"));
  ASSERT_TRUE(host.moveNew(path("0SPQ3ZK.TIF"), path("FAILED/0SPQ3ZK.TIF")));
  EXPECT_EQ(read("FAILED/0SPQ3ZK.TIF"), "II* the fax");
  EXPECT_EQ(host.kindOf(path("0SPQ3ZK.TIF")), FaxHost::Kind::kMissing);
  EXPECT_EQ(host.kindOf(path("FAILED")), FaxHost::Kind::kDirectory);
  // The move took away only one of the two links, so the first name still holds the fax.
  EXPECT_EQ(host.kindOf(path("fax.tif")), FaxHost::Kind::kFile);
  EXPECT_TRUE(host.removeFile(path("fax.tif")));
  EXPECT_FALSE(host.removeFile(path("fax.tif")));
  EXPECT_THROW(host.readFile(path("fax.tif")), std::system_error);
}

TEST_F(PosixFaxHostTest, AcrossFileSystemsTheNewNameIsACopy) {
  // Usually a tmpfs, where a hard link from the temporary directory cannot reach.
  char name[] = "/dev/shm/meridox-fax-host-XXXXXX";
  if (::mkdtemp(name) == nullptr) GTEST_SKIP() << "no /dev/shm here";
  const std::string other = name;
  struct stat here {
  }, there{};
  ::stat(root_.c_str(), &here);
  ::stat(other.c_str(), &there);
  if (here.st_dev == there.st_dev) {
    // The fixture removes only root_, so this directory must go before each exit from the test.
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system here";
  }
  write("fax.tif", "II* the fax");
  EXPECT_TRUE(host.linkOrCopy(path("fax.tif"), other + "/0SPQ3ZK.TIF"));
  EXPECT_NE(inode(path("fax.tif")), inode(other + "/0SPQ3ZK.TIF"));
  EXPECT_TRUE(host.moveNew(other + "/0SPQ3ZK.TIF", path("moved.tif")));
  EXPECT_EQ(read("moved.tif"), "II* the fax");
  EXPECT_EQ(host.kindOf(other + "/0SPQ3ZK.TIF"), FaxHost::Kind::kMissing);
  EXPECT_FALSE(host.moveNew(path("fax.tif"), path("moved.tif")));
  fs::remove_all(other);
}

TEST_F(PosixFaxHostTest, TheLockKeepsOthersOutUntilItGoes) {
  // A flock belongs to the open file description, so the child opens the file anew to compete with
  // the parent's lock. LOCK_NB makes it fail at once instead of hanging, and exit status 0 means
  // it got the lock. Without O_CREAT, the lock file must still exist after release.
  auto othersGetIt = [this] {
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(path("RECEIVE.LCK").c_str(), O_RDONLY);
      ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  {
    std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"));
    EXPECT_FALSE(othersGetIt());
  }
  EXPECT_TRUE(othersGetIt());
}

TEST_F(PosixFaxHostTest, RunsAProgramAndTellsHowItEnded) {
  struct Case {
    std::vector<std::string> argv;
    bool started;
    int exitStatus;
    int signal;
    std::string output;
  };
  // The third program writes 10000 x's and "END\n", 10004 bytes; of these the last 99 are kept, 95
  // x's and the 4 bytes of the ending. An exit status of -1 goes with a signal or a failed start,
  // and then output carries the reason for the failed start.
  const Case cases[] = {
      {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, true, 3, 0, "out\nerr\n"},
      {{"sh", "-c", "kill -KILL $$"}, true, -1, SIGKILL, ""},
      {{"/bin/sh", "-c", "head -c 10000 /dev/zero | tr '\\0' x; echo END"},
       true,
       0,
       0,
       std::string(95, 'x') + "END\n"},
      {{path("no-such-program")}, false, -1, 0, "no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    ProgramStart start;
    start.argv = c.argv;
    start.keepBytes = 99;
    const ProgramEnd end = host.runProgram(start);
    EXPECT_EQ(end.started, c.started);
    EXPECT_EQ(end.exitStatus, c.exitStatus);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.output, c.output);
  }
}

TEST_F(PosixFaxHostTest, ADetachedProgramHasNoTerminalAndStartsWhereItIsTold) {
  ProgramStart start;
  // The read must meet end of input at once, giving "[]". The && makes exit status 0 depend on the
  // shell leading its own session.
  start.argv = {"/bin/sh", "-c",
                "read line; echo \"[$line]\"; pwd; "
                "test \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ && echo leader"};
  start.directory = root_;
  start.detached = true;
  const ProgramEnd end = host.runProgram(start);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.output, "[]\n" + fs::canonical(root_).string() + "\nleader\n");
}

TEST_F(PosixFaxHostTest, ATerminationSignalToUsIsPassedToTheProgram) {
  ProgramStart start;
  // $PPID is this test process. The exec keeps the shell's process id, so the signal passed on
  // ends the sleep itself.
  start.argv = {"/bin/sh", "-c", "kill -TERM $PPID; exec sleep 30"};
  const auto began = std::chrono::steady_clock::now();
  const ProgramEnd end = host.runProgram(start);
  EXPECT_EQ(end.signal, SIGTERM);
  // Well under the 30 seconds of an undisturbed sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

TEST_F(PosixFaxHostTest, FindsProgramsAsTheSystemDoes) {
  EXPECT_EQ(host.findProgram("sh").empty(), false);
  EXPECT_EQ(host.findProgram("meridox-no-such-program"), "");
  write("script", "#!/bin/sh\n");
  // A path with a slash still needs execute permission; an empty result means not found.
  EXPECT_EQ(host.findProgram(path("script")), "") << "not executable";
  fs::permissions(path("script"), fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(host.findProgram(path("script")), path("script"));
}

}  // namespace
}  // namespace meridox
