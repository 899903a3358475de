#pragma once

// Files and directories through int 21h: handles opened with the sharing
// modes the run names, find first and next for wildcards, one current
// directory per drive kept by DOS for every program.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace meridox::dos {

class OpenNames;

/// FileSystem over DOS's own calls, which knows the files it holds open so
/// that deleting one of them is refused (55) as the run asks.
class DosFileSystem final : public FileSystem {
 public:
  DosFileSystem();
  ~DosFileSystem() override;

  void checkName(const std::string& path) override;
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override;
  /// Keeps a handle open for reading and writing with deny-none sharing
  /// from the open to the close. DOS under SHARE refuses to delete or
  /// rename a file that another program holds open, so the file that a
  /// lock writes is the one opened. The lock is DOS's region lock over the
  /// whole file where SHARE is loaded; without SHARE there is none to take.
  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override;
  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override;
  void deleteMatching(const std::string& pattern) override;
  /// A path ending in a separator is taken as the directory it names.
  void changeDirectory(const std::string& path) override;
  /// Nothing to wait for: DOS runs one program at a time, and the job runs
  /// as this program's child.
  std::unique_ptr<Lock> lockCurrentDirectory() override;
  std::unique_ptr<DirectoryMark> markCurrentDirectory() override;
  void returnTo(const DirectoryMark& mark) override;

 private:
  /// Shared with the files opened, which must not outlive it.
  std::unique_ptr<OpenNames> open_;
};

}  // namespace meridox::dos
