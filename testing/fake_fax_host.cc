/*
 * Answers the fax host's calls from maps in memory and throws HostError with an errno value where
 * it refuses. Paths are normalized before they are looked up in `links`, `others`, `owners`,
 * `modes`, `rootOnly` and `readOnly`, so a test must fill those with normalized paths. An opened
 * file is a snapshot with an identity number, which links and moves carry on and names() compares.
 * Several operations record themselves through note() before they check anything, so a refused
 * call can still be listed in `calls`.
 */
#include "testing/fake_fax_host.h"

#include <cerrno>
#include <system_error>

#include "platform/error_text.h"

namespace meridox::fake {

namespace {

// Holds a reference to the host's `calls`, so the host must outlive the lock. The destructor adds
// to that list directly, so onCall is not run for an unlock.
class NotedLock final : public Lock {
 public:
  NotedLock(std::vector<std::string>& calls, std::string path)
      : calls_(calls), path_(std::move(path)) {}
  ~NotedLock() override { calls_.push_back("unlock " + path_); }
  const std::string& path() const { return path_; }

 private:
  std::vector<std::string>& calls_;
  std::string path_;
};

// Bytes, owner and identity are fixed at the open; later writes, moves or removals of the path do
// not change them.
class FakeOpenFile final : public FaxHost::OpenFile {
 public:
  FakeOpenFile(std::string path, std::string bytes, unsigned owner, int identity)
      : path(std::move(path)), bytes(std::move(bytes)), owner(owner), identity(identity) {}
  const std::string path;
  const std::string bytes;
  const unsigned owner;
  const int identity;
};

[[noreturn]] void refuse(int error, const std::string& what) { throw HostError(error, what); }

}  // namespace

bool FakeFaxHost::taken(const std::string& path) const {
  return files_.files().hasFile(path) || files_.files().hasDirectory(path) ||
         links.count(files_.files().normalize(path)) > 0;
}

void FakeFaxHost::needParent(const std::string& path) const {
  const std::string parent = files_.files().normalize(path + "/..");
  if (!files_.files().hasDirectory(parent)) refuse(ENOENT, "cannot create " + path);
}

unsigned FakeFaxHost::ownerOf(const std::string& path) const {
  const auto found = owners.find(files_.files().normalize(path));
  return found == owners.end() ? kFaxUser : found->second;
}

// The link test comes first, so a link is reported as ELOOP and not as missing. Root gets no
// exemption: with uid 0, a file without an entry in `owners` belongs to 1000 and is refused with
// EPERM.
void FakeFaxHost::needOwn(const std::string& path, bool directory) const {
  if (links.count(files_.files().normalize(path)) > 0) {
    refuse(ELOOP, path + " is a symbolic link, which is not followed");
  }
  const bool there = directory ? files_.files().hasDirectory(path) : files_.files().hasFile(path);
  if (!there) refuse(directory ? ENOTDIR : ENOENT, path + " is not there");
  if (ownerOf(path) != uid) refuse(EPERM, path + " is not ours");
}

void FakeFaxHost::made(const std::string& path) { owners[files_.files().normalize(path)] = uid; }

int FakeFaxHost::identityOf(const std::string& path) {
  // A new map entry starts at 0, which means none yet; the numbers given out start at 1.
  int& identity = identities_[files_.files().normalize(path)];
  if (identity == 0) identity = ++lastIdentity_;
  return identity;
}

void FakeFaxHost::note(const std::string& call) {
  calls.push_back(call);
  // Runs once the call is in the list and before the caller goes on, so a signal or file change
  // made here affects the rest of that call.
  if (onCall) onCall(call);
}

namespace {

std::string parentOf(FakePlatform& files, const std::string& path) {
  return files.files().normalize(path + "/..");
}

}  // namespace

FaxHost::Facts FakeFaxHost::factsOf(const std::string& path, bool followLinks) {
  const std::string at = files_.files().normalize(path);
  // Links and `others` are answered before the files and with fixed modes, so `modes` has no
  // effect on them. A followed link counts as missing.
  if (links.count(at) > 0) return {followLinks ? Kind::kMissing : Kind::kLink, ownerOf(at), 0777};
  if (others.count(at) > 0) return {Kind::kOther, ownerOf(at), 0600};
  Kind kind = Kind::kMissing;
  unsigned mode = 0;
  if (files_.files().hasFile(at)) {
    kind = Kind::kFile;
    mode = 0644;
  } else if (files_.files().hasDirectory(at)) {
    kind = Kind::kDirectory;
    mode = 0755;
  }
  if (const auto given = modes.find(at); given != modes.end()) mode = given->second;
  return {kind, kind == Kind::kMissing ? 0 : ownerOf(at), mode};
}

std::unique_ptr<FaxHost::OpenFile> FakeFaxHost::openFile(const std::string& path) {
  note("open " + path);
  if (!files_.files().hasFile(path) || others.count(files_.files().normalize(path)) > 0) {
    return nullptr;
  }
  if (uid != 0 && rootOnly.count(files_.files().normalize(path)) > 0) {
    refuse(EACCES, "cannot open " + path);
  }
  return std::make_unique<FakeOpenFile>(path, files_.files().fileBytes(path), ownerOf(path),
                                        identityOf(path));
}

std::string FakeFaxHost::readAll(OpenFile& file) { return dynamic_cast<FakeOpenFile&>(file).bytes; }

std::uint64_t FakeFaxHost::sizeOf(OpenFile& file) {
  return dynamic_cast<FakeOpenFile&>(file).bytes.size();
}

std::string FakeFaxHost::readAt(OpenFile& file, std::uint64_t offset, std::size_t count) {
  const std::string& bytes = dynamic_cast<FakeOpenFile&>(file).bytes;
  // substr() throws for an offset past the end, so that case is answered here. It shortens the
  // count itself: 10 bytes read from offset 8 with count 5 give 2.
  if (offset >= bytes.size()) return "";
  return bytes.substr(static_cast<std::size_t>(offset), count);
}

std::string FakeFaxHost::readFile(const std::string& path) {
  if (!files_.files().hasFile(path)) refuse(ENOENT, "cannot open " + path);
  return files_.files().fileBytes(path);
}

// Shared by publishMade() and the copying half of linkOrCopy(). The own-folder and read-only
// refusals come before the test for a taken name, which returns false and leaves what is there
// untouched.
bool FakeFaxHost::publishBytes(const std::string& path, Place place, const std::string& bytes) {
  if (place == Place::kOwnFolder) needOwn(parentOf(files_, path), true);
  if (readOnly.count(parentOf(files_, path)) > 0) refuse(EROFS, "cannot create " + path);
  if (taken(path)) return false;
  needParent(path);
  files_.files().addFile(path, bytes);
  made(path);
  // A fresh number, even if the path had one before, keeps handles to an earlier file from
  // matching the new one.
  identities_[files_.files().normalize(path)] = ++lastIdentity_;
  if (path.rfind("/scratch/", 0) == 0) scratchFiles_.push_back(path);
  return true;
}

bool FakeFaxHost::publishMade(const std::string& path, Place place, const ByteProducer& produce) {
  note("publish " + path);
  std::string bytes;
  produce([&](std::string_view piece) { bytes += piece; });
  return publishBytes(path, place, bytes);
}

bool FakeFaxHost::linkOrCopy(OpenFile& from, const std::string& to, Place place) {
  const auto& open = dynamic_cast<FakeOpenFile&>(from);
  const bool own = open.owner == uid;
  note((own ? "link " : "copy ") + open.path + " " + to);
  // A copy belongs to the current user and gets a new identity; a link keeps the owner and
  // identity of the open file, so names() holds for the new path too.
  if (!own) return publishBytes(to, place, open.bytes);
  if (place == Place::kOwnFolder) needOwn(parentOf(files_, to), true);
  if (readOnly.count(parentOf(files_, to)) > 0) refuse(EROFS, "cannot create " + to);
  if (taken(to)) return false;
  needParent(to);
  files_.files().addFile(to, open.bytes);
  owners[files_.files().normalize(to)] = open.owner;
  identities_[files_.files().normalize(to)] = open.identity;
  return true;
}

bool FakeFaxHost::moveNew(const std::string& from, const std::string& to, Place place) {
  note("move " + from + " " + to);
  if (place == Place::kOwnFolder) needOwn(parentOf(files_, to), true);
  needParent(to);
  needOwn(from, false);
  if (readOnly.count(parentOf(files_, to)) > 0 || readOnly.count(parentOf(files_, from)) > 0) {
    refuse(EROFS, "cannot move " + from);
  }
  if (taken(to)) return false;
  // The move is a copy and a delete, so owner and identity have to be carried over separately.
  // With a handle opened before the move, names() then holds for the new path and fails for the
  // old one.
  files_.files().addFile(to, files_.files().fileBytes(from));
  owners[files_.files().normalize(to)] = ownerOf(from);
  identities_[files_.files().normalize(to)] = identityOf(from);
  identities_.erase(files_.files().normalize(from));
  files_.files().deleteForTest(from);
  return true;
}

void FakeFaxHost::makeDirectory(const std::string& path) {
  if (files_.files().hasDirectory(path) || links.count(files_.files().normalize(path)) > 0) {
    needOwn(path, true);
    return;
  }
  if (files_.files().hasFile(path)) refuse(EEXIST, "cannot make the directory " + path);
  if (readOnly.count(parentOf(files_, path)) > 0) {
    refuse(EROFS, "cannot make the directory " + path);
  }
  files_.files().addDirectory(path);
  made(path);
}

bool FakeFaxHost::removeFile(const std::string& path) {
  note("remove " + path);
  if (!files_.files().hasFile(path)) return false;
  if (readOnly.count(parentOf(files_, path)) > 0) refuse(EROFS, "cannot remove " + path);
  files_.files().deleteForTest(path);
  identities_.erase(files_.files().normalize(path));
  return true;
}

std::string FakeFaxHost::makeScratchDirectory() {
  const std::string path = "/scratch/" + std::to_string(++scratchCount_);
  files_.files().addDirectory(path);
  made(path);
  return path;
}

void FakeFaxHost::removeScratchDirectory(const std::string& path) {
  note("scrap " + path);
  for (const std::string& file : scratchFiles_) {
    // The added slash keeps /scratch/1 from matching files under /scratch/12.
    if (file.rfind(path + "/", 0) == 0) files_.files().deleteForTest(file);
  }
}

std::unique_ptr<Lock> FakeFaxHost::lockFile(const std::string& path,
                                            std::chrono::milliseconds wait) {
  needParent(path);
  if (!files_.files().hasFile(path) && links.count(files_.files().normalize(path)) == 0) {
    files_.files().addFile(path, "");
    made(path);
  }
  needOwn(path, false);
  // Nothing sleeps here; `wait` only appears in a note. Both flags are read after this note, so
  // onCall can end the wait: setting `signalled` to 15 gives "ended by signal 15" and nullptr, and
  // clearing `turnTaken` gives the lock. A signal also stops the call when the lock is free.
  if (turnTaken) note("lock " + path + ": waiting");
  if (signalled != 0) {
    note("lock " + path + ": ended by signal " + std::to_string(signalled));
    return nullptr;
  }
  if (turnTaken) {
    note("lock " + path + ": waited " + std::to_string(wait.count()) + " ms");
    return nullptr;
  }
  note("lock " + path);
  return std::make_unique<NotedLock>(calls, path);
}

std::unique_ptr<Lock> FakeFaxHost::lockOpenFile(OpenFile& file, std::chrono::milliseconds) {
  const auto& open = dynamic_cast<FakeOpenFile&>(file);
  if (open.owner != uid) refuse(EPERM, open.path + " is not ours");
  if (faxLocked) {
    note("lock fax " + open.path + ": held");
    return nullptr;
  }
  note("lock fax " + open.path);
  // The prefix makes the destructor note "unlock fax PATH". It also means that lockText() and
  // setLockText(), which use the lock's path as a file name, need a lock from lockFile().
  return std::make_unique<NotedLock>(calls, "fax " + open.path);
}

bool FakeFaxHost::names(const std::string& path, OpenFile& file) {
  const auto found = identities_.find(files_.files().normalize(path));
  // -1 marks a file that has no identity yet and 0 no file at all; opened files have numbers from
  // 1, so neither matches.
  const int identity = found != identities_.end()     ? found->second
                       : files_.files().hasFile(path) ? -1
                                                      : 0;
  return identity == dynamic_cast<FakeOpenFile&>(file).identity;
}

std::string FakeFaxHost::lockText(const Lock& lock) {
  return files_.files().fileBytes(dynamic_cast<const NotedLock&>(lock).path());
}

void FakeFaxHost::setLockText(const Lock& lock, std::string_view text) {
  const std::string& path = dynamic_cast<const NotedLock&>(lock).path();
  note("keep " + path + ": " + std::string(text));
  files_.files().addFile(path, std::string(text));
}

std::string FakeFaxHost::userName(unsigned id) {
  const auto found = users.find(id);
  return found == users.end() ? std::to_string(id) : found->second;
}

void FakeFaxHost::becomeUser(unsigned id) {
  note("become " + std::to_string(id));
  // The change goes one way: once uid is not 0, a further one is refused with EPERM before the
  // user is even looked up.
  if (uid != 0) refuse(EPERM, "only root takes another user's identity");
  if (users.count(id) == 0) refuse(ENOENT, "the user " + std::to_string(id) + " is not known");
  uid = id;
}

std::string FakeFaxHost::findProgram(const std::string& name) {
  return installed.count(name) > 0 ? "/usr/bin/" + name : "";
}

ProgramEnd FakeFaxHost::runProgram(const ProgramStart& start) {
  std::string noted = "run";
  for (const std::string& word : start.argv) noted += " " + word;
  // An empty directory stands for the current one: the words lp and a, started in /w, are noted as
  // "run lp a in /w".
  note(noted + " in " + (start.directory.empty() ? files_.files().cwd() : start.directory));
  if (!programs) return {false, -1, 0, "no such file or directory"};
  return programs(start);
}

void FakeFaxHost::log(std::string_view ident, std::string_view line, bool error) {
  std::string noted =
      std::string(error ? "error " : "log ") + std::string(ident) + ": " + std::string(line);
  note(noted);
  logged.push_back(noted);
}

}  // namespace meridox::fake
