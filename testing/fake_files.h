#pragma once

// The file system of the platform double: files and directories in memory.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace meridox::fake {

class FakePlatform;

/// FileSystem over a tree in memory; paths are POSIX-like, "/" is the root.
/// Every call is recorded in, and may be made to fail by, `owner`.
class FakeFileSystem final : public FileSystem {
 public:
  /// Uses `owner`, which must outlive this object.
  explicit FakeFileSystem(FakePlatform& owner);

  /// Fails with 52 for an empty name, 64 for wildcards.
  void checkName(const std::string& path) override;
  /// Fails with 75 for a directory, 76 for a missing directory, 53 for a
  /// missing file.
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override;
  /// As createForWriting, but keeps the bytes; a lock fails while lockBusy.
  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override;
  /// Fails with 75 for a directory or a read-only file, 76 for a missing
  /// directory.
  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override;
  /// Fails with 53 when nothing matches, 55 for an open file, 75 for a
  /// read-only one; deletes nothing then.
  void deleteMatching(const std::string& pattern) override;
  /// Fails with 76 for an empty name or one that is no directory.
  void changeDirectory(const std::string& path) override;
  /// Records the lock and, when it goes, its release.
  std::unique_ptr<Lock> lockCurrentDirectory() override;
  /// Remembers the current directory's name; recorded.
  std::unique_ptr<DirectoryMark> markCurrentDirectory() override;
  /// Recorded and counted as a change of directory to the name remembered;
  /// 76 when it is no directory now.
  void returnTo(const DirectoryMark& mark) override;

  /// Adds `path` and the directories above it.
  void addDirectory(const std::string& path);
  /// Adds or replaces a file, and the directories above it.
  void addFile(const std::string& path, std::string bytes, bool readOnly = false);
  bool hasFile(const std::string& path) const;
  /// The files below the directory `path`, at any depth, in order.
  std::vector<std::string> filesUnder(const std::string& path) const;
  bool hasDirectory(const std::string& path) const { return isDirectory(normalize(path)); }
  /// The bytes of a file; empty when it does not exist.
  std::string fileBytes(const std::string& path) const;
  /// Throws std::out_of_range when there is no such file.
  void setReadOnly(const std::string& path, bool readOnly);
  /// Lets the file only grow, as an append-only file: a write anywhere but
  /// at its end raises 57. Throws std::out_of_range when there is no such file.
  void setAppendOnly(const std::string& path);
  /// Removes a file behind the program's back, as another process might.
  void deleteForTest(const std::string& path) { files_.erase(normalize(path)); }
  const std::string& cwd() const { return cwd_; }
  void setCwd(const std::string& path) { cwd_ = normalize(path); }
  /// How many bytes one read() hands out at most (small values test buffering).
  void setReadChunk(std::size_t bytes) { readChunk_ = bytes; }
  /// How many files are open now, counting each opening.
  std::size_t openFileCount() const;
  /// While `busy`, another process keeps every append file locked: a lock then
  /// waits, and ends with BreakRequested when a break is pending and may end
  /// it, else with 70 as a host that gives up.
  void lockBusy(bool busy) { lockBusy_ = busy; }
  /// How many append files are locked now.
  std::size_t lockedFileCount() const { return locked_; }
  /// Makes `path` absolute and removes ".", ".." and repeated separators.
  std::string normalize(const std::string& path) const;

 private:
  class Input;
  class StoredBytes;
  class Output;
  class Append;
  struct FileEntry {
    std::string bytes;
    bool readOnly = false;
    bool appendOnly = false;
    int openCount = 0;
  };

  bool isDirectory(const std::string& absolute) const;
  static std::string parentOf(const std::string& absolute);
  std::string existingFile(const std::string& path);
  std::string writableFile(const std::string& path, bool empty);

  FakePlatform& owner_;
  std::map<std::string, FileEntry> files_;
  std::set<std::string> directories_{"/"};
  std::string cwd_ = "/";
  std::size_t readChunk_ = 1 << 16;
  bool lockBusy_ = false;
  std::size_t locked_ = 0;
};

}  // namespace meridox::fake
