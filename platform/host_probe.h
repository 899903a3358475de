#pragma once

// Looks at the host that change nothing: what a dry run needs to foretell a
// write, a deletion, a change of directory or a job without doing any of them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace meridox {

/// What stands under a name right now.
struct HostLook {
  enum class Kind { kMissing, kRegular, kDirectory, kOther };
  Kind kind = Kind::kMissing;
  bool link = false;        ///< the name itself is a symbolic link
  bool readOnly = false;    ///< the host counts it read-only
  std::uint64_t size = 0;   ///< bytes, for a regular file
  std::string identity;     ///< equal for two names of one file; empty when missing
  std::string description;  ///< for kOther: "a character device", "a FIFO"...
};

/// The host's answers, each as the real layer would give it.
class HostProbe {
 public:
  virtual ~HostProbe() = default;
  /// The name under which the host finds `path` while `dir` (a full name) is
  /// current; "." and ".." are folded away only where the host folds them too.
  virtual std::string join(const std::string& dir, const std::string& path) = 0;
  /// The current directory once the directory `full` has been entered with
  /// `cwd` current: a host with a current directory per drive keeps the
  /// current drive, and so `cwd`, when `full` is on another drive.
  virtual std::string afterEntering(const std::string& cwd, const std::string& full) = 0;
  /// One spelling per name, so that two spellings of one name compare equal.
  virtual std::string normal(const std::string& full) = 0;
  /// The separator the host writes between the components of a name.
  virtual char separator() = 0;
  /// The directory that holds `full`.
  virtual std::string parentOf(const std::string& full) = 0;
  /// The last component of `full`.
  virtual std::string lastOf(const std::string& full) = 0;
  /// Follows links; `link` tells whether the name itself is one.
  virtual HostLook look(const std::string& full) = 0;
  /// The error number that opening `full` for appending (created when
  /// missing) would raise, or 0.
  virtual int appendRefusal(const std::string& full) = 0;
  /// The same for creating or emptying `full` for writing.
  virtual int createRefusal(const std::string& full) = 0;
  /// The same for making `full` the current directory.
  virtual int changeDirectoryRefusal(const std::string& full) = 0;
  /// The same for locking the directory `full` for a hand-over.
  virtual int lockRefusal(const std::string& full) = 0;
  /// The full names of the files that deleting `pattern` (full, wildcards in
  /// its last component) would take, sorted; RunError when the listing fails.
  /// Empty when none matches.
  virtual std::vector<std::string> matching(const std::string& pattern) = 0;
  /// The error number that deleting the matched file `full` would raise, or 0.
  virtual int deleteRefusal(const std::string& full) = 0;
  /// Reads up to `size` bytes of `full` at `offset`; RunError as a read would.
  virtual std::size_t readAt(const std::string& full, std::uint64_t offset, char* buffer,
                             std::size_t size) = 0;
  /// Why writing to `full` cannot be foretold by looking (a device, a
  /// read-only mount seen only at the write), or "" when looks suffice.
  virtual std::string writeUnforeseeable(const std::string& full) = 0;
  /// The error number that starting the command interpreter would raise, or 0.
  virtual int interpreterRefusal() = 0;
  /// What the environment leaves a job: warnings in plain words, such as a
  /// command interpreter that cannot be run or a BGFAX that cannot be found.
  virtual std::vector<std::string> interpreterWarnings() = 0;
};

/// The host system's probe, built for the operating system at hand.
HostProbe& hostProbe();

}  // namespace meridox
