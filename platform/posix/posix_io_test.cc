/*
 * Runs the wrappers against real pipes, files and locks while signals interrupt them. Pester sends
 * SIGUSR1 to the test's own thread from a second one, so a blocked call there fails with EINTR
 * again and again; its scope bounds the time in which that happens. signalsSeen links the handler
 * to the tests, which check it to show that signals did arrive. The lock tests open the same file
 * more than once, because locks conflict between separate opens and not between copies of one
 * descriptor.
 */
#include "platform/posix/posix_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "testing/test_support.h"

namespace meridox {
namespace {

using namespace std::chrono_literals;

// Starts from 0 with each Pester, so a test counts only the signals of its latest one.
std::atomic<int> signalsSeen{0};

extern "C" void countSignal(int) { signalsSeen.fetch_add(1); }

// Signals `target` with SIGUSR1, whose handler does not restart calls, every
// few milliseconds while it lives; `halfway` runs once ten have been sent.
class Pester {
 public:
  template <class Halfway>
  Pester(pthread_t target, Halfway halfway) {
    struct sigaction count {};
    count.sa_handler = countSignal;  // no SA_RESTART: a blocked call fails with EINTR
    sigemptyset(&count.sa_mask);
    ::sigaction(SIGUSR1, &count, &saved_);
    signalsSeen = 0;
    // Started last: without the handler in place, the default action of SIGUSR1 would end the
    // process.
    thread_ = std::thread([this, target, halfway] {
      for (int sent = 1; !stop_; ++sent) {
        ::pthread_kill(target, SIGUSR1);
        // Runs on the sending thread, after nine pauses of 3 ms, so about 27 ms in at the
        // earliest.
        if (sent == 10) halfway();
        std::this_thread::sleep_for(3ms);
      }
    });
  }
  // The thread holds `this`, so the object must stay where it was made.
  Pester(const Pester&) = delete;
  Pester& operator=(const Pester&) = delete;
  ~Pester() {
    // The sender has to be stopped and joined before the old action comes back, or a late signal
    // would meet that action instead of countSignal.
    stop_ = true;
    thread_.join();
    ::sigaction(SIGUSR1, &saved_, nullptr);
  }

 private:
  struct sigaction saved_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Owns both ends; a test may reset one early, as closing the write end is what gives a reader its
// end of file.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read.reset(ends[0]);
    write.reset(ends[1]);
  }
  Descriptor read;
  Descriptor write;
};

// One way for the interrupted read to end; `error` is compared only when `result` is negative.
struct RetryCase {
  const char* label;
  std::optional<int> giveUpAfter;  // calls; none: never
  ssize_t result;
  int error;
  friend void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.label; }
};

class RetryInterruptedTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryInterruptedTest, AReadThatASignalEndsIsMadeAgainUntilToldToGiveUp) {
  const RetryCase& c = GetParam();
  Pipe pipe;
  int calls = 0;
  ssize_t n = 0;
  int error = 0;
  char byte = 0;
  {
    // The byte comes only after the read has been interrupted several times.
    const Pester pester(::pthread_self(), [&] { EXPECT_EQ(::write(pipe.write.get(), "x", 1), 1); });
    const auto read = [&] {
      ++calls;
      return ::read(pipe.read.get(), &byte, 1);
    };
    // With giveUpAfter 2, the first EINTR finds calls at 1 and reads again; the second finds 2 and
    // lets -1 stand, well before the tenth signal would bring the byte.
    n = c.giveUpAfter ? retryInterrupted(read, [&] { return calls >= *c.giveUpAfter; })
                      : retryInterrupted(read);
    // Saved inside the scope, since Pester's destructor makes calls that may change errno.
    error = errno;
  }
  EXPECT_EQ(n, c.result);
  if (n < 0) {
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(calls, *c.giveUpAfter);
  } else {
    EXPECT_EQ(byte, 'x');
    EXPECT_GT(calls, 1) << "no signal reached the blocked read";
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, RetryInterruptedTest,
                         ::testing::Values(RetryCase{"UntilTheByteComes", std::nullopt, 1, 0},
                                           RetryCase{"GivesUpAfterTwo", 2, -1, EINTR}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(InterruptedAsNoneTest, AWaitThatASignalEndsSawNothing) {
  Pipe pipe;
  // A value poll does not return, so the 0 below must come from the call.
  int ready = -2;
  {
    const Pester pester(::pthread_self(), [] {});
    pollfd fd{pipe.read.get(), POLLIN, 0};
    // Nothing is ever written to the pipe, so only a signal or the ten-second limit can end this
    // poll.
    ready = interruptedAsNone([&] { return ::poll(&fd, 1, 10000); });
  }
  EXPECT_EQ(ready, 0);
  EXPECT_GT(signalsSeen.load(), 0);
  // A failure that is no interruption stands.
  errno = 0;
  EXPECT_EQ(interruptedAsNone([] { return ::close(-1); }), -1);
  EXPECT_EQ(errno, EBADF);
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // 7 and 26 share no factor, so the letters (a, h, o, v, c, ...) repeat only every 26 bytes, and
  // a lost or doubled piece of another length shifts what follows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

TEST(WriteAllTest, EveryByteGoesThroughAPipeThatTakesAPieceAtATime) {
  Pipe pipe;
  // A small pipe and a slow reader: each interrupted write takes only part.
  ASSERT_GE(::fcntl(pipe.write.get(), F_SETPIPE_SZ, 4096), 0);
  const std::string sent = pattern(300000);
  // Only the reader thread touches this until it is joined; the checks come after that.
  std::string received;
  std::thread reader([&] {
    char buffer[1000];
    // This plain read does not retry, which works because the signals go to the writing thread
    // alone.
    for (ssize_t n; (n = ::read(pipe.read.get(), buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(100us);
    }
  });
  int error = -1;
  {
    const Pester pester(::pthread_self(), [] {});
    error = writeAll(pipe.write.get(), sent);
  }
  // The reader's loop ends only once the write end is closed; joining first would wait for ever.
  pipe.write.reset();
  reader.join();
  EXPECT_EQ(error, 0);
  EXPECT_GT(signalsSeen.load(), 0);
  EXPECT_EQ(received.size(), sent.size());
  // Compared as a bool, so that a failure does not print 300000 bytes twice.
  EXPECT_TRUE(received == sent);
}

TEST(WriteAllTest, WritesAtAnOffsetAndTellsWhyAWriteFailed) {
  test::TempDir dir;
  const std::string path = dir / "file";
  test::writeFile(path, "0123456789");
  const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  EXPECT_EQ(writeAllAt(fd.get(), "abc", 4), 0);
  EXPECT_EQ(test::readFile(path), "0123abc789");
  // Replaces the last of ten bytes and adds one, so the file grows to 11.
  EXPECT_EQ(writeAllAt(fd.get(), "XY", 9), 0);
  EXPECT_EQ(test::readFile(path), "0123abc78XY");

  const Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  // Every write to /dev/full fails with ENOSPC, so this is the errno path and not the one for a
  // write that takes nothing.
  EXPECT_EQ(writeAll(full.get(), "text"), ENOSPC);
  const Descriptor reading(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(writeAll(reading.get(), "text"), EBADF);
}

struct WholeCase {
  const char* label;
  std::string path;  // "" for a big file made here
  friend void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.label; }
};

class ReadWholeTest : public ::testing::TestWithParam<WholeCase> {};

TEST_P(ReadWholeTest, ReadsToTheEndWhateverSizeTheFileReports) {
  test::TempDir dir;
  std::string path = GetParam().path;
  std::string expected;
  if (path.empty()) {
    path = dir / "big";
    // 196731 bytes: three full buffers of readWhole and 123 bytes more.
    expected = pattern(3 * 65536 + 123);
    test::writeFile(path, expected);
  } else {
    // Read a second way for comparison, which relies on the contents staying the same between the
    // two reads.
    std::ifstream in(path, std::ios::binary);
    expected.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(expected.empty());
  }
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  // Five bytes already there, to show that readWhole appends and does not replace.
  std::string got = "kept:";
  EXPECT_EQ(readWhole(fd.get(), got), 0);
  EXPECT_EQ(got.size(), expected.size() + 5);
  EXPECT_TRUE(got == "kept:" + expected);
  // From the start again, wherever the descriptor stands.
  got.clear();
  EXPECT_EQ(readWhole(fd.get(), got), 0);
  EXPECT_TRUE(got == expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadWholeTest,
                         ::testing::Values(WholeCase{"LargerThanOneRead", ""},
                                           // These report a size of 0.
                                           WholeCase{"ProcCommandLine", "/proc/self/cmdline"},
                                           WholeCase{"ProcMounts", "/proc/self/mountinfo"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReadWholeTest, TellsWhyTheReadFailed) {
  test::TempDir dir;
  // A directory opens for reading, but reading it as a file fails with EISDIR.
  const Descriptor fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string got;
  EXPECT_EQ(readWhole(fd.get(), got), EISDIR);
  EXPECT_EQ(readWhole(-1, got), EBADF);
}

// Tells about the number, not about who owns it: once closed, a number may be given to the next
// open.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(DescriptorTest, ClosesWhatItOwnsOnceAndHandsOverWhatItReleases) {
  // Kept as plain numbers so that they can be looked up after their owners have let go.
  const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    Descriptor owner(first);
    Descriptor moved(std::move(owner));
    // The move constructor takes the number through release, which leaves -1 behind.
    EXPECT_EQ(owner.get(), -1);
    EXPECT_EQ(moved.get(), first);
    moved.reset(second);
    EXPECT_FALSE(isOpen(first));
    EXPECT_TRUE(isOpen(second));
    EXPECT_EQ(moved.release(), second);
  }
  EXPECT_TRUE(isOpen(second)) << "released, so not closed";
  Descriptor again(second);
  EXPECT_EQ(again.close(), 0);
  EXPECT_FALSE(isOpen(second));
  EXPECT_EQ(again.close(), 0) << "nothing left to close";
  // A number far above those in use; the failed close still sets -1, so the destructor does not
  // close again.
  EXPECT_EQ(Descriptor(1000000).close(), EBADF);
}

// Whether a lock of another open of `path` is kept out.
bool lockedElsewhere(const std::string& path) {
  const Descriptor other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  // Goes before `other` does, and lets go of a lock it managed to take, so asking leaves the file
  // as it was.
  WriteLock probe(other.get());
  return probe.tryTake() != 0;
}

struct GoneCase {
  const char* label;
  WriteLock::WhenGone whenGone;
  // Whether the lock is expected to outlive the WriteLock while the duplicate is open.
  bool heldByTheCopy;
  friend void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.label; }
};

class WriteLockTest : public ::testing::TestWithParam<GoneCase> {};

TEST_P(WriteLockTest, ACopyOfTheDescriptorHoldsItOnOnlyWhenItStays) {
  test::TempDir dir;
  const std::string path = dir / "LOCK";
  test::writeFile(path, "");
  const Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  // As a program handed the descriptor holds it.
  const Descriptor copy(::dup(fd.get()));
  {
    WriteLock lock(fd.get(), GetParam().whenGone);
    EXPECT_EQ(lock.tryTake(), 0);
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(lockedElsewhere(path));
  }
  // Both descriptors are still open here and share one open file, so kLetGo's unlock counts for
  // the copy too, while kStays leaves the lock with it.
  EXPECT_EQ(lockedElsewhere(path), GetParam().heldByTheCopy);
}

INSTANTIATE_TEST_SUITE_P(Locks, WriteLockTest,
                         ::testing::Values(GoneCase{"LetGo", WriteLock::WhenGone::kLetGo, false},
                                           GoneCase{"Stays", WriteLock::WhenGone::kStays, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WriteLockTest, AReaderKeepsItOutAndASignalEndsTheWait) {
  test::TempDir dir;
  const std::string path = dir / "LOCK";
  test::writeFile(path, "");
  const Descriptor reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Zero-filled: a length of 0 reaches to the end of the file, and F_OFD_SETLK requires l_pid to
  // be 0.
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(reader.get(), F_OFD_SETLK, &shared), 0);

  const Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  WriteLock lock(fd.get());
  const int error = lock.tryTake();
  EXPECT_TRUE(error == EAGAIN || error == EACCES) << error;
  EXPECT_TRUE(lock.keptByReaders());
  EXPECT_FALSE(lock.held());
  {
    const Pester pester(::pthread_self(), [] {});
    // The reader keeps its lock throughout, so only a signal can end this wait.
    EXPECT_EQ(lock.takeWaiting(), WriteLock::kInterrupted);
  }
  EXPECT_FALSE(lock.held());

  // A write lock that keeps it out is no reader's.
  const Descriptor writer(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  // Start and length are unchanged, so this removes exactly the read lock taken above.
  shared.l_type = F_UNLCK;
  ASSERT_EQ(::fcntl(reader.get(), F_OFD_SETLK, &shared), 0);
  WriteLock other(writer.get());
  ASSERT_EQ(other.tryTake(), 0);
  EXPECT_NE(lock.tryTake(), 0);
  EXPECT_FALSE(lock.keptByReaders());
  // No Pester runs now, so without this the wait below would never end.
  other.release();
  EXPECT_EQ(lock.takeWaiting(), 0);
  EXPECT_TRUE(lock.held());
}

}  // namespace
}  // namespace meridox
