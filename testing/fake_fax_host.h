#pragma once

// The fax server side's host in memory, over the platform double's files, so
// that what the hook writes is what the settings and status readers read.
// It keeps who owns each file and refuses what the host refuses: a link or
// another user's file where our own is needed.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fax_host.h"
#include "testing/fake_platform.h"

namespace meridox::fake {

/// The user that owns what no test gave an owner, and that the host runs as
/// at first.
inline constexpr unsigned kFaxUser = 1000;

class FakeFaxHost final : public FaxHost {
 public:
  /// Works on the files of `files`, which must outlive this object.
  explicit FakeFaxHost(FakePlatform& files) : files_(files) {}

  /// Files are mode 0644 and directories 0755 unless `modes` says otherwise;
  /// a path in `links` is a symbolic link, which every operation refuses.
  Facts factsOf(const std::string& path, bool followLinks) override;
  /// Noted as "open PATH"; std::system_error (EACCES) for a path in
  /// `rootOnly` when we are not root. Its bytes are those at the open.
  std::unique_ptr<OpenFile> openFile(const std::string& path) override;
  std::string readAll(OpenFile& file) override;
  std::uint64_t sizeOf(OpenFile& file) override;
  std::string readAt(OpenFile& file, std::uint64_t offset, std::size_t count) override;
  /// std::system_error (ENOENT) for a missing file.
  std::string readFile(const std::string& path) override;
  /// Noted as "publish PATH"; a path in `readOnly`'s directories is refused
  /// (EROFS).
  bool publishMade(const std::string& path, Place place, const ByteProducer& produce) override;
  /// Noted as "link FROM TO" for our own file, "copy FROM TO" for another's.
  bool linkOrCopy(OpenFile& from, const std::string& to, Place place) override;
  /// Noted as "move FROM TO".
  bool moveNew(const std::string& from, const std::string& to, Place place) override;
  void makeDirectory(const std::string& path) override;
  bool removeFile(const std::string& path) override;
  /// /scratch/1, /scratch/2...; their removal takes the files put there.
  std::string makeScratchDirectory() override;
  void removeScratchDirectory(const std::string& path) override;
  /// Noted as "lock PATH", and "unlock PATH" when it goes; when `turnTaken`,
  /// noted as "lock PATH: waited N ms" and nullptr.
  /// When `turnTaken`, first noted as "lock PATH: waiting"; when a
  /// termination is held then, noted as "lock PATH: ended by signal N" and
  /// nullptr.
  std::unique_ptr<Lock> lockFile(const std::string& path, std::chrono::milliseconds wait) override;
  /// Noted as "lock fax PATH" (the path it was opened by), and "unlock fax
  /// PATH" when it goes; nullptr, noted as "lock fax PATH: held", while
  /// `faxLocked`.
  std::unique_ptr<Lock> lockOpenFile(OpenFile& file, std::chrono::milliseconds wait) override;
  /// Whether the file at `path` is the one opened, by the identity each
  /// file keeps through moves and links.
  bool names(const std::string& path, OpenFile& file) override;
  /// The lock file's bytes; its setting is noted as "keep PATH: TEXT".
  std::string lockText(const Lock& lock) override;
  void setLockText(const Lock& lock, std::string_view text) override;
  /// Noted as "hold terminations".
  void holdTerminations() override { note("hold terminations"); }
  int heldTermination() override { return signalled; }
  unsigned userId() override { return uid; }
  std::string userName(unsigned id) override;
  /// Noted as "become UID"; refused unless we are root and `users` has it.
  void becomeUser(unsigned id) override;
  /// The programs `installed` holds, in /usr/bin.
  std::string findProgram(const std::string& name) override;
  /// Noted as "run ARGV... in DIR", then answered by `programs`.
  ProgramEnd runProgram(const ProgramStart& start) override;
  std::string programDirectory() override { return "/usr/bin"; }
  std::string currentDirectory() override { return files_.files().cwd(); }
  bool hasEnvironment(const std::string& name) override { return environment.count(name) > 0; }
  long long secondsNow() override { return seconds; }
  /// Noted as "log IDENT: LINE" ("error IDENT: LINE" for an error).
  void log(std::string_view ident, std::string_view line, bool error) override;

  std::function<ProgramEnd(const ProgramStart&)> programs;
  std::set<std::string> installed;
  std::set<std::string> environment;
  long long seconds = 0;
  /// Who we run as.
  unsigned uid = kFaxUser;
  /// The user database.
  std::map<unsigned, std::string> users{{0, "root"}, {kFaxUser, "fax"}};
  /// Owners that are not kFaxUser; what the host makes is its user's.
  std::map<std::string, unsigned> owners;
  std::map<std::string, unsigned> modes;
  std::set<std::string> links;
  std::set<std::string> rootOnly;
  /// Another holds the lock for longer than any wait.
  bool turnTaken = false;
  /// Another holds every fax's lock for longer than any wait.
  bool faxLocked = false;
  /// Paths that are something else than a file, a directory or a link (a
  /// FIFO, a device).
  std::set<std::string> others;
  /// Directories where nothing new can be made (a read-only file system).
  std::set<std::string> readOnly;
  /// The termination signal that heldTermination tells.
  int signalled = 0;
  /// Called with each call as it is noted, after it is: a test may make a
  /// signal come there, or a file change.
  std::function<void(const std::string& call)> onCall;
  /// Every call noted, in order.
  std::vector<std::string> calls;
  /// The log lines alone.
  std::vector<std::string> logged;

 private:
  bool taken(const std::string& path) const;
  void needParent(const std::string& path) const;
  unsigned ownerOf(const std::string& path) const;
  /// std::system_error unless `path` is our own file or directory, no link.
  void needOwn(const std::string& path, bool directory) const;
  void made(const std::string& path);
  void note(const std::string& call);
  /// The identity of the file at `path`, given one when it has none yet.
  int identityOf(const std::string& path);
  bool publishBytes(const std::string& path, Place place, const std::string& bytes);

  FakePlatform& files_;
  int scratchCount_ = 0;
  std::map<std::string, int> identities_;
  int lastIdentity_ = 0;
  std::vector<std::string> scratchFiles_;
};

}  // namespace meridox::fake
