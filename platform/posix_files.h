#pragma once

// Files and directories on a POSIX host.

#include <fcntl.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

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

 private:
  // Shared with the open files, which may outlive this object.
  std::shared_ptr<OpenFileRegistry> registry_;
};

}  // namespace meridox
