#pragma once

// Helpers shared by the platform tests: scratch directories, child
// processes and pseudo-terminals.

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>

namespace meridox::test {

/// A fresh directory (traversable by every user) removed with its contents.
class TempDir {
 public:
  /// Creates the directory under the system's temporary directory.
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  /// The directory's absolute, symlink-free path.
  const std::string& path() const { return path_; }
  /// The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Makes the current directory `path` for the object's lifetime.
class CurrentDirectory {
 public:
  /// Changes to `path`; the previous directory comes back at destruction.
  explicit CurrentDirectory(const std::string& path);
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;
  ~CurrentDirectory();

 private:
  int saved_;
};

/// Restores one environment variable (set or unset) at destruction.
class SavedVariable {
 public:
  /// Remembers the current value (or absence) of `name`.
  explicit SavedVariable(std::string name);
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;
  ~SavedVariable();

 private:
  std::string name_;
  std::optional<std::string> value_;
};

/// Writes `content` to `path` (replacing it) and gives it `mode`.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);
/// The content of `path`, or "<missing>" when it cannot be read.
std::string readFile(const std::string& path);
/// The number of descriptors this process has open.
int openDescriptorCount();
/// The canonical path of the current directory.
std::string currentDirectory();

/// Runs `body` in a forked child (ended after 10 s) and returns its exit
/// code, or 128 + the signal that ended it.
int runInChild(const std::function<int()>& body);

/// Exit code of a child that could not drop to an unprivileged user.
inline constexpr int kCannotDropPrivileges = 99;
/// In a child: gives up root for the "nobody" user, so that permissions
/// apply; returns false when that is impossible. A no-op when not root.
bool dropPrivileges();

/// What a child running on a pseudo-terminal left behind.
struct PtyResult {
  std::string output;  ///< every byte the child wrote to the terminal
  int exitCode = -1;   ///< as from runInChild
  std::string report;  ///< what the child wrote to its report pipe
};

/// The pseudo-terminal's set-up and the parent's part in the exchange.
struct PtyOptions {
  int rows = 0;                ///< reported window rows (0: unknown)
  bool ixon = true;            ///< Ctrl+S/Ctrl+Q flow control on input
  bool inputFromPipe = false;  ///< stdin is a pipe instead of the terminal
  /// Runs in the parent: `keys` reaches the child's stdin, `fromChild` is
  /// the read end of the child's report pipe.
  std::function<void(pid_t child, int keys, int fromChild)> parent;
};

/// Runs `body` in a child whose stdout (and stdin, unless inputFromPipe) is
/// the slave of a fresh pseudo-terminal without output processing; `body`
/// gets the write end of the report pipe. The report is what `parent` left
/// unread.
PtyResult runOnPty(const PtyOptions& options, const std::function<int(int report)>& body);

/// How another process holds a lock on a file.
enum class Keeper {
  kWriteLock,  ///< a write lock of its open file description, opened for writing: a writer's
  kReadLock,   ///< a read lock of its open file description, opened for reading only
  kFlock,      ///< flock(2)'s exclusive lock, opened for reading only
};
/// Opens `path` and holds a lock on all of it as `how` says; the lock lasts
/// until the descriptor returned is closed. Fails the test when it cannot.
int holdLock(const std::string& path, Keeper how);

/// Reads one byte from `fd`, waiting at most `timeoutMs`; -1 when none came.
int readByte(int fd, int timeoutMs);
/// Writes all of `text` to `fd`.
void writeAll(int fd, const std::string& text);

}  // namespace meridox::test
