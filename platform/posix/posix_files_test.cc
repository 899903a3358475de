/*
 * Drives a PosixFileSystem against real files, locks, FIFOs and processes in a scratch directory,
 * and checks the run-time error numbers it raises and what it leaves on disk. Most tests are
 * tables of cases: a fixture lays out the files, one parameterised body makes the call, and the
 * outcome is compared as a number, where 0 stands for no error. Whatever changes a whole process,
 * such as its user, its limits or its signal handling, happens in a child, whose exit code carries
 * the result back. Tests of locks use a second process and a pipe, so that the order of bytes
 * shows who got through first.
 */
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_terminal.h"
#include "platform/run_error.h"
#include "testing/error_of.h"
#include "testing/test_support.h"

namespace meridox {
namespace {

using namespace std::chrono_literals;
using test::errorOf;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

// An empty scratch directory made current.
class ScratchTest : public ::testing::Test {
 protected:
  // cwd_ is built from dir_'s path, which works because members are built in the order they are
  // declared and not in the order of this list. Moving cwd_ above dir_ would read a path that does
  // not exist yet.
  ScratchTest() : cwd_(dir_.path()) {}

  test::TempDir dir_;
  test::CurrentDirectory cwd_;
  // Declared last, so it is destroyed first, while the scratch directory still exists and is still
  // current.
  PosixFileSystem files_;
};

// The scratch directory with a few files of each kind.
class FilesTest : public ScratchTest {
 protected:
  FilesTest() {
    writeFile("file.txt", "hello");
    writeFile("target.txt", "target");
    // Mode 0444 clears the owner-write bit, and that bit alone makes the layer treat the file as
    // read-only. The cases that use it therefore hold for root too, whom the kernel would let
    // write.
    writeFile("ro.txt", "keep", 0444);
    fs::create_directory("dir");
    fs::create_symlink("target.txt", "link");
    // A link that names itself: following it ends in ELOOP, without any other file being involved.
    fs::create_symlink("loop", "loop");
    writeFile("shared.txt", "another file's bytes");
    // Gives shared.txt a second name, so its link count is 2. A create through "hard" would empty
    // the bytes that shared.txt shows as well, which is why the layer refuses it.
    fs::create_hard_link("shared.txt", "hard");
  }
};

// Selects which of the three opens a case makes, so that one table can show how the same kind of
// name fares in each.
enum class Open { kRead, kAppend, kCreate };

struct OpenCase {
  const char* label;
  Open open;
  std::string path;
  int expected;
  const char* untouched = nullptr;  // a file that must keep its content
  // What `untouched` must still hold afterwards; it is looked at only when `untouched` is set.
  const char* content = nullptr;
  friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }
};

class OpenErrorTest : public FilesTest, public ::testing::WithParamInterface<OpenCase> {};

// The descriptors are counted around the call because several refusals come only after the kernel
// has opened the file: a directory opened for reading or a read-only file opened by root is found
// out from its status. The layer has to close that descriptor before it raises, and the count
// shows whether it did.
TEST_P(OpenErrorTest, RaisesTheMappedNumberAndLeaksNothing) {
  const OpenCase& c = GetParam();
  const int before = test::openDescriptorCount();
  const int number = errorOf([&] {
    switch (c.open) {
      case Open::kRead:
        files_.openForReading(c.path, Sharing::kDenyNone);
        break;
      case Open::kAppend:
        files_.openForAppend(c.path);
        break;
      case Open::kCreate:
        files_.createForWriting(c.path);
        break;
    }
  });
  EXPECT_EQ(number, c.expected);
  EXPECT_EQ(test::openDescriptorCount(), before);
  if (c.untouched != nullptr) {
    EXPECT_EQ(readFile(c.untouched), c.content);
  }
}

// Longer than the 255 bytes that common Linux file systems allow for one component. The limit is
// per component, so the name fails with ENAMETOOLONG behind "dir/" just as it does alone.
const std::string kLongName(300, 'n');

// A missing file gives two numbers, told apart by its directory: "dir/missing.txt" is 53 because
// dir exists, "nodir/x.txt" is 76 because nodir does not. An append or a create would make a
// missing file, so there only the missing directory is left to fail. An empty name and a wildcard
// are refused before the kernel is asked, with different numbers. "link" fails for a create
// because that open does not follow a final symbolic link.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenErrorTest,
    ::testing::Values(
        OpenCase{"MissingFile", Open::kRead, "missing.txt", err::kFileNotFound},
        OpenCase{"MissingFileInSubdirectory", Open::kRead, "dir/missing.txt", err::kFileNotFound},
        OpenCase{"MissingDirectory", Open::kRead, "nodir/x.txt", err::kPathNotFound},
        OpenCase{"AppendInMissingDirectory", Open::kAppend, "nodir/x.txt", err::kPathNotFound},
        OpenCase{"CreateInMissingDirectory", Open::kCreate, "nodir/x.txt", err::kPathNotFound},
        OpenCase{"FileAsDirectory", Open::kRead, "file.txt/x", err::kPathNotFound},
        OpenCase{"FileAsDirectoryForCreate", Open::kCreate, "file.txt/x", err::kPathNotFound},
        OpenCase{"DirectoryForReading", Open::kRead, "dir", err::kPathFileAccessError},
        OpenCase{"DirectoryForAppend", Open::kAppend, "dir", err::kPathFileAccessError},
        OpenCase{"DirectoryForCreate", Open::kCreate, "dir", err::kPathFileAccessError},
        OpenCase{"EmptyName", Open::kRead, "", err::kBadFileNameOrNumber},
        OpenCase{"Star", Open::kAppend, "a*.txt", err::kBadFileName},
        OpenCase{"QuestionMark", Open::kCreate, "a?.txt", err::kBadFileName},
        OpenCase{"LongName", Open::kRead, kLongName, err::kBadFileName},
        OpenCase{"LongNameForCreate", Open::kCreate, "dir/" + kLongName, err::kBadFileName},
        OpenCase{"SymlinkLoop", Open::kRead, "loop", err::kPathFileAccessError},
        OpenCase{"ReadOnlyForAppend", Open::kAppend, "ro.txt", err::kPathFileAccessError, "ro.txt",
                 "keep"},
        OpenCase{"ReadOnlyForCreate", Open::kCreate, "ro.txt", err::kPathFileAccessError, "ro.txt",
                 "keep"},
        // Emptying it would empty the other name's file too.
        OpenCase{"HardLinkForCreate", Open::kCreate, "hard", err::kPathFileAccessError,
                 "shared.txt", "another file's bytes"},
        OpenCase{"SymlinkForCreate", Open::kCreate, "link", err::kPathFileAccessError, "target.txt",
                 "target"}),
    [](const auto& info) { return std::string(info.param.label); });

struct NameCase {
  const char* name;
  int expected;
};

class CheckNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CheckNameTest, RejectsNamesThatCanNameNoFile) {
  PosixFileSystem files;
  EXPECT_EQ(errorOf([&] { files.checkName(GetParam().name); }), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckNameTest,
    ::testing::Values(NameCase{"", err::kBadFileNameOrNumber}, NameCase{"a*", err::kBadFileName},
                      NameCase{"a?b", err::kBadFileName}, NameCase{"dir/*/x", err::kBadFileName},
                      NameCase{"FAX0001.FAX", 0}, NameCase{"dir/name.log", 0}));

TEST_F(FilesTest, ReadingDeliversTheBytesThenZero) {
  auto in = files_.openForReading("file.txt", Sharing::kCompatibility);
  std::string got;
  // Smaller than the content, so the five bytes of "hello" need at least three reads and the loop
  // has to join the pieces.
  char buffer[2];
  for (std::size_t n; (n = in->read(buffer, sizeof buffer)) != 0;) got.append(buffer, n);
  EXPECT_EQ(got, "hello");
  // The end of the file is not used up by being seen once: a further read gives 0 again and raises
  // nothing.
  EXPECT_EQ(in->read(buffer, sizeof buffer), 0u);
}

// A FIFO is read from the moment its writer comes, however late, until the
// writer goes; a writer that writes nothing gives an empty file.
struct FifoCase {
  const char* label;
  // How long the writer sleeps before it opens the FIFO. Until then the reader meets a FIFO
  // without a writer, where a plain non-blocking read gives 0 just as it does at the end.
  std::chrono::milliseconds writerAfter;
  std::string bytes;
  friend void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.label; }
};

