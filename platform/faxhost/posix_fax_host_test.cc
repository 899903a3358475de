/*
 * Exercises the FaxHost that hostFaxHost() returns against the real kernel: files, links, locks,
 * signals, child programs and loopback sockets. A typical test lays out files in its own temporary
 * directory with plain system calls, makes the host call, and then checks the result by a separate
 * route such as lstat, a second process or /proc. Steps that change the user, signal handling or
 * signal mask run in a forked child, so the test process stays as it was; the child's exit code
 * tells which step failed, 0 being success. Tests that need files owned by someone else sit in a
 * derived fixture that skips unless run as root. Where waiting matters, the steady clock gives a
 * lower or upper bound instead of an exact time.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/fax_host.h"
#include "testing/loopback_listener.h"
#include "testing/test_support.h"

namespace meridox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Used as user and group id alike when files are given away, and as the user that becomeUser turns
// into.
constexpr uid_t kNobody = 65534;

// Members are public because the case tables of the derived fixture hold lambdas that reach path,
// giveAway and host through a reference to the test.
class PosixFaxHostTest : public ::testing::Test {
 public:
  // The join follows std::filesystem: a relative name lands below the temporary directory, while
  // an absolute one would replace it.
  std::string path(const std::string& name) const { return dir_ / name; }
  // Truncates a file that is already there. The stream is a temporary, so it is flushed and closed
  // before the function returns and the bytes can be read at once by path.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as the empty string, so a test that must tell missing from
  // empty has to check existence as well.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Uses lstat, so a symbolic link is described itself and not what it leads to. The tests rely on
  // this to tell a hard link or a copy from a link.
  static struct stat facts(const std::string& file) {
    // Zeroed first because the result of lstat is not checked: a path with nothing at it then has
    // mode 0 and fails a test such as S_ISREG.
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return st;
  }
  // Throws instead of returning null, which lets callers dereference the result directly. Tests
  // that expect null call host.openFile themselves.
  std::unique_ptr<FaxHost::OpenFile> open(const std::string& name) {
    std::unique_ptr<FaxHost::OpenFile> file = host.openFile(path(name));
    if (!file) throw std::runtime_error("no file " + name);
    return file;
  }
  // Whether another process gets a write lock on `file` now.
  static bool othersLock(const std::string& file) {
    // The child must open the file itself. A descriptor inherited over fork shares the open file
    // description, and a lock held through that description would not conflict with it.
    return test::runInChild([&] {
             const int fd = ::open(file.c_str(), O_RDWR);
             // Zeroed fields mean the whole file: start 0 from the beginning and length 0, which
             // reaches to the end however far it grows. Open file description locks also require
             // l_pid to be 0.
             struct flock lock {};
             lock.l_type = F_WRLCK;
             // F_OFD_SETLK does not wait, so a held lock shows up as an immediate failure. A file
             // that cannot be opened also counts as not lockable. The lock taken here goes when
             // the child exits.
             return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : 1;
           }) == 0;
  }
  // Whether `pid` still runs (a zombie does not).
  static bool alive(pid_t pid) {
    // The line starts with the pid, the name in parentheses and a one-letter state, so the third
    // word is the state as long as the name has no space. A process that is gone has no such file,
    // the reads fail and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string word, name, state;
    return stat >> word >> name >> state && state != "Z";
  }

  // A process of its own that holds the lock `take` took (true when it has
  // one: what it holds it keeps, unreleased) until the object goes.
  class Holder {
   public:
    // Returns only once the child has tried to take the lock and reported through the pipe, so a
    // test may start timing right after construction without racing the child.
    explicit Holder(const std::function<bool()>& take) {
      int ready[2];
      if (::pipe(ready) != 0) throw std::runtime_error("pipe");
      pid_ = ::fork();
      // The child never leaves this block. It ends by _exit or a signal, so it cannot run on into
      // the test body or the destructors of the parent's objects.
      if (pid_ == 0) {
        // take runs in the child alone. What it acquires belongs to that process, and the parent
        // learns nothing but the one letter.
        if (::write(ready[1], take() ? "y" : "n", 1) != 1) ::_exit(2);
        ::pause();
        ::_exit(0);
      }
      char said = 0;
      // Blocks until the letter comes. Anything but a full byte saying y counts as not held.
      held_ = ::read(ready[0], &said, 1) == 1 && said == 'y';
      ::close(ready[0]);
      ::close(ready[1]);
    }
    // A copy would signal and reap the same pid a second time.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    // SIGKILL cannot be caught, and the kernel closes the descriptors of the dead process, which
    // frees its lock. The wait reaps it, so no zombie stays behind.
    ~Holder() {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // Tests check this before they rely on the lock, for a failed take leaves a process that holds
    // nothing.
    bool held() const { return held_; }

   private:
    pid_t pid_ = -1;
    bool held_ = false;
  };

  // A reference to an object this fixture does not own; its signal and user state belong to the
  // whole process, not to one test.
  FaxHost& host = hostFaxHost();
  test::TempDir dir_;
};

// A taken name is an ordinary answer, false, from all three ways to make one: writing new text,
// linking or copying, and moving. Both files must come out unchanged.
TEST_F(PosixFaxHostTest, NewNamesNeverReplaceAFile) {
  EXPECT_TRUE(host.publishNew(path("STATUS.RCV"), "first"));
  EXPECT_FALSE(host.publishNew(path("STATUS.RCV"), "second"));
  EXPECT_EQ(read("STATUS.RCV"), "first");
  write("fax.tif", "II*");
  // The opened file is a temporary that lives to the end of the whole expression, long enough for
  // the call that borrows it.
  EXPECT_FALSE(host.linkOrCopy(*open("fax.tif"), path("STATUS.RCV"), FaxHost::Place::kAnyFolder));
  EXPECT_FALSE(host.moveNew(path("fax.tif"), path("STATUS.RCV"), FaxHost::Place::kOwnFolder));
  EXPECT_EQ(read("STATUS.RCV"), "first");
  EXPECT_EQ(read("fax.tif"), "II*");
  // A link in the new name's place is taken too: nothing is written through it.
  fs::create_symlink(path("elsewhere"), path("LINKED.TIF"));
  EXPECT_FALSE(host.publishNew(path("LINKED.TIF"), "fax"));
  // Creating through the dangling link would have made this file. The count below is three for
  // that reason too: STATUS.RCV, fax.tif and the link LINKED.TIF.
  EXPECT_FALSE(fs::exists(path("elsewhere")));
  // Nothing of the temporary files stays beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 3);
}

// Publishing must work with no more than permission to create and enter, so it cannot depend on
// listing the directory or opening it for reading.
TEST_F(PosixFaxHostTest, PublishesIntoADirectoryItMayWriteButNotList) {
  fs::create_directory(path("in"));
  // Permission bits do not stop root, so the directory goes to an unprivileged owner and the child
  // below drops to that level before it publishes.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path("in").c_str(), kNobody, kNobody), 0);
  }
  // 0300 gives the owner write and search but no read: names can be made and reached, yet not
  // listed.
  fs::permissions(path("in"), static_cast<fs::perms>(0300));
  EXPECT_EQ(test::runInChild([&] {
              // 90 marks a setup that failed, apart from 1 for a publish that was refused.
              if (!test::dropPrivileges()) return 90;
              return host.publishNew(path("in/0SPQ3ZK.TAR"), "pages") ? 0 : 1;
            }),
            0);
  // Read permission comes back so that the directory can be listed again, which removing it with
  // its contents needs.
  fs::permissions(path("in"), static_cast<fs::perms>(0700));
  EXPECT_EQ(read("in/0SPQ3ZK.TAR"), "pages");
}

TEST_F(PosixFaxHostTest, AFaxGetsItsNewNameAsAHardLinkAndMovesWhole) {
  write("fax.tif", "II* the fax");
  ASSERT_TRUE(host.linkOrCopy(*open("fax.tif"), path("0SPQ3ZK.TIF"), FaxHost::Place::kAnyFolder));
  // Equal inode numbers within one file system show two names of one file, not a copy.
  EXPECT_EQ(facts(path("fax.tif")).st_ino, facts(path("0SPQ3ZK.TIF")).st_ino);
  // Called twice on purpose: a directory of ours that already stands is accepted, not reported as
  // an error.
  host.makeDirectory(path("FAILED"));
  host.makeDirectory(path("FAILED"));
  // 022 covers the write bits of group and others, so for example 0755 passes and 0775 does not.
  EXPECT_EQ(facts(path("FAILED")).st_mode & 022, 0u) << "no one else may write it";
  ASSERT_TRUE(
      host.moveNew(path("0SPQ3ZK.TIF"), path("FAILED/0SPQ3ZK.TIF"), FaxHost::Place::kOwnFolder));
  EXPECT_EQ(read("FAILED/0SPQ3ZK.TIF"), "II* the fax");
  EXPECT_EQ(host.kindOf(path("0SPQ3ZK.TIF")), FaxHost::Kind::kMissing);
  EXPECT_EQ(host.kindOf(path("FAILED")), FaxHost::Kind::kDirectory);
  EXPECT_EQ(host.kindOf(path("fax.tif")), FaxHost::Kind::kFile);
  // The first call removes the file and says so; the second finds nothing and answers false
  // without throwing. Reading a missing file, in contrast, throws.
  EXPECT_TRUE(host.removeFile(path("fax.tif")));
  EXPECT_FALSE(host.removeFile(path("fax.tif")));
  EXPECT_THROW(host.readFile(path("fax.tif")), std::system_error);
}

// A hard link and a rename both fail between file systems, so linkOrCopy and moveNew have to copy
// the bytes here, and the move must then remove its source.
TEST_F(PosixFaxHostTest, AcrossFileSystemsTheNewNameIsACopy) {
  // A writable array, because mkdtemp puts the chosen name in place of the X characters.
  char name[] = "/dev/shm/meridox-fax-host-XXXXXX";
  if (::mkdtemp(name) == nullptr) GTEST_SKIP() << "no /dev/shm here";
  const std::string other = name;
  // With one device number for both, a link would succeed and the copying would go untested, so
  // the test skips after clearing up.
  if (facts(dir_.path()).st_dev == facts(other).st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system here";
  }
  write("fax.tif", "II* the fax");
  EXPECT_TRUE(
      host.linkOrCopy(*open("fax.tif"), other + "/0SPQ3ZK.TIF", FaxHost::Place::kAnyFolder));
  EXPECT_NE(facts(path("fax.tif")).st_ino, facts(other + "/0SPQ3ZK.TIF").st_ino);
  EXPECT_TRUE(host.moveNew(other + "/0SPQ3ZK.TIF", path("moved.tif"), FaxHost::Place::kOwnFolder));
  EXPECT_EQ(read("moved.tif"), "II* the fax");
  EXPECT_EQ(host.kindOf(other + "/0SPQ3ZK.TIF"), FaxHost::Kind::kMissing);
  // Now both names are on one file system and the target is taken by the file just moved, so the
  // answer is false again.
  EXPECT_FALSE(host.moveNew(path("fax.tif"), path("moved.tif"), FaxHost::Place::kOwnFolder));
  // This directory lies outside the fixture's temporary one and has to be removed by hand.
  fs::remove_all(other);
}

TEST_F(PosixFaxHostTest, TellsWhatStandsAtAPathWithAndWithoutItsLink) {
  write("fax.tif", "II*");
  // Set by chmod, which the umask does not affect, so the exact mode can be compared below.
  fs::permissions(path("fax.tif"), static_cast<fs::perms>(0640));
  fs::create_directory(path("in"));
  fs::create_symlink(path("fax.tif"), path("link.tif"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool follow;
    FaxHost::Kind kind;
  };
  // follow matters for link.tif alone: false reports the link, true the file behind it. The last
  // case has a plain file where a directory should be, which the system reports as a different
  // error than a missing name, yet it counts as missing too.
  const Case cases[] = {
      {"fax.tif", false, FaxHost::Kind::kFile},     {"in", false, FaxHost::Kind::kDirectory},
      {"link.tif", false, FaxHost::Kind::kLink},    {"link.tif", true, FaxHost::Kind::kFile},
      {"fifo", true, FaxHost::Kind::kOther},        {"none", true, FaxHost::Kind::kMissing},
      {"fax.tif/x", true, FaxHost::Kind::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FaxHost::Facts got = host.factsOf(path(c.name), c.follow);
    EXPECT_EQ(got.kind, c.kind);
    // With nothing at the path there is no owner to compare.
    if (c.kind != FaxHost::Kind::kMissing) {
      EXPECT_EQ(got.owner, ::geteuid());
    }
  }
  // Just the permission bits: 0640, without the file type that st_mode carries beside them.
  EXPECT_EQ(host.factsOf(path("fax.tif"), false).mode, 0640u);
  EXPECT_EQ(host.userId(), ::geteuid());
}

// Opening a FIFO for reading normally blocks until someone opens it for writing. No writer ever
// comes here, so a blocking open would hang the test instead of failing it.
TEST_F(PosixFaxHostTest, OpensOnlyAPlainFileAndNeverWaitsForAWriter) {
  write("fax.tif", "II* the fax");
  fs::create_directory(path("in"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const auto began = Clock::now();
  EXPECT_EQ(host.openFile(path("fifo")), nullptr);
  // The 2 seconds are a generous ceiling for a call that should return at once.
  EXPECT_LT(Clock::now() - began, 2s);
  EXPECT_EQ(host.openFile(path("in")), nullptr);
  EXPECT_EQ(host.openFile(path("none")), nullptr);
  std::unique_ptr<FaxHost::OpenFile> fax = open("fax.tif");
  EXPECT_EQ(host.readAll(*fax), "II* the fax");
  // A read that moved a shared file position would give an empty string the second time.
  EXPECT_EQ(host.readAll(*fax), "II* the fax") << "each read from its start";
}

TEST_F(PosixFaxHostTest, PlacesWhatALinkNamesFromWhereverItIsRead) {
  fs::create_directories(path("store"));
  fs::create_directories(path("recvq"));
  fs::create_directories(path("in"));
  write("store/real.tif", "II* the fax");
  // Relative to its own directory, as HylaFAX's spool may hold one.
  fs::create_symlink("../store/real.tif", path("recvq/fax00042.tif"));
  fs::create_symlink("../store/gone.tif", path("recvq/fax00043.tif"));
  const fs::path before = fs::current_path();
  // From the root directory, resolving the link's text against the current directory would look
  // for /store/real.tif. Only resolution from recvq, where the link lies, finds the file.
  fs::current_path("/");
  std::unique_ptr<FaxHost::OpenFile> fax = host.openFile(path("recvq/fax00042.tif"));
  EXPECT_EQ(host.openFile(path("recvq/fax00043.tif")), nullptr) << "a dangling link is no fax";
  ASSERT_NE(fax, nullptr);
  ASSERT_TRUE(host.linkOrCopy(*fax, path("in/0SPQ3ZK.TIF"), FaxHost::Place::kAnyFolder));
  // The current directory is shared by the whole process, so it goes back before later tests run.
  fs::current_path(before);
  // facts does not follow links, so this would fail if the new name were a hard link to the
  // symbolic link itself.
  EXPECT_TRUE(S_ISREG(facts(path("in/0SPQ3ZK.TIF")).st_mode)) << "the file, not the link";
  EXPECT_EQ(facts(path("in/0SPQ3ZK.TIF")).st_ino, facts(path("store/real.tif")).st_ino);
  EXPECT_EQ(read("in/0SPQ3ZK.TIF"), "II* the fax");
  // What the open file is stays, whatever the link names later.
  fs::remove(path("recvq/fax00042.tif"));
  // From here the path leads nowhere. linkOrCopy still succeeds because it works from the open
  // file and not from the name it was opened by.
  fs::create_symlink("../store/gone.tif", path("recvq/fax00042.tif"));
  ASSERT_TRUE(host.linkOrCopy(*fax, path("in/0SPQ3ZL.TIF"), FaxHost::Place::kAnyFolder));
  EXPECT_EQ(read("in/0SPQ3ZL.TIF"), "II* the fax");
}

// The link here is a directory on the way to the new name, not the name itself. kOwnFolder refuses
// to go through it with an exception, while kAnyFolder follows it.
TEST_F(PosixFaxHostTest, IntoAFolderOfOursANewNameGoesOnlyWhereNoLinkLeads) {
  fs::create_directories(path("elsewhere"));
  fs::create_directories(path("in/FAILED"));
  // UNSENT looks like a subfolder of FAILED, but what is written below it would land in elsewhere.
  fs::create_directory_symlink(path("elsewhere"), path("in/FAILED/UNSENT"));
  write("in/0SPQ3ZK.TIF", "II* the fax");
  const std::string linked = path("in/FAILED/UNSENT/0SPQ3ZK.TIF");
  EXPECT_THROW(host.publishNew(linked, "text", FaxHost::Place::kOwnFolder), std::system_error);
  EXPECT_THROW(host.moveNew(path("in/0SPQ3ZK.TIF"), linked, FaxHost::Place::kOwnFolder),
               std::system_error);
  EXPECT_THROW(host.linkOrCopy(*open("in/0SPQ3ZK.TIF"), linked, FaxHost::Place::kOwnFolder),
               std::system_error);
  // The three refusals must come before anything is created, temporary files included.
  EXPECT_TRUE(fs::is_empty(path("elsewhere")));
  // An inbound directory reached through a link is one that the setup names.
  EXPECT_TRUE(host.publishNew(linked, "text", FaxHost::Place::kAnyFolder));
  EXPECT_TRUE(host.moveNew(path("in/0SPQ3ZK.TIF"), path("in/FAILED/UNSENT/0SPQ3ZL.TIF"),
                           FaxHost::Place::kAnyFolder));
  // Read by its real location, which shows that the kAnyFolder move did pass through the link.
  EXPECT_EQ(read("elsewhere/0SPQ3ZL.TIF"), "II* the fax");
}

TEST_F(PosixFaxHostTest, FilesGoInAndOutAPieceAtATime) {
  std::string big(300000, '\0');
  // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each block. Offset 0 holds 0,
  // while offset 256 holds 1793, which is 1 in its low byte, so bytes read 256 places off would
  // differ.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 256);
  int pieces = 0;
  ASSERT_TRUE(host.publishMade(path("made"), FaxHost::Place::kOwnFolder,
                               [&](const FaxHost::ByteSink& sink) {
                                 // The offsets are 0, 100000 and 200000, hence the three pieces
                                 // expected below. The sink is called several times for one file
                                 // and must append.
                                 for (std::size_t at = 0; at < big.size(); at += 100000) {
                                   sink(std::string_view(big).substr(at, 100000));
                                   ++pieces;
                                 }
                               }));
  EXPECT_EQ(pieces, 3);
  EXPECT_EQ(read("made"), big);
  std::unique_ptr<FaxHost::OpenFile> made = open("made");
  EXPECT_EQ(host.sizeOf(*made), big.size());
  EXPECT_EQ(host.readAt(*made, 1000, 5), big.substr(1000, 5));
  // Starts at 299998 and asks for 10 bytes, but two are left and two come back. A short read at
  // the end is no error here, and a start beyond the end gives an empty string.
  EXPECT_EQ(host.readAt(*made, big.size() - 2, 10), big.substr(big.size() - 2));
  EXPECT_EQ(host.readAt(*made, big.size() + 5, 10), "");
  std::string copied;
  std::size_t largest = 0;
  // Offset 7 and length 299993 reach exactly to the end, from a start that is no multiple of a
  // block size.
  host.copyOut(*made, 7, big.size() - 7, [&](std::string_view piece) {
    copied += piece;
    largest = std::max(largest, piece.size());
  });
  EXPECT_EQ(copied, big.substr(7));
  EXPECT_LE(largest, 65536u) << "never the whole file at once";
  // Unlike readAt, copyOut treats a short file as an error: bytes 10 to 300010 are asked for and
  // the file ends at 300000.
  EXPECT_THROW(host.copyOut(*made, 10, big.size(), [](std::string_view) {}), std::system_error)
      << "a file that ends before the bytes asked for";
  // A producer that fails leaves no name and nothing beside it.
  EXPECT_THROW(host.publishMade(path("broken"), FaxHost::Place::kAnyFolder,
                                [](const FaxHost::ByteSink& sink) {
                                  // Some bytes go in before the failure, so there is already
                                  // something written that has to be cleaned away. The one entry
                                  // counted below is the finished file made.
                                  sink("half");
                                  throw std::system_error(EIO, std::generic_category(), "read");
                                }),
               std::system_error);
  EXPECT_FALSE(fs::exists(path("broken")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(PosixFaxHostTest, TheLockFileKeepsItsTextOnTheDisk) {
  std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"), 1s);
  ASSERT_NE(lock, nullptr);
  // A lock file that was just created has no text.
  EXPECT_EQ(host.lockText(*lock), "");
  host.setLockText(*lock, "0S44WE8.TIF\nmore\n");
  // The first text has 17 bytes and this one 12. Overwriting without cutting the file would leave
  // the last 5, the line more, behind.
  host.setLockText(*lock, "0S44WE9.TIF\n");
  EXPECT_EQ(host.lockText(*lock), "0S44WE9.TIF\n");
  EXPECT_EQ(read("RECEIVE.LCK"), "0S44WE9.TIF\n") << "nothing of the longer text stays";
  // The read above opened and closed the lock file in this very process. A traditional fcntl
  // record lock would be lost at that close, so this also shows that the lock is not of that kind.
  EXPECT_FALSE(othersLock(path("RECEIVE.LCK"))) << "writing it keeps the lock";
}

TEST_F(PosixFaxHostTest, AFaxsLockGoesWithItUnderEachOfItsNames) {
  write("0SPQ3ZK.TIF", "II* the fax");
  std::unique_ptr<FaxHost::OpenFile> fax = open("0SPQ3ZK.TIF");
  // names asks whether the path leads, at this moment, to the very file that is open. It follows
  // the file through the rename and is not misled by a new file under the old name.
  EXPECT_TRUE(host.names(path("0SPQ3ZK.TIF"), *fax));
  ASSERT_TRUE(
      host.moveNew(path("0SPQ3ZK.TIF"), path("SENDING-0SPQ3ZK.TIF"), FaxHost::Place::kAnyFolder));
  EXPECT_FALSE(host.names(path("0SPQ3ZK.TIF"), *fax));
  EXPECT_TRUE(host.names(path("SENDING-0SPQ3ZK.TIF"), *fax));
  write("0SPQ3ZK.TIF", "another");
  EXPECT_FALSE(host.names(path("0SPQ3ZK.TIF"), *fax)) << "a file of the same name is another";
  // A bound of 0ms asks for the lock once without waiting.
  std::unique_ptr<Lock> lock = host.lockOpenFile(*fax, 0ms);
  ASSERT_NE(lock, nullptr);
  // Another process that opened it by its new name cannot have it.
  EXPECT_EQ(test::runInChild([&] {
              // Opened afresh in the child, so it has an open file description of its own and
              // really competes for the lock.
              std::unique_ptr<FaxHost::OpenFile> same = host.openFile(path("SENDING-0SPQ3ZK.TIF"));
              const auto began = Clock::now();
              if (host.lockOpenFile(*same, 300ms) != nullptr) return 1;
              // 250ms instead of the full 300 leaves room for timer inaccuracy, but still tells a
              // real wait from an immediate refusal.
              return Clock::now() - began >= 250ms ? 0 : 2;
            }),
            0);
  // Dropping the Lock frees the file although fax itself is still open in this process.
  lock.reset();
  EXPECT_EQ(test::runInChild([&] {
              std::unique_ptr<FaxHost::OpenFile> same = host.openFile(path("SENDING-0SPQ3ZK.TIF"));
              return host.lockOpenFile(*same, 300ms) != nullptr ? 0 : 1;
            }),
            0);
  // One we may only read is one we cannot lock: nor can anyone who may only read it.
  fs::permissions(path("0SPQ3ZK.TIF"), static_cast<fs::perms>(0444));
  // Root may open the file for writing whatever its mode, so the refusal can be seen only as an
  // ordinary user.
  if (::geteuid() != 0) {
    EXPECT_THROW(host.lockOpenFile(*open("0SPQ3ZK.TIF"), 0ms), std::system_error);
  }
}

TEST_F(PosixFaxHostTest, AHeldTerminationEndsNothingButAWaitForTheLock) {
  // release() drops the pointer without destroying the Lock. Otherwise it would be let go when the
  // lambda returns, before the holder has served its purpose.
  const Holder holder([&] { return host.lockFile(path("RECEIVE.LCK"), 1s).release() != nullptr; });
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(test::runInChild([&] {
              // From here termination signals are recorded instead of ending the process, which is
              // why this happens in a child.
              host.holdTerminations();
              if (host.heldTermination() != 0) return 1;
              ::raise(SIGTERM);
              ::raise(SIGHUP);
              // SIGTERM came first and SIGHUP does not replace it.
              if (host.heldTermination() != SIGTERM) return 2;  // the first is kept
              // A reader that has gone does not end us either.
              int closed[2];
              if (::pipe(closed) != 0) return 90;
              ::close(closed[0]);
              // By default SIGPIPE would kill the process at this write. Reaching the errno check
              // at all shows that it no longer does.
              if (::write(closed[1], "x", 1) != -1 || errno != EPIPE) return 3;
              const auto began = Clock::now();
              // The signal is already on record, so a wait of up to 20 seconds must give up at
              // once and return null.
              if (host.lockFile(path("RECEIVE.LCK"), 20s) != nullptr) return 4;
              if (Clock::now() - began > 2s) return 5;
              return 0;
            }),
            0);
  // A termination that comes during the wait ends it just as soon.
  EXPECT_EQ(test::runInChild([&] {
              host.holdTerminations();
              // Signals the process from a second thread while the main one waits for the lock.
              std::thread later([] {
                std::this_thread::sleep_for(300ms);
                ::kill(::getpid(), SIGINT);
              });
              const auto began = Clock::now();
              const bool got = host.lockFile(path("RECEIVE.LCK"), 20s) != nullptr;
              const auto waited = Clock::now() - began;
              // Joined before any return, because destroying a thread that is still joinable ends
              // the process.
              later.join();
              if (got) return 1;
              // The lower bound shows that the wait had really begun and was cut off by the signal
              // at about 300ms; the upper one that it did not run on toward 20 seconds.
              if (waited < 250ms || waited > 2s) return 2;
              return host.heldTermination() == SIGINT ? 0 : 3;
            }),
            0);
  // While a program runs, termination signals are its own, as ever.
  EXPECT_EQ(test::runInChild([&] {
              host.holdTerminations();
              ProgramStart start;
              // $PPID is the child that called runProgram. The shell signals it and then turns
              // into sleep, so the signal that is passed back ends the program directly.
              start.argv = {"/bin/sh", "-c", "kill -TERM $PPID; exec sleep 30"};
              const ProgramEnd end = host.runProgram(start);
              if (end.signal != SIGTERM) return 1;
              // A signal passed on to the program is not recorded as held as well.
              return host.heldTermination() == 0 ? 0 : 2;
            }),
            0);
}

// Root gives a file to the unprivileged user to make it another's.
class ForeignFilesTest : public PosixFaxHostTest {
 public:
  // A skip in SetUp keeps the test body from running at all.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  }
  // lchown changes a link itself and not its target. A failed ASSERT leaves this helper only; the
  // calling test goes on, marked as failed.
  void giveAway(const std::string& name) const {
    ASSERT_EQ(::lchown(path(name).c_str(), kNobody, kNobody), 0) << name;
  }
};

// The first two cases spoil the fax and leave the folder sound, the last two the reverse. In all
// four a kOwnFolder move has to throw and leave the fax where it was.
TEST_F(ForeignFilesTest, MovesAndMakesOnlyWhatIsOurOwnAndNoLink) {
  struct Case {
    const char* what;
    std::function<void(ForeignFilesTest&)> lay;
    // True where the folder is what is wrong, since makeDirectory then has to refuse what already
    // stands there.
    bool makeFails;
  };
  const Case cases[] = {
      {"another's fax",
       [](ForeignFilesTest& t) {
         t.host.makeDirectory(t.path("FAILED"));
         t.giveAway("fax.tif");
       },
       false},
      {"a link for the fax",
       [](ForeignFilesTest& t) {
         t.host.makeDirectory(t.path("FAILED"));
         fs::rename(t.path("fax.tif"), t.path("real.tif"));
         fs::create_symlink(t.path("real.tif"), t.path("fax.tif"));
       },
       false},
      {"another's folder",
       [](ForeignFilesTest& t) {
         fs::create_directory(t.path("FAILED"));
         t.giveAway("FAILED");
       },
       true},
      {"a link for the folder",
       [](ForeignFilesTest& t) {
         fs::create_directory(t.path("elsewhere"));
         fs::create_directory_symlink(t.path("elsewhere"), t.path("FAILED"));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case laid. remove_all deletes a link without touching its target
    // and accepts a name that is not there.
    fs::remove_all(path("FAILED"));
    fs::remove_all(path("elsewhere"));
    fs::remove_all(path("real.tif"));
    fs::remove_all(path("fax.tif"));
    write("fax.tif", "II* the fax");
    c.lay(*this);
    if (c.makeFails) {
      EXPECT_THROW(host.makeDirectory(path("FAILED")), std::system_error);
    }
    EXPECT_THROW(host.moveNew(path("fax.tif"), path("FAILED/fax.tif"), FaxHost::Place::kOwnFolder),
                 std::system_error);
    // is_symlink covers the case where the fax is a link; in the others the plain file must still
    // be there.
    EXPECT_TRUE(fs::is_symlink(path("fax.tif")) || fs::is_regular_file(path("fax.tif")));
    EXPECT_FALSE(fs::exists(path("elsewhere/fax.tif")));
    EXPECT_FALSE(fs::exists(path("FAILED/fax.tif")));
  }
}

TEST_F(ForeignFilesTest, AnothersFileGetsOurCopyAndStaysReadableOnceWeAreAnother) {
  write("fax.tif", "II* the fax");
  giveAway("fax.tif");
  // Readable by its new owner alone; the test can still open it because root passes over the mode.
  fs::permissions(path("fax.tif"), static_cast<fs::perms>(0600));
  // The link it could have would be another's file among ours.
  ASSERT_TRUE(host.linkOrCopy(*open("fax.tif"), path("0SPQ3ZK.TIF"), FaxHost::Place::kAnyFolder));
  EXPECT_NE(facts(path("fax.tif")).st_ino, facts(path("0SPQ3ZK.TIF")).st_ino);
  // The copy belongs to root, the user this test runs as, and not to the owner of the source.
  EXPECT_EQ(facts(path("0SPQ3ZK.TIF")).st_uid, 0u);
  // Opened as root, read as nobody, who may not open it.
  write("root.g3", "page");
  fs::permissions(path("root.g3"), static_cast<fs::perms>(0600));
  // Opened before the fork, so the child inherits the open descriptor.
  std::unique_ptr<FaxHost::OpenFile> page = open("root.g3");
  EXPECT_EQ(test::runInChild([&] {
              host.becomeUser(kNobody);
              // This open has to fail, or the read below would prove nothing. File permission is
              // checked at opening, so the descriptor from before goes on working after the change
              // of user.
              if (::open(path("root.g3").c_str(), O_RDONLY) >= 0) return 1;
              return host.readAll(*page) == "page" ? 0 : 2;
            }),
            0);
}

TEST_F(ForeignFilesTest, ALinkToAnothersFileGetsACopyOfOurOwn) {
  fs::create_directories(path("store"));
  fs::create_directories(path("recvq"));
  write("store/real.tif", "II* the fax");
  giveAway("store/real.tif");
  fs::create_symlink("../store/real.tif", path("recvq/fax00042.tif"));
  std::unique_ptr<FaxHost::OpenFile> fax = open("recvq/fax00042.tif");
  ASSERT_TRUE(host.linkOrCopy(*fax, path("0SPQ3ZK.TIF"), FaxHost::Place::kAnyFolder));
  EXPECT_TRUE(S_ISREG(facts(path("0SPQ3ZK.TIF")).st_mode));
  // Neither a hard link to the link nor one to the file behind it: the new name is a separate
  // file.
  EXPECT_NE(facts(path("0SPQ3ZK.TIF")).st_ino, facts(path("store/real.tif")).st_ino);
  EXPECT_EQ(facts(path("0SPQ3ZK.TIF")).st_uid, ::geteuid());
  EXPECT_EQ(read("0SPQ3ZK.TIF"), "II* the fax");
}

TEST_F(ForeignFilesTest, InAnothersDirectoryWeMayWriteOnlyTheInboundSideRenames) {
  fs::create_directories(path("in/FAILED"));
  write("in/0SPQ3ZK.TIF", "II* the fax");
  // The two directories change hands but the fax in them stays root's, so it is the owner of the
  // folder that decides the outcome.
  giveAway("in");
  giveAway("in/FAILED");
  // Mode 0777 rules out missing permission as the reason for the refusal below.
  fs::permissions(path("in"), static_cast<fs::perms>(0777));
  fs::permissions(path("in/FAILED"), static_cast<fs::perms>(0777));
  EXPECT_THROW(host.moveNew(path("in/0SPQ3ZK.TIF"), path("in/FAILED/0SPQ3ZK.TIF"),
                            FaxHost::Place::kOwnFolder),
               std::system_error)
      << "a folder of another's is no place to set a fax aside";
  // The same fax in the same foreign directory moves without complaint, since kAnyFolder does not
  // ask who owns the folder.
  EXPECT_TRUE(host.moveNew(path("in/0SPQ3ZK.TIF"), path("in/SENDING-0SPQ3ZK.TIF"),
                           FaxHost::Place::kAnyFolder));
  EXPECT_EQ(read("in/SENDING-0SPQ3ZK.TIF"), "II* the fax");
}

TEST_F(ForeignFilesTest, BecomingAUserTakesItsGroupsAndLeavesNoWayBack) {
  const passwd* nobody = ::getpwuid(kNobody);
  ASSERT_NE(nobody, nullptr);
  // A group that lists nobody, in a /etc/group of this test's own: in a
  // mount namespace of its own, so the machine's stays as it is.
  const std::string groups = path("group");
  {
    // The inner block closes both streams, so the whole group file is on disk before the child
    // mounts it.
    std::ifstream machine("/etc/group");
    std::ofstream own(groups);
    own << machine.rdbuf() << "meridox-test:x:64999:" << nobody->pw_name << "\n";
  }
  const int code = test::runInChild([&] {
    // The private remount has to come between the other two calls: with shared propagation the
    // bind mount would show up in the machine's own namespace as well. 90 tells the test to skip
    // where any of this is not permitted.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(groups.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
      return 90;
    }
    host.becomeUser(kNobody);
    // Real, effective and saved ids are all compared. A saved id left at 0 would let the process
    // take root back.
    uid_t r, e, s;
    gid_t gr, ge, gs;
    if (::getresuid(&r, &e, &s) != 0 || r != kNobody || e != kNobody || s != kNobody) {
      return 1;
    }
    if (::getresgid(&gr, &ge, &gs) != 0 || gr != nobody->pw_gid || ge != gr || gs != gr) {
      return 2;
    }
    gid_t list[64];
    const int n = ::getgroups(64, list);
    // 64999 can come only from the group file made above, so finding it shows that the user's own
    // groups were loaded. Group 0 must be absent, or root's group rights would have stayed.
    if (n < 1 || std::find(list, list + n, 64999) == list + n ||
        std::find(list, list + n, 0) != list + n) {
      return 3;
    }
    // Both calls have to fail; one success would be a way back to root.
    if (::setuid(0) == 0 || ::seteuid(0) == 0) return 4;
    // The environment has to match the new user too, for programs started later find the home
    // directory and name there.
    if (std::string(::getenv("HOME")) != nobody->pw_dir ||
        std::string(::getenv("USER")) != nobody->pw_name ||
        std::string(::getenv("LOGNAME")) != nobody->pw_name) {
      return 5;
    }
    return host.userName(kNobody) == nobody->pw_name ? 0 : 6;
  });
  if (code == 90) GTEST_SKIP() << "no mount namespace of its own here for a /etc/group";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::runInChild([&] {
              try {
                host.becomeUser(64321);
              } catch (const std::system_error&) {
                // Still root after the exception, so the unknown user was noticed before any id
                // had changed.
                return ::geteuid() == 0 ? 0 : 1;
              }
              return 2;
            }),
            0)
      << "a user the database does not know is refused, and we stay who we were";
  // A user without an entry in the database is named by the number in digits.
  EXPECT_EQ(host.userName(64321), "64321");
}

// Two refusals: a lock file that belongs to another user, and a link in its place even though it
// leads nowhere yet.
TEST_F(ForeignFilesTest, TheLockFileMustBeOursAndNoLink) {
  write("RECEIVE.LCK", "");
  giveAway("RECEIVE.LCK");
  EXPECT_THROW(host.lockFile(path("RECEIVE.LCK"), 1s), std::system_error);
  fs::remove(path("RECEIVE.LCK"));
  fs::create_symlink(path("target"), path("RECEIVE.LCK"));
  EXPECT_THROW(host.lockFile(path("RECEIVE.LCK"), 1s), std::system_error);
  // Opening with O_CREAT follows a dangling link and creates its target unless told otherwise.
  EXPECT_FALSE(fs::exists(path("target"))) << "nothing is made where a link points";
}

TEST_F(PosixFaxHostTest, TheLockKeepsOthersOutUntilItGoes) {
  {
    std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"), 1s);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(othersLock(path("RECEIVE.LCK")));
    // Compared with 07777 so that set-id and sticky bits would be noticed as well; nobody but the
    // owner may open it.
    EXPECT_EQ(facts(path("RECEIVE.LCK")).st_mode & 07777, 0600u);
  }
  // The end of the block destroyed the Lock, and the file can be locked by another process right
  // away.
  EXPECT_TRUE(othersLock(path("RECEIVE.LCK")));
}

TEST_F(PosixFaxHostTest, NoOneWhoCanOnlyReadTheLockFileHoldsUpTheTurn) {
  // As an earlier version made it: open to every reader.
  write("RECEIVE.LCK", "");
  fs::permissions(path("RECEIVE.LCK"), static_cast<fs::perms>(0644));
  // flock accepts a descriptor opened just for reading, so anyone who can read the file could hold
  // such a lock. The host's lock must not wait for it.
  const Holder holder([&] {
    const int fd = ::open(path("RECEIVE.LCK").c_str(), O_RDONLY);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  });
  EXPECT_TRUE(holder.held());
  const auto began = Clock::now();
  std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"), 5s);
  EXPECT_NE(lock, nullptr);
  // Far below the 5 seconds allowed: the lock was had at once and not after some waiting.
  EXPECT_LT(Clock::now() - began, 1s);
  // The file was made as 0644 above, so lockFile tightens the mode of an existing file too.
  EXPECT_EQ(facts(path("RECEIVE.LCK")).st_mode & 07777, 0600u) << "readers are shut out";
  if (::geteuid() == 0) {
    EXPECT_EQ(test::runInChild([&] {
                return test::dropPrivileges() && ::open(path("RECEIVE.LCK").c_str(), O_RDONLY) < 0
                           ? 0
                           : 1;
              }),
              0);
  }
}

TEST_F(PosixFaxHostTest, TheWaitForTheLockEndsAtItsBoundOrWhenTheLockGoes) {
  struct Case {
    std::chrono::milliseconds heldFor;
    std::chrono::milliseconds wait;
    bool got;
  };
  // In the first case the bound of 300ms runs out while the lock is held, giving null. In the
  // second the holder goes after 300ms and the waiter gets it long before its 10 seconds are up.
  const Case cases[] = {{10s, 300ms, false}, {300ms, 10s, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait.count());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      // The lock lives until _exit, which runs no destructors; the kernel frees it when it closes
      // the descriptor.
      std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"), 1s);
      if (::write(ready[1], lock ? "y" : "n", 1) != 1) ::_exit(2);
      std::this_thread::sleep_for(c.heldFor);
      ::_exit(0);
    }
    char said = 0;
    // Reading the letter first makes sure that the lock is held before the clock starts.
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    const auto began = Clock::now();
    std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"), c.wait);
    const auto waited = Clock::now() - began;
    EXPECT_EQ(lock != nullptr, c.got);
    // The shorter of the two times is 300ms in both cases, so the wait has to last at least 250ms
    // and less than 2.3 seconds.
    EXPECT_GE(waited, std::min(c.heldFor, c.wait) - 50ms);
    EXPECT_LT(waited, std::min(c.heldFor, c.wait) + 2s);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
  }
}

TEST_F(PosixFaxHostTest, AProgramSharesTheLockAndKeepsItAfterWeLetGo) {
  // Two marker files keep the sides in step: the program creates started once it is running, and
  // ends after the test creates go.
  const std::string started = path("started");
  const std::string go = path("go");
  std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"), 1s);
  ASSERT_NE(lock, nullptr);
  ProgramStart start;
  // It tells what it holds beyond its standard streams, then waits for "go".
  start.argv = {"/bin/sh",
                "-c",
                "for fd in /proc/$$/fd/*; do n=${fd##*/}; [ $n -gt 2 ] && readlink $fd; done; "
                ": > \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.05; done",
                "sh",
                started,
                go};
  // Borrowed, not given: the Lock has to stay alive until the program has started, so it is let go
  // only after the marker has appeared.
  start.sharedLock = lock.get();
  // One of ours that no one marked to be closed on exec.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ProgramEnd end;
  // runProgram blocks until the program ends, hence the thread. It writes end, which is read only
  // after the join.
  std::thread run([&] { end = host.runProgram(start); });
  while (!fs::exists(started)) std::this_thread::sleep_for(10ms);
  lock.reset();
  // Our handle is gone but the program has a descriptor for the same open file description, and
  // the lock lasts as long as one such descriptor is open.
  EXPECT_FALSE(othersLock(path("RECEIVE.LCK"))) << "the program holds it";
  write("go", "");
  run.join();
  ::close(leaked);
  EXPECT_EQ(end.exitStatus, 0);
  // The one line is the lock file's path. The /dev/null opened above would have added another had
  // it been passed on.
  EXPECT_EQ(end.output, path("RECEIVE.LCK") + "\n") << "the lock, and nothing else of ours";
  EXPECT_TRUE(othersLock(path("RECEIVE.LCK")));
}

