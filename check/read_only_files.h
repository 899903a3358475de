#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace meridox::check {

/// `path` as a run finds it with `dir` current: joined to `dir` unless it
/// starts with "/", with "." and ".." folded away and no trailing "/".
std::string resolvePath(const std::string& dir, const std::string& path);

/// The directory that holds an absolute name ("/" for the root's entries).
std::string parentOf(const std::string& absolute);

/// What a name stands for right now.
enum class PathKind { kMissing, kFile, kDirectory, kOther, kRefused };

struct PathState {
  PathKind kind = PathKind::kMissing;
  bool readOnly = false;  ///< its owner may not write it
  bool symlink = false;   ///< the name itself is a symbolic link
};

/// Looks at an absolute name without opening it.
PathState probePath(const std::string& absolute);

/// Whether two absolute names stand for one file, by name or through links.
bool sameFile(const std::string& first, const std::string& second);

/// A file system that can only read. Names are resolved against a base
/// directory by joining strings, so no current directory ever changes, and
/// every call that would write, delete, run or change directory throws
/// std::logic_error. Failures carry the numbers the run's platform promises.
class ReadOnlyFiles : public FileSystem {
 public:
  explicit ReadOnlyFiles(std::string baseDir) : baseDir_(std::move(baseDir)) {}

  const std::string& baseDir() const { return baseDir_; }
  std::string resolve(const std::string& path) const { return resolvePath(baseDir_, path); }

  /// The error number that opening `path` for reading raises, name check
  /// included; 0 when it opens.
  int readFailure(const std::string& path);
  /// Why opening `path` failed with `number`, in plain words.
  std::string whyUnreadable(const std::string& path, int number) const;
  /// Every byte of `path`; throws RunError as opening it would.
  std::string readAll(const std::string& path);

  void checkName(const std::string& path) override;
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override;
  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override;
  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override;
  void deleteMatching(const std::string& pattern) override;
  void changeDirectory(const std::string& path) override;
  std::unique_ptr<Lock> lockCurrentDirectory() override;

 private:
  std::string baseDir_;
};

}  // namespace meridox::check