class FifoTest : public FilesTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoTest, IsReadOnceItsWriterComesAndUntilItGoes) {
  const FifoCase& c = GetParam();
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  // Runs in a child so that a reader that waits for ever ends that child and not the whole test
  // program.
  const int code = test::runInChild([&] {
    PosixFileSystem files;
    // This open has to return with no writer there, since the writer's thread is started only on
    // the next statement. The O_NONBLOCK in kReadOpenFlags allows that; a blocking open would wait
    // for a writer that could not come.
    auto in = files.openForReading("fifo", Sharing::kDenyNone);
    std::thread writer([&] {
      std::this_thread::sleep_for(c.writerAfter);
      const int fd = ::open("fifo", O_WRONLY | O_CLOEXEC);
      test::writeAll(fd, c.bytes);
      ::close(fd);
    });
    std::string got;
    char buffer[16];
    // The first 0 has to mean that the writer came and went. If the layer passed on the 0 of a
    // FIFO still waiting for its writer, the late case would end here with nothing read and fail
    // the comparison below.
    for (std::size_t n; (n = in->read(buffer, sizeof buffer)) != 0;) got.append(buffer, n);
    writer.join();
    return got == c.bytes ? 0 : 1;
  });
  EXPECT_EQ(code, 0);  // a hang ends in SIGALRM instead
}