TEST_F(PosixFaxHostTest, RunsAProgramAndTellsHowItEnded) {
  struct Case {
    std::vector<std::string> argv;
    bool started;
    int exitStatus;
    int signal;
    std::string output;
  };
  // An exit status of -1 means that there was none: the program died by a signal or never started,
  // and in the latter case output holds the reason. The second case names sh without a path, so it
  // must be found through PATH.
  const Case cases[] = {
      {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, true, 3, 0, "out\nerr\n"},
      {{"sh", "-c", "kill -KILL $$"}, true, -1, SIGKILL, ""},
      {{"/bin/sh", "-c", "head -c 10000 /dev/zero | tr '\\0' x; echo END"},
       true,
       0,
       0,
       std::string(95, 'x') + "END\n"},
      // Each byte comes in a read of its own.
      {{"/bin/sh", "-c", "printf a; sleep 0.1; printf b; sleep 0.1; printf c"}, true, 0, 0, "abc"},
      {{path("no-such-program")}, false, -1, 0, "no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    ProgramStart start;
    start.argv = c.argv;
    // Only the last 99 bytes are kept. Of 10000 x characters and the 4 bytes of END with its line
    // feed, 95 x and END remain.
    start.keepBytes = 99;
    const ProgramEnd end = host.runProgram(start);
    EXPECT_EQ(end.started, c.started);
    EXPECT_EQ(end.exitStatus, c.exitStatus);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.output, c.output);
    EXPECT_FALSE(end.timedOut);
  }
}

