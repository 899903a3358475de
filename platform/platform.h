#pragma once

// The narrow interfaces through which the program reaches its host system.
// Each is abstract so that the logic can run against a test double; the
// build picks the host's implementation (posix/ on Linux, win32/ on Windows,
// dos/ on MS-DOS).
//
// Every operation either succeeds or throws RunError with the run-time error
// number of the failure; none returns an error code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace meridox {

/// How other processes may use a file while it is open for reading.
enum class Sharing {
  kCompatibility,  ///< no sharing mode requested
  kDenyNone,       ///< others may read and write it meanwhile
};

/// What a break does to a wait for a lock.
enum class BreakDuringWait {
  kEndsIt,  ///< the wait ends with BreakRequested
  kWaits,   ///< the break stays pending for the step after the wait
};

/// How long a run waits for a lock that another process keeps before it
/// gives up with 70: one stuck program must not block every later fax.
inline constexpr int kLockWaitSeconds = 10;

/// A file opened for reading only.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes into `buffer` from the current position;
  /// returns 0 at the physical end of the file.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

/// A file opened for writing, or a file that records are appended to while
/// it is locked (AppendFile::lock).
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  /// The file's length in bytes.
  virtual std::uint64_t size() = 0;
  /// Reads up to `size` bytes at `offset`; returns how many were read.
  virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
  /// Writes every byte of `bytes` at `offset`; a full disk raises 61.
  virtual void writeAt(std::uint64_t offset, std::string_view bytes) = 0;
  /// Raises now what writeAt() would raise for the file anywhere but at its
  /// end (57 where the system lets it only grow), and writes nothing, so
  /// that a caller can refuse before it acts on the write's account.
  virtual void checkOverwrite() = 0;
  /// Writes every byte of `bytes` at the end of the file as the system finds
  /// it at the write, after whatever another writer has added meanwhile,
  /// with or without a lock; a full disk raises 61.
  virtual void append(std::string_view bytes) = 0;
  /// Closes the file and releases it, even when the close fails (61 for a
  /// full disk, 57 for a device error).
  virtual void close() = 0;
};

/// Kept until destroyed.
class Lock {
 public:
  virtual ~Lock() = default;
};

/// A directory that was current, remembered to be made current again.
class DirectoryMark {
 public:
  virtual ~DirectoryMark() = default;
};

/// A file open for appending records. Nobody locks it between records, so
/// that other runs may append meanwhile: each record goes in under a lock
/// taken for it alone.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  /// Waits for, then takes, the file's exclusive lock, so that the end is
  /// found and the record written with no other writer in between. A break
  /// ends the wait with BreakRequested when `onBreak` says so; a lock not had
  /// within kLockWaitSeconds raises 70, a failing lock call 57. Under the
  /// lock the file is the one that the name given to the open names now,
  /// resolved from the directory current at the open: a file deleted,
  /// renamed or replaced meanwhile is let go, and the name opened again as
  /// the open did, with its refusals. The file returned reads and writes it;
  /// closing or destroying that file lets go of the lock.
  virtual std::unique_ptr<OutputFile> lock(BreakDuringWait onBreak) = 0;
  /// Closes the file and releases it, even when the close fails (61 for a
  /// full disk, 57 for a device error).
  virtual void close() = 0;
};

/// Files and directories.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Rejects a name that can name no file, before anything else is checked:
  /// empty (52), a drive that does not exist (68), wildcards or too long (64).
  virtual void checkName(const std::string& path) = 0;
  /// Opens an existing file for reading only; 53, 76, 75, 70 or 67 when it
  /// cannot be opened.
  virtual std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) = 0;
  /// Opens a file for appending records, creating it empty when missing and
  /// cutting nothing off: 75 when it is read-only or not a file, 76, 70 or 67
  /// as openForReading. It is not locked: see AppendFile::lock.
  virtual std::unique_ptr<AppendFile> openForAppend(const std::string& path) = 0;
  /// Creates a file for writing, or empties an existing one; a symbolic link
  /// or a read-only file in its place is refused with 75.
  virtual std::unique_ptr<OutputFile> createForWriting(const std::string& path) = 0;
  /// Deletes every ordinary, non-hidden file that matches `pattern` (* and ?
  /// in its last component). A leading dot hides a file from wildcards only:
  /// a last component without them names its file even so. 53 when none
  /// matches, 75 for a read-only match, 55 for a match that this process
  /// holds open; nothing is deleted then.
  virtual void deleteMatching(const std::string& pattern) = 0;
  /// Makes `path` the current directory: 76 when it is empty, missing or not
  /// a directory, 75 when access is refused.
  virtual void changeDirectory(const std::string& path) = 0;
  /// Waits for, then takes, the exclusive lock that lets one run at a time
  /// hand over a batch job from the current directory.
  virtual std::unique_ptr<Lock> lockCurrentDirectory() = 0;
  /// Remembers the current directory, for returnTo(); 67 when no handle is
  /// left for it.
  virtual std::unique_ptr<DirectoryMark> markCurrentDirectory() = 0;
  /// Makes the directory that `mark` remembers current again, whatever
  /// changes of directory came meanwhile: 76 when it is gone, 75 when access
  /// is refused.
  virtual void returnTo(const DirectoryMark& mark) = 0;
};

