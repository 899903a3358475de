// The built meridox-receive as mgetty runs it, as root, with a stand-in
// meridox beside it that tells who it runs as and what it was given: the
// identity it takes, the turn it holds after the hook is gone, and the
// order of ending on SIGTERM.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/fax_program.h"
#include "testing/test_support.h"

#ifndef MERIDOX_RECEIVE_BINARY
#error "MERIDOX_RECEIVE_BINARY must name the program under test"
#endif

namespace meridox::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves as user and as group in the chown calls of SetUp. The first test also spells the number
// out in its expected text, so a change here needs one there.
constexpr uid_t kNobody = 65534;
// The limit for one wait on a program's end or on a marker file, so that a hook that hangs fails
// the test instead of holding it up.
constexpr auto kTimeout = 20s;

// meridox as the hook finds it beside itself. It writes what it saw into
// record/ and ends as record/how says: "3" forwarded, its job's BGFAX having
// taken the fax to the server; "wait" so once record/go is there; "term" by
// SIGTERM, after its record, with a job of its own running that waits for a
// SIGTERM of its own.
constexpr const char* kStandIn = R"sh(#!/bin/sh
r=$(dirname "$0")/../record
# What it holds beyond its streams, but for itself and the pipes through
# which the shell reads each name.
held=
for fd in /proc/$$/fd/[0-9]*; do
  n=$(basename "$fd") t=$(readlink "$fd")
  case $t in "$0" | pipe:*) continue ;; esac
  [ "$n" -gt 2 ] && held="$held