TEST_F(PosixFaxHostTest, AProgramThatOutlastsItsBoundIsEndedWithItsGroup) {
  struct Case {
    const char* what;
    std::string script;
    int signal;
  };
  // Both scripts start a sleep and write down its pid, which shows later whether the whole group
  // was ended. Ignoring TERM carries over to the sleep as well, so in the second case nothing
  // short of SIGKILL ends either one.
  const Case cases[] = {
      {"it never returns", "sleep 30 & echo $! > \"$1\"; wait", SIGTERM},
      {"it stays for SIGTERM", "trap '' TERM; sleep 30 & echo $! > \"$1\"; wait; wait", SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramStart start;
    start.argv = {"/bin/sh", "-c", c.script, "sh", path("child")};
    start.timeLimit = 300ms;
    const auto began = Clock::now();
    const ProgramEnd end = host.runProgram(start);
    const auto took = Clock::now() - began;
    EXPECT_TRUE(end.timedOut);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_GE(took, 300ms);
    // The stubborn program is allowed 2 seconds more, as SIGKILL follows only after SIGTERM has
    // had its chance.
    EXPECT_LT(took, 300ms + (c.signal == SIGKILL ? 4s : 2s));
    const pid_t child = std::stoi(read("child"));
    // The sleep is a grandchild, so it cannot be waited for here. It is polled for up to 2
    // seconds, 100 times 20ms, and a zombie already counts as gone.
    for (int i = 0; i < 100 && alive(child); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive(child)) << "its child went with it";
  }
  // A bound that is not reached must leave no trace in the result.
  ProgramStart quick;
  quick.argv = {"/bin/sh", "-c", "echo done"};
  quick.timeLimit = 5s;
  const ProgramEnd end = host.runProgram(quick);
  EXPECT_FALSE(end.timedOut);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.output, "done\n");
}

