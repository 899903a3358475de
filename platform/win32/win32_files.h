#pragma once

// Files and directories on Win32, with the MS-DOS rules: drive letters, one
// current drive that only the operator changes, sharing modes, attributes.

#include <map>
#include <memory>
#include <string>

#include "platform/host_probe.h"
#include "platform/platform.h"

namespace meridox {

/// Names as the Win32 layer reads them, shared with its read-only probe so
/// that the two cannot read a name differently.
namespace win32_names {
bool isSeparator(char ch);
/// `ch` in upper case, for the letters a to z only.
char upper(char ch);
/// The drive letter (upper case) that `path` names, or 0 when it names none.
char driveOf(const std::string& path);
bool driveExists(char letter);
/// The full name of `path`, or `path` itself when the system gives none.
std::string fullPathOf(const std::string& path);
/// The run-time error number of a directory that cannot be entered, for the
/// system's error code `error`.
int directoryErrorNumber(unsigned long error);
/// The run-time error number of an open or a create that the system refused
/// with `error`.
int openErrorNumber(unsigned long error);
/// `path` as the system finds it with the directory `dir` (a full name)
/// current: a drive-relative name goes to that drive's own directory.
std::string join(const std::string& dir, const std::string& path);
/// The full name of `path` with backslashes and no separator at its end but
/// for a drive's root.
std::string normal(const std::string& path);
/// The directory that holds `full`: a drive's root keeps its separator.
std::string parentOf(const std::string& full);
/// What follows the last separator of `path`.
std::string lastOf(const std::string& path);
/// One spelling for every way of naming the same file.
std::string fileKey(const std::string& path);
/// Where the names that `pattern` matches live: its part up to and with
/// the last separator, its drive alone, or nothing for a bare name.
std::string directoryPartOf(const std::string& pattern);
}  // namespace win32_names

/// The refusals the layer itself makes, each over what the system tells of
/// a file; its probe applies the very same ones. Each returns the run-time
/// error number, or 0.
namespace win32_rules {
/// A name, before the system is asked: empty, on a drive that does not
/// exist, holding a byte no DOS name may hold, or too long.
NameRefusal nameRefusal(const std::string& path);
/// A log that is there: a read-only file or a directory is refused.
/// `attributes` is INVALID_FILE_ATTRIBUTES for a name with nothing there.
int appendRefusal(unsigned long attributes);
/// The job over what is there: DOS refuses what it would not show or may
/// not change (a directory, a read-only, hidden or system file, a link).
int createRefusal(unsigned long attributes);
/// The job once opened: a file with another name too would lose its bytes.
int linksRefusal(unsigned long links);
/// A new file in `directory` (a full name): refused where its access
/// rights keep this user from adding a file, as Windows itself refuses it;
/// asked here because root under Wine would get through.
int addFileRefusal(const std::string& directory);
/// A directory to be entered, by what the system tells of it: nothing
/// there (`error` says why), or something that is no directory.
int enterRefusal(const std::string& path, unsigned long attributes, unsigned long error);
/// A deletion's name, before anything is looked for: empty, or on a drive
/// that does not exist.
int patternRefusal(const std::string& pattern);
/// Whether a match of a deletion is a file it takes.
bool deletable(unsigned long attributes);
/// A deletable match: a read-only file is refused.
int deleteRefusal(unsigned long attributes);
}  // namespace win32_rules

/// The files a Win32FileSystem has open, by a key of the full path.
class OpenFileRegistry {
 public:
  /// Records one more open of `key`.
  void add(const std::string& key) { ++count_[key]; }
  /// Forgets one open of `key`.
  void remove(const std::string& key) {
    auto it = count_.find(key);
    if (it != count_.end() && --it->second == 0) count_.erase(it);
  }
  /// True while at least one open of `key` is recorded.
  bool holds(const std::string& key) const { return count_.count(key) > 0; }

 private:
  std::map<std::string, int> count_;
};

/// FileSystem over the Win32 calls, which knows the files it holds open so
/// that deleting one of them can be refused as DOS refuses it.
class Win32FileSystem final : public FileSystem {
 public:
  /// Starts with no file open.
  Win32FileSystem();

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
  std::shared_ptr<OpenFileRegistry> openFiles_;
};

/// The name of the lock file in the temporary directory that serialises runs
/// in `directory` (a full path; case does not matter).
std::string directoryLockName(const std::string& directory);

}  // namespace meridox
