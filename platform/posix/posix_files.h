#pragma once

// Files and directories on a POSIX host.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_probe.h"
#include "platform/platform.h"
#include "platform/posix/posix_io.h"

namespace meridox {

/// The identities (device, inode) of the files a PosixFileSystem has open.
class OpenFileRegistry {
 public:
  using Identity = std::pair<dev_t, ino_t>;
  /// Records one more open of `id`.
  void add(Identity id) { open_.push_back(id); }
  /// Forgets one open of `id`.
  void remove(Identity id);
  /// True while at least one open of `id` is recorded.
  bool holds(Identity id) const;

 private:
  // A run has a handful of files open at most: a list beats a tree.
  std::vector<Identity> open_;
};

/// Names as the POSIX layer splits them, shared with its read-only probe.
namespace posix_names {
/// The directory `path` names its file in: "." for a bare name, "/" for a
/// file in the root.
std::string directoryOf(std::string_view path);
/// What follows the last "/" of `path`: all of it for a bare name, empty
/// when it ends in "/".
std::string_view lastOf(std::string_view path);
/// `path` as taken from the directory `dir`: itself when it is absolute.
std::string join(std::string_view dir, std::string_view path);
}  // namespace posix_names

/// How the layer opens files, so that its probe can ask the kernel about
/// the very same opens.
inline constexpr int kReadOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
inline constexpr int kAppendOpenFlags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC;
inline constexpr int kCreateOpenFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
/// The mode a file the layer creates is asked for, before the umask.
inline constexpr mode_t kCreateMode = 0666;

/// The file in a directory that a run locks while it hands a job over from
/// there: hidden from wildcards by its dot, and made for the run's user
/// alone, so that nobody else can open it, let alone hold its lock.
inline constexpr const char* kHandOverLockName = ".SEND.LCK";
inline constexpr int kHandOverLockFlags =
    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
inline constexpr mode_t kHandOverLockMode = 0600;

/// The refusals the layer itself makes, each over what the kernel tells of
/// the file; its probe applies the very same ones. Each returns the run-time
/// error number, or 0.
namespace posix_rules {
/// A name, before the kernel is asked: empty, or holding a wildcard, which
/// only a deletion's pattern may.
NameRefusal nameRefusal(std::string_view path);
/// A file whose owner-write bit is cleared counts as read-only, for root as
/// well: the bit plays the DOS read-only attribute.
bool readOnly(const struct stat& st);
/// An opened file that is to be read: a directory is refused.
int readRefusal(const struct stat& opened);
/// An opened file that records are to be appended to: a read-only ordinary
/// file is refused.
int appendRefusal(const struct stat& opened);
/// An opened file that is to be emptied and written: anything but a
/// writable ordinary file of this user's with one name is refused, since
/// emptying a file that has another name too would destroy that file, and
/// another user's could be changed by them between its write and its use.
int createRefusal(const struct stat& opened);
/// The hand-over's lock file once opened: anything but an ordinary file of
/// this user's with one name is refused, as a job file is.
int handOverLockRefusal(const struct stat& opened);
/// A directory to be entered, before the kernel is asked: an empty name.
int enterRefusal(std::string_view path);
/// A write into the locked log anywhere but at its end, which takes its
/// descriptor's append flag off for the write: the kernel refuses that for
/// an append-only file, and the layer reads the refusal as a device error.
int overwriteRefusal(bool appendOnly);
/// Whether a directory entry, as lstat tells it, is a file a deletion takes.
bool deletable(const struct stat& entry);
/// A deletable entry, as lstat tells it: a read-only file is refused; a
/// symbolic link is no file of its own and is never read-only.
int deleteRefusal(const struct stat& entry);
}  // namespace posix_rules

/// The files a deletion of `pattern` takes, found as the layer finds them
/// before it deletes any: ordinary files and links, not directories; a
/// leading dot hides a file from wildcards only. RunError as the deletion
/// raises it; none found is no error here.
class DeletionMatches {
 public:
  explicit DeletionMatches(const std::string& pattern);

  struct File {
    std::string name;    ///< relative to dirFd()
    struct stat status;  ///< as lstat tells it
  };
  /// Sorted by name: directory order varies between runs, and the first
  /// refusal must not.
  const std::vector<File>& files() const { return files_; }
  /// The directory the names are relative to, open while this lives.
  int dirFd() const { return dirFd_; }

 private:
  std::unique_ptr<DIR, int (*)(DIR*)> dir_;
  int dirFd_ = AT_FDCWD;
  std::vector<File> files_;
};

/// What a failed call was doing, as far as its run-time error number goes.
enum class FileOperation {
  kOpenForReading,   ///< an open of an existing file for reading only
  kCreate,           ///< an open that may create the file (O_CREAT)
  kWrite,            ///< a write, or the close that ends one
  kDelete,           ///< finding the files to delete, or deleting one
  kChangeDirectory,  ///< making a directory current
};

/// The run-time error number for `error`, the errno of a failed `operation`.
/// A missing file at an open is 53 when the directory `path` names (from the
/// directory `from`, as openat takes it) exists and 76 when it does not;
/// `path` is not used otherwise.
int runErrorOf(int error, FileOperation operation, const std::string& path = {},
               int from = AT_FDCWD);

/// Reads up to `size` bytes at `offset` of `fd`, fewer only at the end of
/// the file; 57 for a failed read.
std::size_t readAtOffset(int fd, std::uint64_t offset, char* buffer, std::size_t size);

/// FileSystem over the POSIX calls; relative paths start at the current
/// directory, and a file without owner-write permission counts as read-only.
class PosixFileSystem final : public FileSystem {
 public:
  /// Starts with no file open.
  PosixFileSystem();

  // FileSystem, as documented in platform.h.
  void checkName(const std::string& path) override;
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override;
  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override;
  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override;
  void deleteMatching(const std::string& pattern) override;
  void changeDirectory(const std::string& path) override;
  std::unique_ptr<Lock> lockCurrentDirectory() override;
  std::unique_ptr<DirectoryMark> markCurrentDirectory() override;
  void returnTo(const DirectoryMark& mark) override;

  /// A descriptor, the caller's to close, that reads the file created last
  /// by createForWriting(`path`) with the directory that is current now
  /// current then, whatever the name names by now: a job runs from what was
  /// written. -1 with errno set when there is none (ENOENT), or when it
  /// could not be kept open for reading (why not).
  int takeWritten(const std::string& path);

 private:
  void keepWritten(const std::string& path, int fd);

  // The file created last, kept open for reading.
  struct Written {
    void forget();

    std::string path;
    dev_t directoryDevice = 0;
    ino_t directoryInode = 0;
    Descriptor fd;
    int error = ENOENT;  ///< why there is no fd
  };

  // Shared with the open files, which may outlive this object.
  std::shared_ptr<OpenFileRegistry> registry_;
  Written written_;
};

}  // namespace meridox