// The sleep inherits the output pipe, so end of file would come only after 30 seconds. runProgram
// has to return once the program itself has ended, with a time limit or, for 0ms, without one.
TEST_F(PosixFaxHostTest, AChildThatKeepsTheOutputOpenDoesNotKeepUs) {
  for (const std::chrono::milliseconds limit : {0ms, 20000ms}) {
    SCOPED_TRACE(limit.count());
    ProgramStart start;
    start.argv = {"/bin/sh", "-c", "sleep 30 & echo $! > \"$1\"; echo done", "sh", path("child")};
    start.timeLimit = limit;
    const auto began = Clock::now();
    const ProgramEnd end = host.runProgram(start);
    EXPECT_LT(Clock::now() - began, 5s);
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(end.output, "done\n");
    EXPECT_FALSE(end.timedOut);
    ::kill(std::stoi(read("child")), SIGKILL);
  }
}

TEST_F(PosixFaxHostTest, OutputPassedOnToAReaderThatHasGoneIsStillKept) {
  // Closing the read end makes each write to the pipe fail with EPIPE, and raises SIGPIPE.
  int closed[2];
  ASSERT_EQ(::pipe(closed), 0);
  ::close(closed[0]);
  EXPECT_EQ(test::runInChild([&] {
              // Our standard output is a pipe that no one reads any more.
              if (::dup2(closed[1], STDOUT_FILENO) < 0) return 90;
              // Passing the output on has to fail here; neither the run nor the kept copy may
              // suffer from it.
              ProgramStart start;
              start.argv = {"/bin/sh", "-c", "echo kept"};
              start.passOutputOn = true;
              const ProgramEnd end = host.runProgram(start);
              return end.exitStatus == 0 && end.output == "kept\n" ? 0 : 1;
            }),
            0);
  ::close(closed[1]);
}

