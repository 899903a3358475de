#pragma once

// What the programs that stand between meridox and a Linux fax server ask of
// the host: the receive hook and the BGFAX command. A failure throws
// std::system_error whose text names the file or program at fault.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace meridox {

/// How a program started by FaxHost::runProgram ended.
struct ProgramEnd {
  bool started = false;  ///< false: it could not be started (see `output`)
  int exitStatus = -1;   ///< its exit status, when it exited
  int signal = 0;        ///< the signal that ended it, or 0
  /// The end of what it wrote to its standard output and error, at most
  /// the `keepBytes` asked for; the reason when it could not be started.
  std::string output;
  /// It outlasted its `timeLimit`, and its process group was ended.
  bool timedOut = false;
};

/// How to start a program for FaxHost::runProgram.
struct ProgramStart {
  std::vector<std::string> argv;  ///< argv[0] is searched on PATH when it holds no '/'
  std::string directory;          ///< where it starts; "" for the current one
  /// Without a terminal: its own session, standard input from /dev/null.
  bool detached = false;
  /// Its output is passed on to ours as well as kept.
  bool passOutputOn = false;
  std::size_t keepBytes = 4096;
  /// Zero: it runs as long as it likes. Else it runs in a process group of
  /// its own, which gets SIGTERM once this has passed and SIGKILL 2 s later;
  /// termination signals sent to us then go to that whole group.
  std::chrono::milliseconds timeLimit{0};
  /// A lock of FaxHost::lockFile that the program holds with us: the one
  /// descriptor it inherits besides its standard streams.
  const Lock* sharedLock = nullptr;
};

/// The host's files, programs, users and system log, for the fax server's side.
class FaxHost {
 public:
  virtual ~FaxHost() = default;

  enum class Kind { kMissing, kFile, kDirectory, kLink, kOther };
  /// What stands at a path, whose it is and its permission bits.
  struct Facts {
    Kind kind = Kind::kMissing;
    unsigned owner = 0;
    unsigned mode = 0;
  };
  /// The facts of `path`; without `followLinks` a symbolic link there is
  /// told as kLink.
  virtual Facts factsOf(const std::string& path, bool followLinks) = 0;
  /// What stands at `path`, following symbolic links.
  Kind kindOf(const std::string& path) { return factsOf(path, true).kind; }

  /// A file opened for reading: it stays readable whatever identity we take
  /// after opening it.
  class OpenFile {
   public:
    virtual ~OpenFile() = default;
  };
  /// The plain file at `path` (links followed), opened; nullptr when no
  /// plain file stands there.
  virtual std::unique_ptr<OpenFile> openFile(const std::string& path) = 0;
  /// The whole of an open file, from its start: for small files only.
  virtual std::string readAll(OpenFile& file) = 0;
  /// The size of an open file now.
  virtual std::uint64_t sizeOf(OpenFile& file) = 0;
  /// At most `count` bytes of an open file from `offset`; fewer only at its end.
  virtual std::string readAt(OpenFile& file, std::uint64_t offset, std::size_t count) = 0;
  /// The whole file: for small files only.
  virtual std::string readFile(const std::string& path) = 0;

  /// Takes bytes in their order.
  using ByteSink = std::function<void(std::string_view)>;
  /// Writes a file's bytes, piece by piece, into the sink it is given.
  using ByteProducer = std::function<void(const ByteSink&)>;
  /// Hands `count` bytes of `file` from `offset` to `sink`, a piece at a
  /// time, never holding them whole; std::system_error when the file ends
  /// before them.
  void copyOut(OpenFile& file, std::uint64_t offset, std::uint64_t count, const ByteSink& sink);

  /// Where a new name goes.
  enum class Place {
    /// A directory we may write, reached as its path says: an inbound
    /// directory may be a symbolic link, or another's that we may write.
    kAnyFolder,
    /// A directory that is our user's own and no link (FAILED/ and its
    /// folders); std::system_error otherwise.
    kOwnFolder,
  };