INSTANTIATE_TEST_SUITE_P(Files, FifoTest,
                         ::testing::Values(FifoCase{"WriterAtOnce", 0ms, "status\r\n"},
                                           FifoCase{"WriterComesLate", 300ms, "status\r\n"},
                                           FifoCase{"WriterWritesNothing", 300ms, ""}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FilesTest, AppendCreatesAMissingFileEmpty) {
  auto file = files_.openForAppend("new.log");
  EXPECT_EQ(readFile("new.log"), "");
  // The locked handle is a temporary that goes at the end of this statement, so the lock is no
  // longer held when the file is closed.
  EXPECT_EQ(file->lock(BreakDuringWait::kEndsIt)->size(), 0u);
  file->close();
  EXPECT_EQ(readFile("new.log"), "");
}

TEST_F(FilesTest, AppendKeepsTheContentAndWritesInPlaceWhileLocked) {
  auto log = files_.openForAppend("file.txt");
  auto file = log->lock(BreakDuringWait::kEndsIt);
  ASSERT_EQ(file->size(), 5u);
  char buffer[8] = {};
  // Offsets count from 0 in "hello": three bytes from 1 are "ell". From 4 only the "o" is left, so
  // a request for eight gives 1, and 9 lies past the end and gives 0 instead of an error.
  EXPECT_EQ(file->readAt(1, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "ell");
  EXPECT_EQ(file->readAt(4, buffer, sizeof buffer), 1u);
  EXPECT_EQ(file->readAt(9, buffer, sizeof buffer), 0u);
  // Offset 5 is the end found above, so this write makes the file 11 bytes long. The next one puts
  // "J" over the "h" and adds nothing, which is why the size is still 11.
  file->writeAt(5, " world");
  file->writeAt(0, "J");
  EXPECT_EQ(file->size(), 11u);
  file->close();
  log->close();
  EXPECT_EQ(readFile("file.txt"), "Jello world");
}

TEST_F(FilesTest, CreateEmptiesALongerFile) {
  // "hello" is longer than the "ab" written next. Without the emptying, the file would end up as
  // "abllo".
  auto file = files_.createForWriting("file.txt");
  EXPECT_EQ(file->size(), 0u);
  file->writeAt(0, "ab");
  file->close();
  EXPECT_EQ(readFile("file.txt"), "ab");
}

// A truncate would stamp it: an empty file is left as it is.
TEST_F(FilesTest, CreateLeavesAnEmptyFileUntouched) {
  writeFile("SEND.BAT", "");
  // The first entry sets the access time and the second the modification time. With the
  // modification time far in the past, any truncate or write by the create would show as a newer
  // one.
  const timespec old[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "SEND.BAT", old, 0), 0);
  files_.createForWriting("SEND.BAT")->close();
  struct stat st {};
  ASSERT_EQ(::stat("SEND.BAT", &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
}

// The kernel refuses to open a socket's file with ENXIO, which runErrorOf turns into 53 for an
// open for reading. The same errno at a create gives another number, as the errno table further
// down shows.
TEST_F(FilesTest, ReadingASocketIsRefusedAsNotFound) {
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name is relative, so bind makes the socket's file in the scratch directory; it is also
  // short enough for the small fixed array of sun_path.
  std::strcpy(address.sun_path, "socket");
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(errorOf([&] { files_.openForReading("socket", Sharing::kDenyNone); }),
            err::kFileNotFound);
  ::close(listening);
}

TEST_F(FilesTest, CloseTwiceAndDestroyReleaseTheDescriptorOnce) {
  const int before = test::openDescriptorCount();
  {
    // A file made for writing is kept open for reading too, for its job.
    auto file = files_.createForWriting("new.txt");
    // A relative name keeps the directory it is found from open as well.
    auto other = files_.openForAppend("file.txt");
    auto log = files_.openForAppend(dir_ / "log.txt");
    // The five are two for new.txt (the writer and the copy kept for its job), two for file.txt
    // (the file and the directory it was found from) and one for log.txt, whose absolute name
    // needs no directory.
    EXPECT_EQ(test::openDescriptorCount(), before + 5);
    file->close();
    // The second close must do nothing. If it closed the same number again, it could hit a
    // descriptor that had been opened under that number in the meantime.
    EXPECT_NO_THROW(file->close());
    // Only the writer has gone, 5 to 4; the copy for reading outlives it until takeWritten gives
    // it away.
    EXPECT_EQ(test::openDescriptorCount(), before + 4);
    log->close();
    EXPECT_NO_THROW(log->close());
    EXPECT_EQ(test::openDescriptorCount(), before + 3);
  }  // `other` is closed silently here
  // file.txt gave back both of its descriptors, 3 to 1. The one left is the copy of new.txt, which
  // belongs to files_ until it is taken and to the caller after that.
  EXPECT_EQ(test::openDescriptorCount(), before + 1);
  ::close(files_.takeWritten("new.txt"));
  EXPECT_EQ(test::openDescriptorCount(), before);
}

// The copy kept for the job reads what was written, is not one of the
// files the run holds open (so the job file can be deleted after its run),
// and is given once.
TEST_F(FilesTest, AFileMadeForWritingIsKeptForReadingAndGivenOnce) {
  auto file = files_.createForWriting("SEND.BAT");
  file->writeAt(0, "BGFAX /SEND\r\n");
  file->close();
  // Deletion refuses a file that the registry records as open. The copy is open at this moment, so
  // this passes only because copies are not recorded there.
  EXPECT_NO_THROW(files_.deleteMatching("SEND.BAT"));
  // SEND.BAT has no name on disk any more, but an open descriptor keeps its bytes, so the copy can
  // still be read.
  const int kept = files_.takeWritten("SEND.BAT");
  ASSERT_GE(kept, 0);
  // Zeroed and longer than the 13 bytes read, so a terminating zero follows them for the string
  // comparison. The count of 13 also shows that the copy is read from the start of the file.
  char bytes[32] = {};
  EXPECT_EQ(::read(kept, bytes, sizeof bytes), 13);
  EXPECT_STREQ(bytes, "BGFAX /SEND\r\n");
  EXPECT_EQ(::write(kept, "x", 1), -1) << "the copy may be written";
  ::close(kept);
  EXPECT_EQ(files_.takeWritten("SEND.BAT"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, AFullDiskRaises61AndTheFileIsStillReleased) {
  const int before = test::openDescriptorCount();
  // Linux lets this device be opened but fails each write to it with ENOSPC, which gives a full
  // disk without filling one.
  auto file = files_.openForAppend("/dev/full");
  // The write and the close share one lambda because either may be the call that reports the full
  // disk.
  const int number = errorOf([&] {
    file->lock(BreakDuringWait::kEndsIt)->writeAt(0, "fax received\r\n");
    file->close();
  });
  EXPECT_EQ(number, err::kDiskFull);
  // The error has been raised once already, so closing after it must neither raise it again nor
  // fail on a file that was released.
  EXPECT_EQ(errorOf([&] { file->close(); }), 0);
  file.reset();
  EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST_F(FilesTest, TooManyOpenFilesRaises67) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs free descriptors of its own to check a throw";
#endif
  const int code = test::runInChild([] {
    // Sets the hard limit as well as the soft one, which an ordinary process cannot raise again.
    // It is done in a child because the limit holds for a whole process.
    const rlimit limit{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 97;
    // Uses up the descriptors on purpose and keeps them all, so that the open below fails with
    // EMFILE. They go when the child ends.
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    PosixFileSystem files;
    return errorOf([&] { files.openForReading("file.txt", Sharing::kDenyNone); });
  });
  EXPECT_EQ(code, err::kTooManyFiles);
}

// Root passes every permission check, so each case runs as an ordinary user.
struct PermissionCase {
  const char* label;
  // Runs before the child gives up its privileges, so the files belong to the test's own user.
  // When that is root, the ordinary user is judged by the permission bits for others.
  std::function<void()> prepare;  // as the test's own user
  std::function<void(PosixFileSystem&)> act;
  int expected;
  // A file that has to exist after a refusal, or null when the case has none to check.
  const char* mustRemain = nullptr;
  friend void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.label; }
};

class PermissionTest : public FilesTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionTest, GivesTheOrdinaryUsersOutcome) {
  const PermissionCase& c = GetParam();
  c.prepare();
  const int code = test::runInChild([&] {
    // Done in a child because privileges that are given up cannot be had back, and later tests
    // still need them. The PosixFileSystem is made after that, so it acts wholly as the ordinary
    // user.
    if (!test::dropPrivileges()) return test::kCannotDropPrivileges;
    PosixFileSystem files;
    return errorOf([&] { c.act(files); });
  });
  if (code == test::kCannotDropPrivileges) GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(code, c.expected);
  if (c.mustRemain != nullptr) {
    EXPECT_TRUE(fs::exists(c.mustRemain));
  }
}

// The mode that create_directory gives is cut down by the umask, while chmod sets exactly the bits
// asked for. The cases depend on single bits, so the mode is set in a second step.
void makeDirectory(const char* name, mode_t mode) {
  fs::create_directory(name);
  ::chmod(name, mode);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PermissionTest,
    ::testing::Values(
        PermissionCase{
            "UnreadableFile", [] { writeFile("secret.txt", "x", 0); },
            [](PosixFileSystem& f) { f.openForReading("secret.txt", Sharing::kDenyNone); },
            err::kPathFileAccessError},
        PermissionCase{"CreateInUnwritableDirectory", [] { makeDirectory("closed", 0555); },
                       [](PosixFileSystem& f) { f.openForAppend("closed/new.log"); },
                       err::kPathFileAccessError},
        PermissionCase{"ChangeToUnsearchableDirectory", [] { makeDirectory("closed", 0); },
                       [](PosixFileSystem& f) { f.changeDirectory("closed/"); },
                       err::kPathFileAccessError},
        PermissionCase{"DeleteInUnreadableDirectory", [] { makeDirectory("closed", 0); },
                       [](PosixFileSystem& f) { f.deleteMatching("closed/*"); },
                       err::kPathFileAccessError},
        PermissionCase{"DeleteInUnwritableDirectory",
                       [] {
                         // The directory starts out writable so that the file can be put into it
                         // even when the test is not run by root. The chmod that follows takes the
                         // write bit away, and it is the directory's write bit, not the file's,
                         // that decides about a deletion.
                         makeDirectory("closed", 0777);
                         writeFile("closed/FAX0001.FAX", "x", 0666);
                         ::chmod("closed", 0555);
                       },
                       [](PosixFileSystem& f) { f.deleteMatching("closed/*.FAX"); },
                       err::kPathFileAccessError, "closed/FAX0001.FAX"},
        // A name without wildcards needs no listing, as rm would have it.
        PermissionCase{"DeleteNamedFileInUnlistableDirectory",
                       [] {
                         // The final mode 0333 allows searching and writing but no listing.
                         // Opening the directory to match names would fail, whereas a look-up of
                         // the one exact name succeeds, so this case passes only if a name without
                         // wildcards is looked up directly.
                         makeDirectory("closed", 0777);
                         writeFile("closed/FAX0001.FAX", "x", 0666);
                         ::chmod("closed", 0333);
                       },
                       [](PosixFileSystem& f) {
                         f.deleteMatching("closed/FAX0001.FAX");
                         // The case expects 0, so a file that is still there has to be made to
                         // fail: the thrown 99 reaches the parent as the child's exit code.
                         if (::access("closed/FAX0001.FAX", F_OK) == 0) throw RunError(99);
                       },
                       0},
        PermissionCase{"DeleteNamedFileInUnsearchableDirectory",
                       [] {
                         // With mode 0 not even a look-up inside the directory is allowed. The
                         // result must be the access error and not "file not found", since nothing
                         // can be said about whether the file exists.
                         makeDirectory("closed", 0777);
                         writeFile("closed/FAX0001.FAX", "x", 0666);
                         ::chmod("closed", 0);
                       },
                       [](PosixFileSystem& f) { f.deleteMatching("closed/FAX0001.FAX"); },
                       err::kPathFileAccessError},
        // Only searchable: without the lock the run still meets the refusal,
        // at the creation of the job file.
        PermissionCase{"LockUnreadableCurrentDirectoryThenCreate",
                       [] { makeDirectory("closed", 0111); },
                       [](PosixFileSystem& f) {
                         f.changeDirectory("closed");
                         auto lock = f.lockCurrentDirectory();
                         f.createForWriting("SEND.BAT");
                       },
                       err::kPathFileAccessError},
        // Writable and searchable but not listable: the lock's file is made
        // there all the same.
        PermissionCase{"LockUnlistableCurrentDirectory", [] { makeDirectory("closed", 0733); },
                       [](PosixFileSystem& f) {
                         // Mode 0733 leaves others writing and searching, which is enough to
                         // create a file, to delete it by its exact name and to make the lock's
                         // file. The access check at the end confirms that the lock's file was
                         // really made and survived the deletion of the job.
                         f.changeDirectory("closed");
                         auto lock = f.lockCurrentDirectory();
                         f.createForWriting("SEND.BAT")->close();
                         f.deleteMatching("SEND.BAT");
                         if (::access(kHandOverLockName, F_OK) != 0) throw RunError(99);
                       },
                       0}),
    [](const auto& info) { return std::string(info.param.label); });

struct DeleteCase {
  const char* label;
  const char* pattern;
  int expected;
  // Paths that must be gone afterwards, relative to the scratch directory; empty where the
  // deletion is refused.
  std::set<std::string> deleted;
  // A file held open for reading during the deletion, to bring the registry's refusal into play.
  const char* keptOpen = nullptr;
  friend void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.label; }
};

// Built on the empty scratch directory and not on FilesTest, so that patterns such as "*" meet
// only the names laid out here.
class DeleteTest : public ScratchTest, public ::testing::WithParamInterface<DeleteCase> {
 protected:
  DeleteTest() {
    // The names are picked to catch a matcher that knows more than "*" and "?". Read as a set of
    // characters, "[ab].txt" would match a.txt and b.txt but not itself, and a backslash taken as
    // an escape would make "c\d" look for "cd".
    for (const char* name : {"a.txt", "b.txt", "ab.log", "[ab].txt", ".hidden.txt", "c\\d"}) {
      writeFile(name, name);
    }
    writeFile("ro.dat", "ro", 0444);
    // A directory whose name matches "*.txt": it has to be passed over by the deletion, also when
    // it is named exactly.
    fs::create_directory("sub.txt");
    writeFile("sub.txt/in.txt", "in");
    writeFile("sub.txt/.in", "hidden");
    fs::create_symlink("a.txt", "link.lnk");
  }

  // Lists the whole tree, hidden names and the inside of sub.txt included, so that a deletion in
  // the wrong place shows up too. The listing starts at ".", and lexically_relative strips that
  // again: "./a.txt" becomes "a.txt", the form the table uses.
  static std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      names.insert(entry.path().lexically_relative(".").string());
    }
    return names;
  }
};

TEST_P(DeleteTest, DeletesExactlyTheMatchingFilesOrNothing) {
  const DeleteCase& c = GetParam();
  std::unique_ptr<InputFile> opened;
  if (c.keptOpen != nullptr) opened = files_.openForReading(c.keptOpen, Sharing::kDenyNone);
  std::set<std::string> expected = entries();
  // Guards the table itself: a name that was not there to begin with could not have been deleted,
  // so a mistyped entry stops the test here.
  for (const std::string& name : c.deleted) ASSERT_EQ(expected.erase(name), 1u) << name;

  EXPECT_EQ(errorOf([&] { files_.deleteMatching(c.pattern); }), c.expected);
  // Comparing the full listings checks both directions at once: the named files are gone and
  // nothing else is. After a refusal the expected set is the unchanged one, so a deletion that
  // stopped halfway fails.
  EXPECT_EQ(entries(), expected);
}

// The refusals must come before the first deletion. "*.txt" takes a.txt, b.txt and "[ab].txt";
// with b.txt open all three stay, although the others could have been deleted. "*" likewise spares
// everything because of ro.dat. A leading dot hides a file from wildcards, so "*hidden.txt" finds
// nothing while ".hidden.txt" works. For a deletion a missing directory is plain "file not found",
// unlike at an open.
INSTANTIATE_TEST_SUITE_P(
    Files, DeleteTest,
    ::testing::Values(
        DeleteCase{"StarMatchesAnyRun", "*.txt", 0, {"a.txt", "b.txt", "[ab].txt"}},
        DeleteCase{"StarMatchesAnEmptyRun", "ab*.log", 0, {"ab.log"}},
        DeleteCase{"QuestionMatchesOneByte", "?.txt", 0, {"a.txt", "b.txt"}},
        DeleteCase{"QuestionNeedsAByte", "a.txt?", err::kFileNotFound, {}},
        DeleteCase{"BracketsAreLiteral", "[ab].txt", 0, {"[ab].txt"}},
        DeleteCase{"BackslashIsLiteral", "c\\d", 0, {"c\\d"}},
        DeleteCase{"SymlinkGoesTargetStays", "*.lnk", 0, {"link.lnk"}},
        DeleteCase{"InASubdirectory", "sub.txt/*", 0, {"sub.txt/in.txt"}},
        DeleteCase{"HiddenNamedExactly", ".hidden.txt", 0, {".hidden.txt"}},
        DeleteCase{"HiddenInASubdirectoryNamedExactly", "sub.txt/.in", 0, {"sub.txt/.in"}},
        DeleteCase{"HiddenFromAStar", "*hidden.txt", err::kFileNotFound, {}},
        DeleteCase{"HiddenFromAQuestionMark", "?hidden.txt", err::kFileNotFound, {}},
        DeleteCase{"DotNamesNoFile", "sub.txt/.", err::kFileNotFound, {}},
        DeleteCase{"DirectoryNamedExactly", "sub.txt", err::kFileNotFound, {}},
        DeleteCase{"MissingNamedExactly", "c.txt", err::kFileNotFound, {}},
        DeleteCase{"FileNamedExactly", "sub.txt/in.txt", 0, {"sub.txt/in.txt"}},
        DeleteCase{"SymlinkNamedExactly", "link.lnk", 0, {"link.lnk"}},
        DeleteCase{"ReadOnlyNamedExactly", "ro.dat", err::kPathFileAccessError, {}},
        DeleteCase{"NamedInMissingDirectory", "nodir/a.txt", err::kFileNotFound, {}},
        DeleteCase{"NamedUnderAFile", "a.txt/b.txt", err::kFileNotFound, {}},
        DeleteCase{"NoMatch", "*.zzz", err::kFileNotFound, {}},
        DeleteCase{"MissingDirectory", "nodir/*.txt", err::kFileNotFound, {}},
        DeleteCase{"ReadOnlyMatchSparesAll", "*", err::kPathFileAccessError, {}},
        DeleteCase{"OpenMatchSparesAll", "*.txt", err::kFileAlreadyOpen, {}, "b.txt"},
        DeleteCase{"OpenFileNotMatchedIsNoHindrance", "a*", 0, {"a.txt", "ab.log"}, "b.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DeleteTest, ClosingAFileLetsItBeDeleted) {
  files_.openForReading("a.txt", Sharing::kDenyNone).reset();
  // b.txt is now open twice, and the registry keeps one entry for each open. Closing the log
  // removes one of them, so the file still counts as open until the reader has gone as well.
  auto log = files_.openForAppend("b.txt");
  auto again = files_.openForReading("b.txt", Sharing::kDenyNone);
  log->close();
  EXPECT_EQ(errorOf([&] { files_.deleteMatching("b.txt"); }), err::kFileAlreadyOpen);
  again.reset();
  EXPECT_EQ(errorOf([&] { files_.deleteMatching("?.txt"); }), 0);
  EXPECT_FALSE(fs::exists("a.txt"));
  EXPECT_FALSE(fs::exists("b.txt"));
}

struct ChangeCase {
  const char* label;
  std::string path;
  int expected;
  // Null when the change is refused, in which case the current directory must still be the scratch
  // directory.
  const char* endsIn = nullptr;  // the new current directory
  friend void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.label; }
};

class ChangeDirectoryTest : public FilesTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeDirectoryTest, ChangesOrRaises) {
  const ChangeCase& c = GetParam();
  EXPECT_EQ(errorOf([&] { files_.changeDirectory(c.path); }), c.expected);
  EXPECT_EQ(test::currentDirectory(), c.endsIn == nullptr ? dir_.path() : dir_ / c.endsIn);
}

// The refusals in this table share one number, 76, whatever the kernel's reason: a file in place
// of a directory, a link loop and a name that is too long included. At an open, the last two give
// numbers of their own.
INSTANTIATE_TEST_SUITE_P(Files, ChangeDirectoryTest,
                         ::testing::Values(ChangeCase{"Empty", "", err::kPathNotFound},
                                           ChangeCase{"Missing", "nodir/", err::kPathNotFound},
                                           ChangeCase{"AFile", "file.txt", err::kPathNotFound},
                                           ChangeCase{"SymlinkLoop", "loop", err::kPathNotFound},
                                           ChangeCase{"LongName", kLongName, err::kPathNotFound},
                                           ChangeCase{"TrailingSlash", "dir/", 0, "dir"},
                                           ChangeCase{"Plain", "dir", 0, "dir"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The job's directory is found again after the run went home meanwhile, even
// under another name.
TEST_F(FilesTest, AMarkedDirectoryIsMadeCurrentAgainWhereverItWent) {
  files_.changeDirectory("dir");
  auto mark = files_.markCurrentDirectory();
  files_.changeDirectory("..");
  // The directory is not current any more when it is renamed, so a mark that had kept only its
  // path would now name nothing.
  fs::rename("dir", "moved");
  files_.returnTo(*mark);
  EXPECT_EQ(fs::current_path(), fs::path(dir_ / "moved"));
}

// What stands where a run makes its job or the lock of its hand-over, put
// there by whoever may write the directory: only a file of the run's user's
// own with one name is used; anything else is refused (75) and kept as it is.
struct ForeignCase {
  const char* label;
  const char* name;  ///< SEND.BAT, or the lock's file
  std::function<void(const std::string& name)> place;
  bool needsRoot = false;  ///< to give a file to another user
  friend void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.label; }
};

class ForeignFileTest : public FilesTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFileTest, IsRefusedAndKept) {
  const ForeignCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  c.place(c.name);
  // Taken with lstat so that a symbolic link is described itself; stat would describe what it
  // points to, or fail for a link whose target is missing.
  struct stat before;
  ASSERT_EQ(::lstat(c.name, &before), 0);
  // Bytes are compared for ordinary files only, because reading the FIFO of one case would wait
  // for a writer.
  const bool regular = S_ISREG(before.st_mode);
  const std::string bytes = regular ? readFile(c.name) : "";
  const int number = errorOf([&] {
    // The name of the case decides the call under test: the lock's own name is met by taking the
    // lock, SEND.BAT by creating the job.
    if (std::string(c.name) == kHandOverLockName) {
      files_.lockCurrentDirectory();
    } else {
      files_.createForWriting(c.name);
    }
  });
  EXPECT_EQ(number, err::kPathFileAccessError);
  struct stat after;
  ASSERT_EQ(::lstat(c.name, &after), 0);
  // The same inode means that the entry was neither deleted nor replaced by a new file of the same
  // name.
  EXPECT_EQ(after.st_ino, before.st_ino);
  if (regular) {
    EXPECT_EQ(readFile(c.name), bytes);
  }
}

void theirs(const std::string& name) {
  // The owner-write bit is set, so the file does not count as read-only; what gets it refused is
  // its owner, which the next line changes.
  writeFile(name, "their bytes", 0666);
  ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
}

// Each case breaks one rule for the lock's file. The link is stopped by O_NOFOLLOW, a directory
// cannot be opened for writing, a FIFO is no ordinary file, and a file with a second name has a
// link count of 2. The two cases with another user's file need root to set them up.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"JobOfAnotherUser", "SEND.BAT", theirs, true},
        ForeignCase{"LockOfAnotherUser", kHandOverLockName, theirs, true},
        ForeignCase{"LockIsALink", kHandOverLockName,
                    [](const std::string& name) { fs::create_symlink("target.txt", name); }},
        ForeignCase{"LockIsADirectory", kHandOverLockName,
                    [](const std::string& name) { fs::create_directory(name); }},
        ForeignCase{"LockIsAFifo", kHandOverLockName,
                    [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
        ForeignCase{"LockHasAnotherName", kHandOverLockName,
                    [](const std::string& name) { fs::create_hard_link("shared.txt", name); }}),
    [](const auto& info) { return std::string(info.param.label); });

// The hand-over's lock lives in a file of its own, which wildcards do not
// take and only this user may open: a reader of the directory or of any
// file in it cannot keep a run waiting, with flock or with a read lock.
TEST_F(ScratchTest, TheHandOverLockIsAFileOnlyThisUserMayOpen) {
  writeFile("SEND.BAT", "an old job\r\n");
  // Anyone who may read a directory can take a flock on it, and anyone who may read a file can
  // take a read lock on that. Both are held here at once, and the run must get its lock
  // regardless.
  const int directoryReader = test::holdLock(".", test::Keeper::kFlock);
  const int jobReader = test::holdLock("SEND.BAT", test::Keeper::kReadLock);
  // The child's alarm ends it after two seconds if it has to wait, so a blocked lock shows as an
  // exit code other than 0 and does not hang the test.
  const int code = test::runInChild([] {
    ::alarm(2);
    PosixFileSystem files;
    auto lock = files.lockCurrentDirectory();
    return 0;
  });
  ::close(directoryReader);
  ::close(jobReader);
  EXPECT_EQ(code, 0) << "a reader kept the run waiting";
  struct stat st;
  ASSERT_EQ(::lstat(kHandOverLockName, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The old SEND.BAT is what this deletes. Without any match the deletion would raise 53, so the 0
  // also shows that the wildcard was at work while the lock's file stayed.
  EXPECT_EQ(errorOf([&] { files_.deleteMatching("*"); }), 0);
  EXPECT_TRUE(fs::exists(kHandOverLockName)) << "a wildcard took the lock's file";
}

// A lock file deleted while a run waits for it: that run does not take the
// deleted one's lock for the hand-over, but the lock of what the name names
// then, as every later run does.
TEST_F(FilesTest, ARunWaitingForALockFileThatIsDeletedLocksTheNewOne) {
  auto first = files_.lockCurrentDirectory();
  // The child writes one byte here once it has the lock; as long as no byte comes, it is still
  // waiting.
  int order[2];
  ASSERT_EQ(::pipe(order), 0);
  // Output still buffered at a fork would be copied into the child and could be printed twice, so
  // it is written out first.
  std::fflush(nullptr);
  const pid_t waiting = ::fork();
  ASSERT_GE(waiting, 0);
  if (waiting == 0) {
    ::alarm(10);
    PosixFileSystem files;
    auto mine = files.lockCurrentDirectory();
    ::_exit(::write(order[1], "L", 1) == 1 ? 0 : 1);
  }
  std::this_thread::sleep_for(200ms);  // into its wait
  fs::remove(kHandOverLockName);
  PosixFileSystem later;
  // Gets its lock at once, since nobody holds one on the new file, although `first` still holds
  // the lock of the deleted one.
  auto next = later.lockCurrentDirectory();  // makes the file anew
  // Frees the lock the child is waiting for. The child now owns the lock of a file that has no
  // name, and has to notice that the name leads to another file and wait again for that one.
  first.reset();
  // Hearing nothing for 300 ms is the wanted outcome: `next` still holds the lock that counts.
  EXPECT_EQ(test::readByte(order[0], 300), -1) << "got through on the deleted file";
  next.reset();
  EXPECT_EQ(test::readByte(order[0], 5000), 'L');
  int status = 0;
  ::waitpid(waiting, &status, 0);
  ::close(order[0]);
  ::close(order[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Ways of taking the exclusive lock that serialises runs.
struct LockCase {
  const char* label;
  // Returns shared_ptr<void> so that locks of different types can be held and let go in the same
  // way: reset() runs the deleter of whatever was put in.
  std::function<std::shared_ptr<void>(PosixFileSystem&)> take;
  friend void PrintTo(const LockCase& c, std::ostream* out) { *out << c.label; }
};

class LockTest : public FilesTest, public ::testing::WithParamInterface<LockCase> {};

// The pipe records the order of events. The parent writes "C" while it still holds the lock, and
// the child writes "L" once it has it, so "CL" is the only order in which the child really waited.
TEST_P(LockTest, ASecondProcessWaitsUntilTheFirstLetsGo) {
  auto locked = GetParam().take(files_);
  int order[2];
  ASSERT_EQ(::pipe(order), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child also inherits the parent's descriptor, as a job would.
    ::alarm(10);
    PosixFileSystem files;
    auto mine = GetParam().take(files);
    ::_exit(::write(order[1], "L", 1) == 1 ? 0 : 1);
  }
  EXPECT_EQ(test::readByte(order[0], 300), -1) << "got through a lock";
  test::writeAll(order[1], "C");
  // The child still has the descriptor it inherited through the fork, so merely closing the
  // parent's copy would not do for a lock that belongs to the open file: the release has to unlock
  // it.
  locked.reset();
  ::close(order[1]);
  std::string seen;
  // Stops after two bytes, or when no byte comes within five seconds, so a child that died or
  // hangs gives a short string and no endless loop.
  for (int byte; seen.size() < 2 && (byte = test::readByte(order[0], 5000)) >= 0;) {
    seen += static_cast<char>(byte);
  }
  ::close(order[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(seen, "CL");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An append file under its lock, as a run has it while it writes a record.
struct LockedAppend {
  // Declared before `locked`, so it is destroyed after it: the lock goes first, and then the file
  // it was taken on.
  std::unique_ptr<AppendFile> file;
  std::unique_ptr<OutputFile> locked;
};

INSTANTIATE_TEST_SUITE_P(
    Files, LockTest,
    ::testing::Values(LockCase{"AppendLock",
                               [](PosixFileSystem& files) -> std::shared_ptr<void> {
                                 auto append = std::make_shared<LockedAppend>();
                                 append->file = files.openForAppend("file.txt");
                                 append->locked = append->file->lock(BreakDuringWait::kEndsIt);
                                 return append;
                               }},
                      LockCase{"CurrentDirectory",
                               [](PosixFileSystem& files) -> std::shared_ptr<void> {
                                 return files.lockCurrentDirectory();
                               }}),
    [](const auto& info) { return std::string(info.param.label); });

// Appends `line` at the end of the log under its lock, as a run does.
void appendLine(AppendFile& log, const std::string& line) {
  auto locked = log.lock(BreakDuringWait::kEndsIt);
  locked->append(line);
  // Closed by an explicit call so that a failure at the end of the write is raised; left to the
  // destructor it would go unnoticed.
  locked->close();
}

TEST_F(FilesTest, ALogOpenInARunWaitingForTheInboundLockLetsOthersAppend) {
  fs::create_directory("inbound");
  // A first run hands over its job: it locks the inbound directory.
  files_.changeDirectory("inbound");
  auto jobLock = files_.lockCurrentDirectory();
  files_.changeDirectory("..");
  int order[2];
  ASSERT_EQ(::pipe(order), 0);
  std::fflush(nullptr);
  const pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    // A second run has the log open and waits for the directory.
    ::alarm(10);
    PosixFileSystem files;
    auto log = files.openForAppend("log.txt");
    // Tells the parent that the log is open. Only then may the third run start, or the test would
    // not show that an open log holds nobody up.
    if (::write(order[1], "O", 1) != 1) ::_exit(1);
    // The log was opened by a relative name, and the current directory changes before it is
    // written to. The line must still go to log.txt in the scratch directory, not to one in
    // inbound.
    files.changeDirectory("inbound");
    auto lock = files.lockCurrentDirectory();
    appendLine(*log, "second\r\n");
    ::_exit(0);
  }
  ASSERT_EQ(test::readByte(order[0], 5000), 'O');
  std::this_thread::sleep_for(100ms);  // into its wait
  // A third run, a locked fax, appends meanwhile.
  const auto started = std::chrono::steady_clock::now();
  // Would wait if opening the log took its lock already, because the second run has it open and
  // cannot move on. The lock is taken for a single record only, so this append finishes at once.
  const int third = test::runInChild([] {
    PosixFileSystem files;
    auto log = files.openForAppend("log.txt");
    appendLine(*log, "third\r\n");
    log->close();
    return 0;
  });
  EXPECT_EQ(third, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(readFile("log.txt"), "third\r\n");
  // Lets the second run through. Its line comes after "third", which gives the order checked at
  // the end.
  jobLock.reset();
  int status = 0;
  ::waitpid(second, &status, 0);
  ::close(order[0]);
  ::close(order[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile("log.txt"), "third\r\nsecond\r\n");
}

// Writers under the lock beside one that takes no lock, as a receive
// script's `echo ... >> MERIDOX.LOG` does: no line of any of them is lost.
TEST_F(FilesTest, WritersInManyProcessesAppendWholeLines) {
  constexpr int kWriters = 4;
  constexpr int kLines = 200;
  // Far more lines than a locked writer has, so that this writer is likely to be active while the
  // others write.
  constexpr int kUnlockedLines = 2000;
  std::fflush(nullptr);
  std::vector<pid_t> writers;
  const pid_t unlocked = ::fork();
  ASSERT_GE(unlocked, 0);
  if (unlocked == 0) {
    ::alarm(20);
    const int fd = ::open("log.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    for (int i = 0; i < kUnlockedLines; ++i) {
      // This writer bears the number 4, one past the locked writers' 0 to 3, so its lines can be
      // told apart and checked in the same loop.
      const std::string line =
          "writer " + std::to_string(kWriters) + " line " + std::to_string(i) + "\r\n";
      // One write for the whole line: with O_APPEND each write goes to the end of the file as it
      // is then, so a line sent in one piece is not split by another writer.
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
    }
    ::_exit(0);
  }
  writers.push_back(unlocked);
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);
      PosixFileSystem files;
      auto log = files.openForAppend("log.txt");
      for (int i = 0; i < kLines; ++i) {
        appendLine(*log, "writer " + std::to_string(w) + " line " + std::to_string(i) + "\r\n");
      }
      log->close();
      ::_exit(0);
    }
    writers.push_back(child);
  }
  for (pid_t child : writers) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Every line whole, and each writer's in its own order.
  const std::string log = readFile("log.txt");
  // One entry per writer, the unlocked one included, holding the line number expected from it
  // next.
  std::vector<int> next(kWriters + 1, 0);
  std::size_t at = 0;
  int lines = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "torn tail: " << log.substr(at);
    const std::string line = log.substr(at, end - at);
    int w = -1;
    int i = -1;
    // Only finds out which writer the line claims to come from. sscanf ignores whatever follows
    // the second number, so the comparison of the full text below is what catches stray bytes.
    ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &w, &i), 2) << line;
    ASSERT_TRUE(w >= 0 && w <= kWriters) << line;
    EXPECT_EQ(line, "writer " + std::to_string(w) + " line " + std::to_string(next[w]));
    ++next[w];
    ++lines;
    at = end + 2;
  }
  // 4 * 200 + 2000 makes 2800 lines. The total is needed as well, since lines missing at the end
  // of a writer's run would break no sequence.
  EXPECT_EQ(lines, kWriters * kLines + kUnlockedLines);
}

// What a writer without the lock adds while the run has the log locked stays
// before the record: the record goes in as an append, not at the end found.
TEST_F(FilesTest, ARecordGoesAfterWhatAWriterWithoutTheLockAddedMeanwhile) {
  writeFile("log.txt", "old\r\n");
  auto log = files_.openForAppend("log.txt");
  auto locked = log->lock(BreakDuringWait::kWaits);
  ASSERT_EQ(locked->size(), 5u);
  // The lock is advisory: a program that does not ask for it is not held back, so this open and
  // its write succeed while the run has the log locked.
  const int other = ::open("log.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
  test::writeAll(other, "echo\r\n");
  ::close(other);
  // The end found under the lock was 5, but the file has grown by six bytes to 11. Written at 5,
  // the record would destroy "echo"; as an append it lands at 11.
  locked->append("record\r\n");
  locked->close();
  log->close();
  EXPECT_EQ(readFile("log.txt"), "old\r\necho\r\nrecord\r\n");
}

// Over a Ctrl-Z the record is written in place; the descriptor appends again
// afterwards.
TEST_F(FilesTest, AWriteInPlaceLeavesTheLogAppendingAfterIt) {
  writeFile("log.txt", "old\x1a..");
  auto log = files_.openForAppend("log.txt");
  auto locked = log->lock(BreakDuringWait::kWaits);
  // Starts at offset 3, on the Ctrl-Z, and its five bytes run past the old end at 6, so the file
  // is now 8 bytes long. On Linux a descriptor with O_APPEND ignores the offset of a write, so the
  // flag has to be off for this one write and on again for the append after it, which then lands
  // at 8.
  locked->writeAt(3, "rec\r\n");
  locked->append("next\r\n");
  locked->close();
  log->close();
  EXPECT_EQ(readFile("log.txt"), "oldrec\r\nnext\r\n");
}

// Between the open and a record, the log's name may come to name another
// file, or none. Under the lock the record goes to the file the name names
// then, from the directory the open found it from; what the name named
// before keeps its bytes. A name that cannot be opened again is refused as
// the open refuses it.
struct RenameCase {
  const char* label;
  std::function<void()> meanwhile;                         ///< in the directory of the open
  int number;                                              ///< the lock's error; 0 when it succeeds
  std::vector<std::pair<const char*, const char*>> files;  ///< afterwards
  friend void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.label; }
};

class LogRenameTest : public FilesTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(LogRenameTest, TheRecordGoesToTheFileTheNameNamesNow) {
  const RenameCase& c = GetParam();
  fs::create_directories("logs");
  writeFile("logs/MERIDOX.LOG", "old\r\n");
  fs::create_directory("elsewhere");
  auto log = files_.openForAppend("logs/MERIDOX.LOG");
  // Makes the relative name "logs/MERIDOX.LOG" lead nowhere from the current directory. If the
  // lock looked the name up from here and not from the directory of the open, even the untouched
  // case would fail.
  files_.changeDirectory("elsewhere");  // as the hold road's record is written from home
  {
    // The cases name their files from the scratch directory, so it has to be current while they
    // run.
    test::CurrentDirectory back(dir_.path());
    c.meanwhile();
  }
  const int number = errorOf([&] {
    // The name is looked up again when the lock is taken, so the refusals of this table are raised
    // here and nothing is written after them.
    auto locked = log->lock(BreakDuringWait::kWaits);
    locked->append("new\r\n");
    locked->close();
  });
  EXPECT_EQ(number, c.number);
  EXPECT_NO_THROW(log->close());
  test::CurrentDirectory back(dir_.path());
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(readFile(name), bytes) << name;
  EXPECT_FALSE(fs::exists("elsewhere/logs"));
}

// Where the name is free, the lock makes a new file that holds "new" alone, and a log moved away
// keeps "old" alone. Where the name has come to name another file, the record goes after that
// file's own content.
INSTANTIATE_TEST_SUITE_P(
    Files, LogRenameTest,
    ::testing::Values(
        RenameCase{"Untouched", [] {}, 0, {{"logs/MERIDOX.LOG", "old\r\nnew\r\n"}}},
        RenameCase{"Deleted",
                   [] { fs::remove("logs/MERIDOX.LOG"); },
                   0,
                   {{"logs/MERIDOX.LOG", "new\r\n"}}},
        RenameCase{"RotatedAway",
                   [] { fs::rename("logs/MERIDOX.LOG", "logs/MERIDOX.LOG.1"); },
                   0,
                   {{"logs/MERIDOX.LOG", "new\r\n"}, {"logs/MERIDOX.LOG.1", "old\r\n"}}},
        RenameCase{"RotatedAndMadeAnew",
                   [] {
                     fs::rename("logs/MERIDOX.LOG", "logs/MERIDOX.LOG.1");
                     writeFile("logs/MERIDOX.LOG", "fresh\r\n");
                   },
                   0,
                   {{"logs/MERIDOX.LOG", "fresh\r\nnew\r\n"}, {"logs/MERIDOX.LOG.1", "old\r\n"}}},
        RenameCase{"ReplacedByALink",
                   [] {
                     fs::rename("logs/MERIDOX.LOG", "logs/MERIDOX.LOG.1");
                     writeFile("logs/other.log", "other\r\n");
                     // The target is relative to the link's own directory, logs. An append follows
                     // links, as its flags have no O_NOFOLLOW, so the record ends up in other.log.
                     fs::create_symlink("other.log", "logs/MERIDOX.LOG");
                   },
                   0,
                   {{"logs/other.log", "other\r\nnew\r\n"}, {"logs/MERIDOX.LOG.1", "old\r\n"}}},
        RenameCase{"ReplacedByAnotherFile",
                   [] {
                     writeFile("logs/next", "next\r\n");
                     fs::rename("logs/next", "logs/MERIDOX.LOG");
                   },
                   0,
                   {{"logs/MERIDOX.LOG", "next\r\nnew\r\n"}}},
        RenameCase{"ReplacedByAReadOnlyFile",
                   [] {
                     // Mode 0444 makes the new file read-only to the layer. It is refused when the
                     // name is opened again under the lock, though the file opened at first was
                     // writable.
                     writeFile("logs/next", "kept\r\n", 0444);
                     fs::rename("logs/next", "logs/MERIDOX.LOG");
                   },
                   err::kPathFileAccessError,
                   {{"logs/MERIDOX.LOG", "kept\r\n"}}},
        RenameCase{"DirectoryGone", [] { fs::remove_all("logs"); }, err::kPathNotFound, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A lock that another writer keeps stops a run 10 s, then 70; a break meanwhile
// ends the wait where it may stop the run, and only there. A lock that a
// program which only reads the log may take keeps no run waiting.
struct KeptCase {
  const char* label;
  test::Keeper keeper;
  BreakDuringWait onBreak;
  bool breakSent;
  int outcome;  ///< the error number, or -1 for BreakRequested
  // The time has bounds on both sides: a wait that gives up too early is as wrong as one that goes
  // on too long.
  std::chrono::milliseconds least;
  std::chrono::milliseconds most;
  friend void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.label; }
};

class KeptLockTest : public FilesTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptLockTest, EndsTheWaitInTime) {
  const KeptCase& c = GetParam();
  const int keeper = test::holdLock("file.txt", c.keeper);
  const int code = test::runInChild([&] {
    using Clock = std::chrono::steady_clock;
    ::alarm(20);
    // Has to come before the SIGINT is sent: unhandled, the signal would kill the child instead of
    // becoming a break that the wait can see.
    catchRunSignals();
    PosixFileSystem files;
    auto log = files.openForAppend("file.txt");
    std::thread breaker;
    if (c.breakSent) {
      breaker = std::thread([] {
        std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGINT);
      });
    }
    const auto started = Clock::now();
    int outcome = 0;
    try {
      log->lock(c.onBreak);
    } catch (const RunError& failure) {
      outcome = failure.number();
    } catch (const BreakRequested&) {
      // -1 is no run-time error number, so a break cannot be taken for a failed lock.
      outcome = -1;
    }
    const auto took = Clock::now() - started;
    // Joined on the way to either return, because destroying a thread that is still joinable ends
    // the program.
    if (breaker.joinable()) breaker.join();
    if (outcome != c.outcome) return 1;
    return took >= c.least && took <= c.most ? 0 : 2;
  });
  ::close(keeper);
  EXPECT_EQ(code, 0) << "1: another outcome, 2: not in time";
}

using test::Keeper;

// A writer's lock is waited for until 10 s have passed. With kEndsIt the break sent after 200 ms
// ends the wait by 700 ms; with kWaits the same break changes nothing and the full time runs. The
// two reader cases succeed within 500 ms, so such locks are not waited for at all.
INSTANTIATE_TEST_SUITE_P(
    Files, KeptLockTest,
    ::testing::Values(KeptCase{"NoBreak", Keeper::kWriteLock, BreakDuringWait::kEndsIt, false,
                               err::kPermissionDenied, 10000ms, 11500ms},
                      KeptCase{"ABreakThatMayStopTheRun", Keeper::kWriteLock,
                               BreakDuringWait::kEndsIt, true, -1, 0ms, 700ms},
                      KeptCase{"ABreakInsideOneStep", Keeper::kWriteLock, BreakDuringWait::kWaits,
                               true, err::kPermissionDenied, 10000ms, 11500ms},
                      KeptCase{"AReadersReadLock", Keeper::kReadLock, BreakDuringWait::kWaits,
                               false, 0, 0ms, 500ms},
                      KeptCase{"AReadersFlock", Keeper::kFlock, BreakDuringWait::kWaits, false, 0,
                               0ms, 500ms}),
    [](const auto& info) { return std::string(info.param.label); });

// A reader's lock costs no record: it goes in whole, at the end, as always.
TEST_F(FilesTest, UnderAReadersLockTheRecordGoesInWhole) {
  writeFile("log.txt", "old\r\n");
  const int reader = test::holdLock("log.txt", Keeper::kReadLock);
  auto log = files_.openForAppend("log.txt");
  auto locked = log->lock(BreakDuringWait::kWaits);
  locked->append("record\r\n");
  locked->close();
  log->close();
  ::close(reader);
  EXPECT_EQ(readFile("log.txt"), "old\r\nrecord\r\n");
}

struct ErrnoCase {
  const char* label;
  int error;
  FileOperation operation;
  int expected;
  // Matters only for ENOENT at an open, where the directory it names decides between 53 and 76:
  // "dir/x" gives 53 and "no/x" gives 76 in the scratch directory.
  const char* path = "";
  friend void PrintTo(const ErrnoCase& c, std::ostream* out) { *out << c.label; }
};

class ErrnoTest : public FilesTest, public ::testing::WithParamInterface<ErrnoCase> {};

TEST_P(ErrnoTest, GivesTheRunTimeErrorNumber) {
  EXPECT_EQ(runErrorOf(GetParam().error, GetParam().operation, GetParam().path),
            GetParam().expected);
}

using Op = FileOperation;

// The same errno can give different numbers, depending on the operation. ENOSPC at a create means
// no room for a new entry and gives 67, while at a write it is a full disk, 61. What the mapping
// does not list falls to a default for the operation: "file not found" at an open for reading, the
// access error at a create or a deletion. EIO is a device error in each operation.
INSTANTIATE_TEST_SUITE_P(
    Files, ErrnoTest,
    ::testing::Values(
        ErrnoCase{"MissingFile", ENOENT, Op::kOpenForReading, err::kFileNotFound, "dir/x"},
        ErrnoCase{"MissingDirectory", ENOENT, Op::kOpenForReading, err::kPathNotFound, "no/x"},
        ErrnoCase{"MissingDirectoryAtCreate", ENOENT, Op::kCreate, err::kPathNotFound, "no/x"},
        ErrnoCase{"NotADirectory", ENOTDIR, Op::kCreate, err::kPathNotFound},
        ErrnoCase{"NothingToDelete", ENOENT, Op::kDelete, err::kFileNotFound},
        ErrnoCase{"DeleteUnderAFile", ENOTDIR, Op::kDelete, err::kFileNotFound},
        ErrnoCase{"LongName", ENAMETOOLONG, Op::kOpenForReading, err::kBadFileName},
        ErrnoCase{"LongNameToDelete", ENAMETOOLONG, Op::kDelete, err::kBadFileName},
        ErrnoCase{"NoHandle", EMFILE, Op::kOpenForReading, err::kTooManyFiles},
        ErrnoCase{"NoHandleInTheSystem", ENFILE, Op::kCreate, err::kTooManyFiles},
        ErrnoCase{"ReadOnlyFileSystem", EROFS, Op::kCreate, err::kPermissionDenied},
        ErrnoCase{"ReadOnlyFileSystemAtDelete", EROFS, Op::kDelete, err::kPermissionDenied},
        ErrnoCase{"Busy", ETXTBSY, Op::kCreate, err::kPermissionDenied},
        ErrnoCase{"Refused", EACCES, Op::kOpenForReading, err::kPathFileAccessError},
        ErrnoCase{"NotPermitted", EPERM, Op::kDelete, err::kPathFileAccessError},
        ErrnoCase{"ADirectory", EISDIR, Op::kCreate, err::kPathFileAccessError},
        ErrnoCase{"ASymbolicLink", ELOOP, Op::kCreate, err::kPathFileAccessError},
        ErrnoCase{"NoInodeAtCreate", ENOSPC, Op::kCreate, err::kTooManyFiles},
        ErrnoCase{"QuotaAtCreate", EDQUOT, Op::kCreate, err::kTooManyFiles},
        ErrnoCase{"DiskFullAtWrite", ENOSPC, Op::kWrite, err::kDiskFull},
        ErrnoCase{"QuotaAtWrite", EDQUOT, Op::kWrite, err::kDiskFull},
        ErrnoCase{"FileSizeLimitAtWrite", EFBIG, Op::kWrite, err::kDiskFull},
        ErrnoCase{"OtherAtWrite", EBADF, Op::kWrite, err::kDeviceIoError},
        ErrnoCase{"SocketAtReadOpen", ENXIO, Op::kOpenForReading, err::kFileNotFound},
        ErrnoCase{"UnlistedAtReadOpen", EOPNOTSUPP, Op::kOpenForReading, err::kFileNotFound},
        ErrnoCase{"UnlistedAtCreate", ENXIO, Op::kCreate, err::kPathFileAccessError},
        ErrnoCase{"UnlistedAtDelete", EBUSY, Op::kDelete, err::kPathFileAccessError},
        ErrnoCase{"DeviceAtRead", EIO, Op::kOpenForReading, err::kDeviceIoError},
        ErrnoCase{"DeviceAtCreate", EIO, Op::kCreate, err::kDeviceIoError},
        ErrnoCase{"DeviceAtWrite", EIO, Op::kWrite, err::kDeviceIoError},
        ErrnoCase{"DeviceAtDelete", EIO, Op::kDelete, err::kDeviceIoError},
        ErrnoCase{"DeviceAtChange", EIO, Op::kChangeDirectory, err::kDeviceIoError},
        ErrnoCase{"MemoryAtCreate", ENOMEM, Op::kCreate, err::kDeviceIoError},
        ErrnoCase{"RefusedChange", EACCES, Op::kChangeDirectory, err::kPathFileAccessError},
        ErrnoCase{"NotPermittedChange", EPERM, Op::kChangeDirectory, err::kPathFileAccessError},
        ErrnoCase{"MissingChange", ENOENT, Op::kChangeDirectory, err::kPathNotFound},
        ErrnoCase{"LongChange", ENAMETOOLONG, Op::kChangeDirectory, err::kPathNotFound},
        ErrnoCase{"LoopChange", ELOOP, Op::kChangeDirectory, err::kPathNotFound}),
    [](const auto& info) { return std::string(info.param.label); });

// In a child (a break is for good), with the run's break handling: `wait`
// must end by BreakRequested within half a second of a SIGINT sent from
// another thread, which leaves the waiting thread's call uninterrupted.
// 0: it did; 1: it returned; 2: too late; 3: another exception.
int breakEnds(const std::function<void()>& wait) {
  return test::runInChild([&] {
    using Clock = std::chrono::steady_clock;
    catchRunSignals();
    // Written by the other thread and read here only after the join, which makes the value visible
    // without a lock.
    Clock::time_point sent;
    std::thread breaker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      sent = Clock::now();
      ::kill(::getpid(), SIGINT);
    });
    // Stays 1 when `wait` returns normally, which for a wait that should have been broken off is a
    // failure.
    int code = 1;
    try {
      wait();
    } catch (const BreakRequested&) {
      code = 0;
    } catch (...) {
      code = 3;
    }
    // Taken before the join, so that the time spent on the thread does not count as part of the
    // wait.
    const auto ended = Clock::now();
    breaker.join();
    if (code == 0 && ended - sent > std::chrono::milliseconds(500)) code = 2;
    return code;
  });
}

TEST_P(LockTest, ABreakEndsTheWaitWithinHalfASecond) {
  auto locked = GetParam().take(files_);
  // The parent holds the lock throughout and does not let go, so the child's wait can end only
  // through the break.
  EXPECT_EQ(breakEnds([&] {
              PosixFileSystem files;
              GetParam().take(files);
            }),
            0);
}

// The stop for a break closes the files, and may wait for a lock to do so:
// that wait is no longer cut short.
TEST_P(LockTest, OnceTheRunStopsForTheBreakAWaitEndsWithTheLock) {
  auto locked = GetParam().take(files_);
  // This thread runs in the parent, so it is the parent's lock that ends after 300 ms. The child
  // is already waiting for it by then, or gets it free if it comes later.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    locked.reset();
  });
  const int code = test::runInChild([&] {
    catchRunSignals();
    ::raise(SIGINT);
    const int null = ::open("/dev/null", O_RDWR);
    PosixTerminal terminal(null, null);
    // Asking here is how the run takes notice of the break, and from then on it counts as
    // stopping. The wait below must therefore last until the lock is free instead of raising
    // BreakRequested a second time.
    if (!terminal.breakPending()) return 2;
    PosixFileSystem files;
    try {
      GetParam().take(files);
    } catch (const BreakRequested&) {
      return 1;
    }
    return 0;
  });
  // `locked` is a local that the thread uses, so the thread has to end before the test returns.
  releaser.join();
  EXPECT_EQ(code, 0) << "1: cut short, 2: no break seen";
}

struct EndlessCase {
  const char* label;
  const char* path;
  bool fifo;          ///< made here
  bool silentWriter;  ///< the child keeps the FIFO open for writing
  friend void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.label; }
};