// The number of our one descriptor open on `file`, or -1.
int descriptorOf(const std::string& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // Taking an error code instead of throwing, an entry that cannot be read gives an empty path
    // and is passed over.
    if (fs::read_symlink(entry.path(), error).string() == file) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TEST_F(PosixFaxHostTest, AProgramHoldsOnlyItsStandardStreamsAndTheLockItIsHanded) {
  struct Case {
    const char* what;
    bool detached;
    std::optional<std::string> input;
    std::chrono::milliseconds timeLimit;
    bool shareLock;
  };
  // The cases vary the ways of starting a program: detached, with input, with a time limit, and
  // some of these together with the lock. Each could leave a descriptor of its own open in the
  // program.
  const Case cases[] = {
      {"with our streams", false, std::nullopt, 0ms, false},
      {"detached", true, std::nullopt, 0ms, false},
      {"given its input", false, "text", 0ms, false},
      {"in a group of its own", false, std::nullopt, 10s, false},
      {"detached with the lock", true, std::nullopt, 0ms, true},
      {"given its input and the lock", false, "text", 10s, true},
  };
  // One of ours that no one marked to be closed on exec.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  for (const Case& c : cases) {
    // Held in all rounds, also where it is not shared, so those rounds show that the lock's
    // descriptor does not slip through unasked.
    std::unique_ptr<Lock> lock = host.lockFile(path("RECEIVE.LCK"), 1s);
    ASSERT_NE(lock, nullptr);
    ProgramStart start;
    // Each number looked at, so that the look opens nothing of its own.
    start.argv = {"/bin/sh", "-c",
                  "n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; "
                  "n=$((n + 1)); done"};
    start.detached = c.detached;
    start.input = c.input;
    start.timeLimit = c.timeLimit;
    if (c.shareLock) start.sharedLock = lock.get();
    const ProgramEnd end = host.runProgram(start);
    EXPECT_EQ(end.exitStatus, 0) << c.what;
    // The script prints a space after each number. With the lock on descriptor 5, for example, the
    // full line would be "0 1 2 5 ".
    std::string expected = "0 1 2 ";
    // The lock keeps in the program the number it has here.
    if (c.shareLock) expected += std::to_string(descriptorOf(path("RECEIVE.LCK"))) + " ";
    EXPECT_EQ(end.output, expected) << c.what;
  }
  ::close(leaked);
}