/// One reading of the system clock.
struct ClockReading {
  int year = 0;        ///< four digits
  int month = 0;       ///< 1 to 12
  int day = 0;         ///< 1 to 31
  int hour = 0;        ///< 0 to 23
  int minute = 0;      ///< 0 to 59
  int second = 0;      ///< 0 to 59
  int hundredths = 0;  ///< 0 to 99
};

/// The date and the time of day.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Reads the clock once.
  virtual ClockReading now() = 0;
};

/// The command interpreter that runs batch jobs.
class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  /// Runs the batch job `jobName` from the current directory and waits for it
  /// to end; its exit status is not read. 7 when memory is short, 5 when the
  /// interpreter cannot be started for any other reason. From the job's
  /// start on, a request from outside to end the process is held as
  /// Process::holdEnd() holds it: the job may send a fax, and the run must
  /// live to log it.
  virtual void runBatchJob(const std::string& jobName) = 0;
};

/// The text screen (rows 1 to 24 of 25), the timer and the keyboard.
class Terminal {
 public:
  virtual ~Terminal() = default;
  /// Fills rows 1 to 24 with spaces in the current colours and puts the
  /// cursor at row 1, column 1.
  virtual void clearTextArea() = 0;
  /// Sets the foreground (0 to 15 of the 16-colour palette) for what is
  /// written next; the background is black.
  virtual void setForeground(int colour) = 0;
  /// Writes `text` at the cursor, in the current colours, with no line end.
  virtual void write(std::string_view text) = 0;
  /// Moves the cursor to column 1 of the next row; on row 24 rows 1 to 24
  /// scroll up by one.
  virtual void lineEnd() = 0;
  /// Waits `ticks` ticks of the PC timer (65536/1193182 s each), or until a
  /// key is pressed after the wait began or a break arrives. The key is left
  /// for the next reader.
  virtual void pauseTicks(int ticks) = 0;
  /// True once the operator has asked to break off the run (Ctrl+Break).
  virtual bool breakPending() = 0;
  /// Throws away the keys typed ahead.
  virtual void discardTypeAhead() = 0;
};

/// The process itself.
class Process {
 public:
  virtual ~Process() = default;
  /// Ends the process with `status` (0 to 255) as its exit status; where a
  /// request to end it is held, the process ends as that request ends it.
  [[noreturn]] virtual void exit(int status) = 0;
  /// From now on a request from outside to end the process (a signal, the
  /// console's close) is held, not acted on, until releaseEnd(). Holding
  /// again changes nothing.
  virtual void holdEnd() = 0;
  /// Lets a request held meanwhile end the process now, as it would have
  /// ended it when it came; later ones end it when they come.
  virtual void releaseEnd() = 0;
};

/// Everything the logic may reach.
struct Platform {
  FileSystem& files;
  Clock& clock;
  CommandInterpreter& interpreter;
  Terminal& terminal;
  Process& process;
};

/// The host system's platform, built for the operating system at hand.
Platform& hostPlatform();

/// The host's file system on its own, for a tool that reads files without
/// the screen and keyboard that hostPlatform() takes over.
std::unique_ptr<FileSystem> makeHostFileSystem();

/// The host's clock on its own, as a run reads it, for a tool that tells
/// what a run now would write.
std::unique_ptr<Clock> makeHostClock();

/// Whether standard output is a terminal, so that a tool can use colour on it.
bool stdoutIsTerminal();

}  // namespace meridox