class EndlessReadTest : public FilesTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessReadTest, ABreakEndsTheReadWithinHalfASecond) {
  const EndlessCase& c = GetParam();
  if (c.fifo) {
    ASSERT_EQ(::mkfifo(c.path, 0644), 0);
  }
  EXPECT_EQ(breakEnds([&] {
              // On Linux, opening a FIFO for reading and writing does not wait for another side.
              // The descriptor is left open on purpose: it counts as a writer that sends nothing,
              // so the reader gets no end of file.
              if (c.silentWriter) ::open(c.path, O_RDWR);
              PosixFileSystem files;
              auto in = files.openForReading(c.path, Sharing::kDenyNone);
              char buffer[4096];
              // In none of the cases does the input come to an end, so a return from this loop is
              // a failure, reported by breakEnds as 1.
              while (in->read(buffer, sizeof buffer) != 0) {
              }
            }),
            0);
}

// The two FIFOs make the read wait without data, so the break has to wake it. /dev/zero delivers
// at once each time, so there the break has to be noticed between reads that do not wait.
INSTANTIATE_TEST_SUITE_P(Files, EndlessReadTest,
                         ::testing::Values(EndlessCase{"FifoWithASilentWriter", "fifo", true, true},
                                           EndlessCase{"FifoWhoseWriterNeverComes", "fifo", true,
                                                       false},
                                           EndlessCase{"DevZero", "/dev/zero", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A small file system of its own, mounted where only this child sees it:
// no free inode at a create is 67, no free block at a write is 61.
TEST(FullFileSystemTest, NoRoomForAnEntryIs67AndNoRoomForDataIs61) {
  test::TempDir dir;
  constexpr int kCannotMount = 97;
  const int code = test::runInChild([&] {
    // A new mount namespace alone may still pass mounts on to the one it came from. Marking the
    // whole tree private stops that, so the small file system is seen by this child only and goes
    // away with it. The steps need root; if one fails, the test is skipped.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k,nr_inodes=3") != 0 ||
        ::chdir(dir.path().c_str()) != 0) {
      return kCannotMount;
    }
    // Uses up the inodes. The root of the mount takes one of the three, so the creates soon fail
    // and the loop stops well before its eighth round; the files stay empty and leave the data
    // blocks free.
    for (int n = 0; n < 8; ++n) {
      const int fd = ::open(("filler" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) break;
      ::close(fd);
    }
    PosixFileSystem files;
    if (errorOf([&] { files.createForWriting("SEND.BAT"); }) != err::kTooManyFiles) return 1;
    if (errorOf([&] { files.openForAppend("MERIDOX.LOG"); }) != err::kTooManyFiles) return 2;
    // filler0 exists already, so opening it needs no new inode and works where the creates above
    // failed.
    auto log = files.openForAppend("filler0");
    const int number = errorOf([&] {
      auto locked = log->lock(BreakDuringWait::kEndsIt);
      // One mebibyte into a file system of 64 KiB cannot fit. The closes are inside the lambda
      // too, in case the shortage is reported only there.
      locked->writeAt(0, std::string(1 << 20, 'x'));
      locked->close();
      log->close();
    });
    return number == err::kDiskFull ? 0 : 3;
  });
  if (code == kCannotMount) GTEST_SKIP() << "needs root and a mount namespace of its own";
  EXPECT_EQ(code, 0) << "1: create, 2: log open, 3: write";
}

}  // namespace
}  // namespace meridox