TEST_F(PosixFaxHostTest, ADetachedProgramHasNoTerminalAndStartsWhereItIsTold) {
  ProgramStart start;
  // An empty pair of brackets shows that reading gave end of file at once. The session id equals
  // the shell's own pid only if it leads a new session, and such a session starts without a
  // controlling terminal.
  start.argv = {"/bin/sh", "-c",
                "read line; echo \"[$line]\"; pwd; "
                "test \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ && echo leader"};
  start.directory = dir_.path();
  start.detached = true;
  const ProgramEnd end = host.runProgram(start);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.output, "[]\n" + dir_.path() + "\nleader\n");
}

TEST_F(PosixFaxHostTest, TheProgramStartsWithTheCallersMaskAndDefaultHandlers) {
  // Bits of /proc/PID/status: signal n is bit n - 1.
  auto bit = [](int signal) { return 1ull << (signal - 1); };
  // The signals whose handling must be back at the default in the program, whatever the caller had
  // set.
  const unsigned long long ours =
      bit(SIGHUP) | bit(SIGINT) | bit(SIGTERM) | bit(SIGPIPE) | bit(SIGCHLD);
  EXPECT_EQ(
      test::runInChild([&] {
        // The caller ignores a passed signal and blocks one of its own.
        ::signal(SIGHUP, SIG_IGN);
        // Blocked by the caller itself, so the program has to inherit exactly this one and none
        // that the host blocks for its own work.
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &own, nullptr);
        ProgramStart start;
        // No shell between: one sets its own mask.
        start.argv = {"sed", "-n", "s/^Sig\\(Blk\\|Ign\\):\t//p", "/proc/self/status"};
        for (const bool detached : {false, true}) {
          start.detached = detached;
          const ProgramEnd end = host.runProgram(start);
          // The blocked mask comes before the ignored one in the status file, so the output is two
          // lines of hexadecimal digits, split here.
          const std::size_t line = end.output.find('\n');
          if (line == std::string::npos) return 1;
          const unsigned long long blocked = std::stoull(end.output.substr(0, line), nullptr, 16);
          const unsigned long long ignored = std::stoull(end.output.substr(line + 1), nullptr, 16);
          // Ignored signals stay ignored across exec, unlike handlers, so SIGHUP would show up
          // here if it were not reset before the program starts.
          if (blocked != bit(SIGUSR1) || (ignored & ours) != 0) return 2;
        }
        return 0;
      }),
      0);
}

