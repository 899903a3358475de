#pragma once

// Looks at the host that change nothing: what a dry run needs to foretell a
// write, a deletion, a change of directory or a job without doing any of them.
// Each answer comes from the rules the host's file layer applies itself and
// from what the system tells about the file, never from a copy of either.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace meridox {

/// What stands under a name right now.
struct FileState {
  enum class Kind { kMissing, kRegular, kDirectory, kOther };
  Kind kind = Kind::kMissing;
  bool link = false;          ///< the name itself is a symbolic link
  std::string linkTarget;     ///< what the link says, for a link
  bool readOnly = false;      ///< the host counts it read-only
  bool immutable = false;     ///< nobody may change or delete it
  bool appendOnly = false;    ///< nobody may do more than add to it
  bool stickyOthers = false;  ///< it and its sticky directory are other users'
  bool othersOwn = false;     ///< another user owns it
  std::uint64_t links = 1;    ///< how many names it has
  std::uint64_t size = 0;     ///< bytes, for a regular file
  std::string identity;       ///< equal for two names of one file; empty when missing
  std::string description;    ///< for kOther: "a character device", "a FIFO"...
};

/// Why the layer refuses a name by its text alone, before it asks the
/// system anything (FileSystem::checkName).
struct NameRefusal {
  int number = 0;   ///< the error number, or 0 when the name is taken
  std::string why;  ///< in plain words
};

/// Whether the job's command interpreter can start, and what the job meets.
struct JobStart {
  int refusal = 0;                    ///< the error number starting it raises, or 0
  std::vector<std::string> warnings;  ///< in plain words, such as a BGFAX that is not found
  std::vector<std::string> notes;     ///< what cannot be told without starting a program
  /// Where the job's shell finds BGFAX when no COMSPEC runs the job; "" when
  /// it finds none or COMSPEC is set.
  std::string bgfax;
};

/// Who but this user may make, replace or remove names in a directory.
struct DirectoryWriters {
  bool link = false;       ///< the name is a symbolic link, not followed
  std::string linkTarget;  ///< what the link says
  std::string owner;       ///< its owner, when another user owns it; else ""
  std::string me;          ///< this user, named as `owner` is
  std::string group;       ///< its group, when the group may write to it; else ""
  bool everyone = false;   ///< every user may write to it
  unsigned mode = 0;       ///< its permission bits
  bool any() const { return link || !owner.empty() || !group.empty() || everyone; }
};

/// How the host writes names, split as its file layer splits them: defined
/// beside the layer's own name rules.
namespace host_names {
/// The separator the host writes between the components of a name.
char separator();
/// The directory that holds `full`.
std::string parentOf(const std::string& full);
/// The last component of `full`.
std::string lastOf(const std::string& full);
}  // namespace host_names

/// The host's answers, each as the real layer would give it. One per host,
/// chosen by the build: probe/<host>_host_probe.cc.
class HostProbe {
 public:
  /// The full name under which the host finds `path` while the directory
  /// `cwd` (a full name) is current: the directories on the way as the host
  /// resolves them (through symbolic links, where it has them), the last
  /// component as written or, with `follow`, followed to the file it leads
  /// to. What cannot be resolved is joined to `cwd` as written.
  std::string resolve(const std::string& cwd, const std::string& path, bool follow) const;
  /// The current directory once `path` has been entered with `cwd` current:
  /// a host with a current directory per drive keeps the current drive, and
  /// so `cwd`, when `path` is on another drive.
  std::string afterEntering(const std::string& cwd, const std::string& path) const;
  /// The refusal FileSystem::checkName raises for `name`, as written.
  NameRefusal nameRefusal(const std::string& name) const;
  /// Follows links; `link` tells whether the name itself is one.
  FileState look(const std::string& full) const;
  /// The error number that opening `full` for appending (created when
  /// missing) would raise, or 0.
  int appendRefusal(const std::string& full) const;
  /// The error number that writing the log `full`, opened for appending and
  /// locked, anywhere but at its end (over a Ctrl-Z) would raise, or 0.
  int overwriteRefusal(const std::string& full) const;
  /// The same for creating or emptying `full` for writing.
  int createRefusal(const std::string& full) const;
  /// The same for making `full` the current directory.
  int changeDirectoryRefusal(const std::string& full) const;
  /// What locking the directory `full` for a hand-over meets there.
  struct HandOverLock {
    int refusal = 0;    ///< the error number it raises, or 0
    std::string file;   ///< the full name of the file it locks; "" where that is elsewhere
    bool made = false;  ///< the file is not there and the lock makes it, empty
  };
  HandOverLock handOverLock(const std::string& full) const;
  /// The full names of the files that deleting `pattern` (full, wildcards in
  /// its last component) would take, sorted; RunError when the listing fails.
  /// Empty when none matches.
  std::vector<std::string> matching(const std::string& pattern) const;
  /// The error number with which the layer refuses to delete the matched
  /// file `full`, looked at for every match before any is deleted, or 0.
  int deleteRefusal(const std::string& full) const;
  /// The error number that the system's deletion of `full` itself would
  /// raise, or 0; `made` tells that the file is not on the host yet but would
  /// be, made by this user, when the run deletes it.
  int unlinkRefusal(const std::string& full, bool made) const;
  /// Reads up to `size` bytes of `full` at `offset`; RunError as a read would.
  std::size_t readAt(const std::string& full, std::uint64_t offset, char* buffer,
                     std::size_t size) const;
  /// Why writing to `full` cannot be foretold by looking (a device, a
  /// read-only mount seen only at the write), or "" when looks suffice.
  std::string writeUnforeseeable(const std::string& full) const;
  /// Starting the command interpreter for a job, with the directory `jobDir`
  /// (a full name) current, as the job starts there.
  JobStart jobStart(const std::string& jobDir) const;
  /// Whether the job's interpreter opens the job again by its name (COMSPEC
  /// names one) rather than running what was written: then only the
  /// directories keep another user's commands out of it.
  bool jobOpenedByName() const;
  /// Who but this user may change what the directory `full` holds, the name
  /// itself not followed; nothing when it is missing, is no directory nor
  /// link, or the host does not tell.
  std::optional<DirectoryWriters> writersOf(const std::string& full) const;
};

}  // namespace meridox