holds $t"
done
{
  echo "uid $(id -u)"
  echo "groups $(id -G)"
  echo "home $HOME$held"
  for fax in inbound/*.TAR; do echo "fax $(basename "$fax") of $(stat -c %u "$fax")"; done
} >"$r/seen"
cp STATUS.RCV "$r/status"
echo $$ >"$r/pid"
case $(cat "$r/how") in
  3) rm STATUS.RCV inbound/*.TAR; exit 3 ;;
  wait)
    : >"$r/started"
    while [ ! -e "$r/go" ]; do sleep 0.02; done
    rm STATUS.RCV inbound/*.TAR
    exit 3 ;;
  term)
    sh -c 'trap "echo TERM >\"$1/job-signalled\"; exit" TERM; : >"$1/job-ready"; sleep 30 & wait' \
      job "$r" &
    echo $! >"$r/job"
    trap 'echo TERM >"$r/meridox-signalled"; rm STATUS.RCV inbound/*.TAR; trap - TERM; kill -TERM $$' TERM
    : >"$r/started"
    wait ;;
esac
)sh";

class ReceiveHook : public ::testing::Test {
 public:
  // Everything is made as root first and then given to nobody, as the hook takes its identity from
  // the owner of setup/. A skip comes before the first file, and TearDown copes with that because
  // record/pid is missing then.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the hook takes another user's identity only as root";
    if (const std::string why = whyNoSetting(); !why.empty()) GTEST_SKIP() << why;
    const passwd* nobody = ::getpwuid(kNobody);
    ASSERT_NE(nobody, nullptr);
    home_ = nobody->pw_dir;
    fs::create_directories(dir_ / "bin");
    fs::copy_file(MERIDOX_RECEIVE_BINARY, dir_ / "bin/meridox-receive");
    test::writeFile(dir_ / "bin/meridox", kStandIn, 0755);
    fs::create_directories(dir_ / "record");
    fs::create_directories(setup_ + "/inbound");
    test::writeFile(setup_ + "/MERIDOX.CFG",
                    "HOOK TEST\r\n\r\nSTATUS.RCV\r\nHOLD.LST\r\nMERIDOX.LOG\r\n5550123\r\n\r\n"
                    "inbound/\r\n" +
                        setup_ + "/\r\n");
    test::writeFile(setup_ + "/HOLD.LST", "EOF\r\n");
    for (const std::string& path : {setup_, setup_ + "/inbound", setup_ + "/MERIDOX.CFG",
                                    setup_ + "/HOLD.LST", dir_ / "record"}) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    // mgetty's pages, root's alone as its fax-mode leaves them.
    fs::create_directories(dir_ / "incoming");
    for (const char* page : {"ff0001ttyS0.01", "ff0001ttyS0.02"}) {
      test::writeFile(dir_ / ("incoming/" + std::string(page)), std::string("G3 ") + page, 0600);
    }
    how("3");
  }
  void TearDown() override {
    // meridox leads a session of its own, with its job: no kill of the hook
    // reaches them.
    const std::string text = record("pid");
    // The negative number addresses the whole process group, whose id is the leader's pid, so a
    // job left by "term" ends too. stoi stops at the newline that echo wrote.
    if (text != "<missing>") ::kill(-std::stoi(text), SIGKILL);
  }

  void how(const std::string& mode) const { test::writeFile(dir_ / "record/how", mode + "\n"); }
  std::string record(const std::string& name) const {
    return test::readFile(dir_ / ("record/" + name));
  }
  std::string output() const { return test::readFile(dir_ / "output"); }

  // The options go between the program and the word "mgetty", ahead of the words that describe the
  // fax.
  FaxProgramLaunch hook(std::vector<std::string> options = {}) const {
    std::vector<std::string> argv = {dir_ / "bin/meridox-receive"};
    argv.insert(argv.end(), options.begin(), options.end());
    const std::vector<std::string> words = {"mgetty",
                                            setup_,
                                            "0",
                                            "+49 30 1234567",
                                            "2",
                                            dir_ / "incoming/ff0001ttyS0.01",
                                            dir_ / "incoming/ff0001ttyS0.02"};
    argv.insert(argv.end(), words.begin(), words.end());
    return {
        argv, {"PATH=/usr/bin:/bin", "HOME=/root"}, dir_ / "incoming", dir_ / "output", "mgetty\n"};
  }
  // Whether a write lock on RECEIVE.LCK is to be had now.
  bool turnIsFree() const {
    // Opened for writing, as a write lock needs that, and without O_CREAT, so that the probe does
    // not make the file it asks about.
    const int fd = ::open((setup_ + "/RECEIVE.LCK").c_str(), O_RDWR | O_CLOEXEC);
    // Without a lock file nobody can hold the turn.
    if (fd < 0) return true;
    // The zeros mean the whole file: offset 0 from the start, length 0 for up to the end. Locks of
    // an open file description also require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    // Does not wait: it fails at once while a conflicting lock is held elsewhere. The lock belongs
    // to this open file description, so the close drops it and the probe leaves the turn as it
    // was.
    const bool free = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    ::close(fd);
    return free;
  }
  std::vector<std::string> inbound() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(setup_ + "/inbound")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  test::TempDir dir_;
  // Must stay below dir_, from which it is built: members are initialised in the order of their
  // declaration.
  const std::string setup_ = dir_ / "setup";
  std::string home_;
};

TEST_F(ReceiveHook, AsRootItRunsMeridoxAsTheSetupsOwnerWithItsGroupsAndTheTurnAlone) {
  FaxProgram program(hook());
  const std::optional<test::Ending> ending = program.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 0) << output();
  gid_t groups[64];
  // Goes in as the room in the array and comes back as the number of groups. With more than 64
  // groups the call returns -1 and the assertion stops the test.
  int count = 64;
  ASSERT_GE(
      ::getgrouplist(::getpwuid(kNobody)->pw_name, ::getpwuid(kNobody)->pw_gid, groups, &count), 0);
  std::string expected = "uid 65534\ngroups";
  for (int i = 0; i < count; ++i) expected += " " + std::to_string(groups[i]);
  const std::string seen = record("seen");
  // Compares all that stands before the first "holds", with the newline ahead of it: uid, groups
  // in their order, and home. A group of root's that was kept would show as an extra number.
  EXPECT_EQ(seen.substr(0, seen.find("holds")), expected + "\nhome " + home_ + "\n");
  EXPECT_NE(seen.find("\nholds " + setup_ + "/RECEIVE.LCK\nfax "), std::string::npos) << seen;
  EXPECT_EQ(seen.find("holds", seen.find("holds") + 1), std::string::npos)
      << "nothing else: " << seen;
  EXPECT_NE(seen.find(".TAR of 65534"), std::string::npos) << seen;
  EXPECT_NE(record("status").find("RECEIVED BY MGETTY"), std::string::npos);
  EXPECT_TRUE(inbound().empty()) << "the forwarded fax is tidied away";
  EXPECT_TRUE(fs::exists(dir_ / "incoming/ff0001ttyS0.02")) << "the server keeps its pages";
  EXPECT_NE(output().find("meridox runs in " + setup_ + " as nobody"), std::string::npos)
      << output();
}

// The refused run comes first, then the same setup with --allow-root, so the option alone makes
// the difference.
TEST_F(ReceiveHook, ASetupOfRootsRunsMeridoxAsRootOnlyWithTheOption) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    ASSERT_EQ(::chown(setup_.c_str(), 0, 0), 0);
    // A record from an earlier round must not pass for this one's. Removing a file that is not
    // there is no error.
    fs::remove(dir_ / "record/seen");
    FaxProgram program(
        hook(allowed ? std::vector<std::string>{"--allow-root"} : std::vector<std::string>{}));
    const std::optional<test::Ending> ending = program.waitForEnd(kTimeout);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitStatus, allowed ? 0 : 1) << output();
    // After a refusal the record reads "<missing>", which does not begin with "uid 0", so both
    // sides are false. This also shows that meridox was not started at all.
    EXPECT_EQ(record("seen").rfind("uid 0\n", 0) == 0, allowed);
    if (!allowed) {
      EXPECT_NE(output().find("is root's, and meridox does not run as root"), std::string::npos)
          << output();
      EXPECT_TRUE(inbound().empty());
    }
  }
}

// Shows that the lock hangs on the descriptor which meridox inherits, and not on the life of the
// hook's process.
TEST_F(ReceiveHook, TheTurnStaysWithMeridoxWhenTheHookIsKilled) {
  how("wait");
  FaxProgram program(hook());
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dir_ / "record/started"); }, kTimeout)) << output();
  EXPECT_FALSE(turnIsFree());
  ::kill(program.pid(), SIGKILL);
  // The hook must be gone before the next look at the lock, or its own descriptor could be what
  // still holds it.
  ASSERT_TRUE(program.waitForEnd(kTimeout));
  EXPECT_FALSE(turnIsFree()) << "meridox still runs, and holds the turn";
  test::writeFile(dir_ / "record/go", "");
  EXPECT_TRUE(waitUntil([&] { return turnIsFree(); }, kTimeout)) << "it goes with meridox";
}

TEST_F(ReceiveHook, SigtermToTheHookGoesToMeridoxAloneWhichEndsAfterItsRecord) {
  how("term");
  FaxProgram program(hook());
  // Both marks are needed, as each process writes its own after setting its trap. A signal that
  // reached the job before its trap would end it without a record, and the check for "<missing>"
  // below would pass for the wrong reason.
  ASSERT_TRUE(waitUntil(
      [&] { return fs::exists(dir_ / "record/started") && fs::exists(dir_ / "record/job-ready"); },
      kTimeout))
      << output();
  ::kill(program.pid(), SIGTERM);
  const std::optional<test::Ending> ending = program.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 0) << output();
  EXPECT_EQ(record("meridox-signalled"), "TERM\n");
  EXPECT_EQ(record("job-signalled"), "<missing>") << "the job is meridox's to end";
  EXPECT_NE(output().find("meridox was ended by signal 15 once its fax was done"),
            std::string::npos)
      << output();
  EXPECT_TRUE(inbound().empty()) << "its fax is tidied away as for 2 or 3";
}

}  // namespace
}  // namespace meridox::e2e