TEST_F(PosixFaxHostTest, ATerminationSignalToUsIsPassedToTheProgram) {
  ProgramStart start;
  start.argv = {"/bin/sh", "-c", "kill -TERM $PPID; exec sleep 30"};
  const auto began = Clock::now();
  const ProgramEnd end = host.runProgram(start);
  EXPECT_EQ(end.signal, SIGTERM);
  // Well below the 30 seconds of the sleep, so it was the signal that ended the program.
  EXPECT_LT(Clock::now() - began, 20s);
}

// A signal that comes while the program starts, before we could pass it on,
// must neither end us nor be lost. A fresh process kept to one processor
// beside a busy one has the program run before it goes on after fork (here,
// without the block across the start, ten of ten such ended by the signal):
// the case above, so run, again and again.
TEST_F(PosixFaxHostTest, ASignalWhileTheProgramStartsIsPassedOnToo) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // The first processor we are allowed to use; in a restricted set that need not be number 0.
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Starts a command bound to that one processor. The argument array is built before the fork and
  // points into words, which outlives the exec.
  auto startPinned = [&](const std::vector<std::string>& words) {
    std::vector<char*> argv;
    // execv takes pointers to non-const characters but does not change them.
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      // Keeps the output of the repeated test runs out of this test's own. The alarm set below
      // survives exec and ends a run that hangs.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::alarm(60);
      if (::sched_setaffinity(0, sizeof one, &one) == 0) ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return child;
  };
  // An endless loop competes for the processor and changes the order in which parent and child get
  // to run.
  const pid_t busy = startPinned({"/bin/sh", "-c", "while :; do :; done"});
  std::this_thread::sleep_for(200ms);
  // This very test binary, started again with a filter that picks the one test above.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  int ended = 0;
  for (int i = 0; i < 10; ++i) {
    const pid_t run = startPinned(
        {self, "--gtest_filter=PosixFaxHostTest.ATerminationSignalToUsIsPassedToTheProgram"});
    int status = 0;
    ::waitpid(run, &status, 0);
    // Counts a run that a signal ended as well as one that reported a failed test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++ended;
  }
  ::kill(busy, SIGKILL);
  ::waitpid(busy, nullptr, 0);
  EXPECT_EQ(ended, 0) << "runs ended by the signal meant for their program";
}

TEST_F(PosixFaxHostTest, TerminationSignalsGoToAGroupButADetachedProgramAlone) {
  struct Case {
    bool detached;
    bool childEnds;
  };
  // Not detached, the background sleep has to end along with the shell. Detached, only the shell
  // gets the signal and the sleep lives on.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.detached);
    ProgramStart start;
    // The trap turns the signal into exit status 7, which proves that it arrived. wait is
    // interrupted by a trapped signal, so the shell does not stay for the sleep.
    start.argv = {"/bin/sh", "-c",
                  "sleep 30 & echo $! > \"$1\"; trap 'exit 7' TERM; kill -TERM $PPID; wait", "sh",
                  path("child")};
    start.detached = c.detached;
    start.timeLimit = c.detached ? 0ms : 20s;
    const ProgramEnd end = host.runProgram(start);
    EXPECT_EQ(end.exitStatus, 7);
    const pid_t child = std::stoi(read("child"));
    // Polls for up to 1 second. In the detached case the whole second goes by, which gives a
    // wrongly sent signal time to take effect.
    for (int i = 0; i < 50 && alive(child); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(alive(child), !c.childEnds);
    ::kill(child, SIGKILL);
  }
}