  /// Creates `path` of what `produce` writes, made whole where no one else
  /// can reach it and only then given its name; false, and nothing changed,
  /// when the name is taken. Never replaces a file.
  virtual bool publishMade(const std::string& path, Place place, const ByteProducer& produce) = 0;
  /// The same, holding `bytes`.
  bool publishNew(const std::string& path, std::string_view bytes,
                  Place place = Place::kAnyFolder) {
    return publishMade(path, place, [bytes](const ByteSink& sink) { sink(bytes); });
  }
  /// Gives the open file `from` the new name `to` as well: a hard link where
  /// it is our user's own and the file system allows it, else a copy made as
  /// publishMade makes one. false when `to` is taken.
  virtual bool linkOrCopy(OpenFile& from, const std::string& to, Place place) = 0;
  /// Renames `from`, our user's own plain file (not a link), to `to`; false
  /// when `to` is taken (nothing replaced). std::system_error when `from` is
  /// not ours, or `to`'s directory not as `place` needs.
  virtual bool moveNew(const std::string& from, const std::string& to, Place place) = 0;
  /// Makes the directory `path` (mode 0755 at most) unless it exists; one
  /// that exists must be our user's own directory, not a link.
  virtual void makeDirectory(const std::string& path) = 0;
  /// Removes the file `path`; false when there was none.
  virtual bool removeFile(const std::string& path) = 0;
  /// A new private directory for scratch files, and its removal with all in it.
  virtual std::string makeScratchDirectory() = 0;
  virtual void removeScratchDirectory(const std::string& path) = 0;
  /// Takes the exclusive lock on the file `path`, made (mode 0600) when
  /// missing and made 0600 when others may open it, waiting at most `wait`;
  /// nullptr when the wait ran out. The file must be our user's own plain
  /// file, not a link (std::system_error otherwise). Taking the lock needs
  /// the file open for writing, and locks of flock(2) do not hold it up. It
  /// goes when the last process holding it ends, however that ends.
  virtual std::unique_ptr<Lock> lockFile(const std::string& path,
                                         std::chrono::milliseconds wait) = 0;
  /// Takes an exclusive lock on the open file `file`, our user's own, that
  /// needs it open for writing (so only our user can hold it), waiting at
  /// most `wait`: BGFAX holds the fax's while it hands it over, the hook
  /// while it sets the fax aside. nullptr when the wait ran out, or a held
  /// termination ended it; std::system_error when it cannot be taken.
  virtual std::unique_ptr<Lock> lockOpenFile(OpenFile& file, std::chrono::milliseconds wait) = 0;
  /// Whether `path`, its link not followed, is the open file `file`.
  virtual bool names(const std::string& path, OpenFile& file) = 0;
  /// The text kept in the file of a lock of lockFile (its first 4096 bytes).
  virtual std::string lockText(const Lock& lock) = 0;
  /// Makes `text` all the lock's file holds, on the disk before this returns.
  virtual void setLockText(const Lock& lock, std::string_view text) = 0;

  /// From now on a termination signal (SIGTERM, SIGHUP, SIGINT) does not end
  /// us: the first is kept for heldTermination, and ends a wait for a lock
  /// at once; while runProgram runs a program, they go to it as ever. A
  /// closed standard stream no longer ends us either (SIGPIPE).
  virtual void holdTerminations() = 0;
  /// The termination signal that came since holdTerminations, or 0.
  virtual int heldTermination() = 0;

  /// The user we run as (the effective user ID).
  virtual unsigned userId() = 0;
  /// The name of the user `uid`, or its number when it has none.
  virtual std::string userName(unsigned uid) = 0;
  /// As root, takes the identity of the user `uid` for good: real, effective
  /// and saved user and group IDs (the user's own group), the user's
  /// supplementary groups, and HOME, USER and LOGNAME of the user database.
  /// std::system_error when the user is unknown or a change fails.
  virtual void becomeUser(unsigned uid) = 0;

  /// Where a program called `name` would be started from: PATH is searched
  /// as the system searches it. "" when it is not there.
  virtual std::string findProgram(const std::string& name) = 0;
  /// Runs a program and waits for its end, reading its output until then
  /// (not after: a child it leaves may keep the output open). While it
  /// runs, a termination signal (SIGTERM, SIGHUP, SIGINT) sent to us is
  /// passed on to it, and none is lost or ends us while it starts.
  virtual ProgramEnd runProgram(const ProgramStart& start) = 0;
  /// The full name of the directory this program was started from.
  virtual std::string programDirectory() = 0;
  /// The full name of the current directory.
  virtual std::string currentDirectory() = 0;
  /// Whether the environment has the variable `name`.
  virtual bool hasEnvironment(const std::string& name) = 0;
  /// Seconds since 1970-01-01 00:00 UTC.
  virtual long long secondsNow() = 0;

  /// Writes `line` to the system log (as `ident`, under the daemon facility,
  /// at error priority when `error`) and to standard error.
  virtual void log(std::string_view ident, std::string_view line, bool error) = 0;
};

inline void FaxHost::copyOut(OpenFile& file, std::uint64_t offset, std::uint64_t count,
                             const ByteSink& sink) {
  constexpr std::size_t kPiece = 64 * 1024;
  while (count > 0) {
    const std::string piece =
        readAt(file, offset, static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece)));
    if (piece.empty()) throw std::system_error(EIO, std::generic_category(), "a file shrank");
    sink(piece);
    offset += piece.size();
    count -= piece.size();
  }
}

/// The host system's FaxHost (POSIX hosts only).
FaxHost& hostFaxHost();

}  // namespace meridox