TEST_F(PosixFaxHostTest, FindsProgramsOnPathAsTheSystemDoes) {
  EXPECT_EQ(host.findProgram("sh").empty(), false);
  EXPECT_EQ(host.findProgram("meridox-no-such-program"), "");
  write("script", "#!/bin/sh\n");
  EXPECT_EQ(host.findProgram(path("script")), "") << "not executable";
  // Adds execute permission for the owner and keeps the other bits. A name given with a directory
  // is checked as it stands, without a search.
  fs::permissions(path("script"), fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(host.findProgram(path("script")), path("script"));
  test::SavedVariable saved("PATH");
  ::setenv("PATH", ("/nowhere:" + dir_.path()).c_str(), 1);
  // The first directory on PATH does not exist; the search passes over it to the second.
  EXPECT_EQ(host.findProgram("script"), path("script"));
  ::setenv("PATH", "/nowhere", 1);
  EXPECT_EQ(host.findProgram("script"), "");
  EXPECT_EQ(host.findProgram("sh"), "") << "only PATH is searched";
}

// What a program reads on its standard input is given whole, however much
// it is, and one that reads none of it neither waits for it nor keeps us.
TEST_F(PosixFaxHostTest, AProgramReadsTheInputItIsGiven) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string input;
    bool detached;
    std::string output;
  };
  // More than a Linux pipe holds by default, so the writer would block if input were written in
  // full before the output is read.
  const std::string large(300000, 'x');
  // In the case that reads nothing the shell closes its input at once, so the writing fails midway
  // and must not harm the result. The empty string differs from no input at all: the program gets
  // end of file straight away and counts 0 bytes.
  const Case cases[] = {
      {"a few lines", {"/bin/sh", "-c", "cat; echo END"}, "To: A\nB\n", false, "To: A\nB\nEND\n"},
      {"more than a pipe holds", {"/bin/sh", "-c", "wc -c"}, large, false, "300000\n"},
      {"detached", {"/bin/sh", "-c", "cat"}, "mail\n", true, "mail\n"},
      {"none read", {"/bin/sh", "-c", "exec 0<&-; echo done"}, large, false, "done\n"},
      {"empty", {"/bin/sh", "-c", "wc -c"}, "", false, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramStart start;
    start.argv = c.argv;
    start.input = c.input;
    start.detached = c.detached;
    start.timeLimit = 10s;
    const ProgramEnd end = host.runProgram(start);
    EXPECT_TRUE(end.started);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitStatus, 0);
    std::string output = end.output;
    // Some versions of wc put spaces before the number; everything up to the first other character
    // is cut off.
    output.erase(0, output.find_first_not_of(' '));  // wc pads
    EXPECT_EQ(output, c.output);
  }
}

TEST_F(PosixFaxHostTest, ListsADirectoryAndTellsARunningProgram) {
  write("b", "");
  write("a", "");
  fs::create_directory(path("c"));
  // The files were made in the order b, a, c, and the names come back sorted, directories among
  // them.
  EXPECT_EQ(host.namesIn(dir_.path()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW(host.namesIn(path("none")), std::system_error);
  // A script, as faxrunqd is one: its interpreter runs with it as its argument.
  const std::string name = "probe" + std::to_string(::getpid());
  // The shell stays as the interpreter while the sleep runs in the background, so its command line
  // keeps the script's name.
  write(name, "#!/bin/sh\nsleep 30 & wait\n");
  fs::permissions(path(name), fs::perms::owner_all);
  EXPECT_FALSE(host.programRuns(name));
  // The child leads a process group of its own, so the kill of -child further down reaches the
  // sleep as well.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::execl(path(name).c_str(), name.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool seen = false;
  // Right after the fork the child is still a copy of this test and does not bear the script's
  // name. It is looked for over up to 5 seconds, 250 times 20ms.
  for (int i = 0; i < 250 && !seen; ++i) {
    seen = host.programRuns(name);
    if (!seen) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(seen);
  ::kill(-child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Its forked subshell, killed with it, may take a moment to end.
  bool gone = false;
  for (int i = 0; i < 250 && !gone; ++i) {
    gone = !host.programRuns(name);
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(host.programRuns("meridox-no-such-program"));
}

// A program that has ended but is not reaped yet runs no more.
TEST_F(PosixFaxHostTest, AnEndedProgramNotYetReapedDoesNotRun) {
  const std::string name = "ended" + std::to_string(::getpid());
  write(name, "#!/bin/sh\nexit 0\n");
  fs::permissions(path(name), fs::perms::owner_all);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(path(name).c_str(), name.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  siginfo_t ended{};
  // WNOWAIT: it ends, and stays unreaped.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
  // 0 also shows that the script did run, for a failed exec would have given 127.
  EXPECT_EQ(ended.si_status, 0);
  // The process still has its entry in the process table as a zombie, so merely finding its pid is
  // not enough to call it running.
  EXPECT_FALSE(host.programRuns(name));
  ::waitpid(child, nullptr, 0);
}

TEST_F(PosixFaxHostTest, AsksAServiceForItsGreetingAndSaysOnlyGoodbye) {
  struct Case {
    const char* what;
    std::string greeting;
    bool reached;
    std::string told;
    std::string problem;
  };
  // Of several lines the last is reported, without its line ending; a hyphen after the code marks
  // the ones that go on. A refusal with 421 still counts as reached. Text without a line end is
  // handed back together with the problem.
  const Case cases[] = {
      {"ready", "220 fax server ready.\r\n", true, "220 fax server ready.", ""},
      {"in lines", "220-first\r\n220-second\r\n220 last\r\n", true, "220 last", ""},
      {"refusing", "421 Service not available.\r\n", true, "421 Service not available.", ""},
      {"a line feed alone", "220 ready\n", true, "220 ready", ""},
      {"silent", "", true, "", "it said nothing within the wait"},
      {"unended", "220 read", true, "220 read", "it said nothing within the wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LoopbackListener listener(c.greeting);
    const auto began = Clock::now();
    // The 700ms are used up by the two cases in which no full line comes; the 3 seconds below
    // leave them ample room.
    const ServiceAnswer answer = host.askService("127.0.0.1", listener.port(), "QUIT\r\n", 700ms);
    EXPECT_LT(Clock::now() - began, 3s);
    EXPECT_EQ(answer.reached, c.reached);
    EXPECT_EQ(answer.greeting, c.told);
    EXPECT_EQ(answer.problem, c.problem);
    // The goodbye is sent in all cases, even to a service that stayed silent, and nothing else is.
    EXPECT_EQ(listener.heard(), "QUIT\r\n");
  }
}

TEST_F(PosixFaxHostTest, TellsWhyAServiceIsNotReached) {
  // Taken from a listener that is gone again at the end of the block, so the port is one on which
  // nothing listens.
  std::string closedPort;
  {
    test::LoopbackListener gone("");
    closedPort = gone.port();
  }
  const ServiceAnswer refused = host.askService("127.0.0.1", closedPort, "QUIT\r\n", 2s);
  EXPECT_FALSE(refused.reached);
  EXPECT_EQ(refused.problem, "connection refused");
  // A port that no name of services knows is no port: nothing is asked.
  const ServiceAnswer unnamed = host.askService("127.0.0.1", "no-such-service", "QUIT\r\n", 2s);
  EXPECT_FALSE(unnamed.reached);
  // A test for the beginning of the text only, since what follows comes from the system's resolver
  // and varies.
  EXPECT_EQ(unnamed.problem.rfind("the name cannot be resolved: ", 0), 0u) << unnamed.problem;
}

TEST_F(PosixFaxHostTest, TheScratchDirectoryIsPrivateAndGoesWithAllInIt) {
  test::SavedVariable saved("TMPDIR");
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
  // The directory has to be made below TMPDIR, which the line above points into this test's own
  // directory.
  const std::string scratch = host.makeScratchDirectory();
  EXPECT_EQ(scratch.rfind(dir_.path() + "/", 0), 0u);
  EXPECT_EQ(facts(scratch).st_mode & 07777, 0700u);
  ASSERT_TRUE(host.publishNew(scratch + "/page001-fine.g3", "page"));
  // A subdirectory beside a file, so the removal has to go down the whole tree.
  fs::create_directory(scratch + "/more");
  host.removeScratchDirectory(scratch);
  EXPECT_FALSE(fs::exists(scratch));
}

}  // namespace
}  // namespace meridox
