/*
 * Keeps each file as an entry in a map keyed by absolute path, and the directories in a set beside
 * it. Opening, deleting and changing directory first record the call with the owner, then enter
 * it, where a planned fault throws, and only then touch the tree, so a faulted call is in the
 * trace but has changed nothing. The handles given out hold a path and look the entry up again
 * when they need it, and they share its open count, which blocks deletion. They refer back to the
 * file system, so they must be gone before it is.
 */
#include "testing/fake_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/run_error.h"
#include "platform/wildcards.h"
#include "testing/fake_platform.h"

namespace meridox::fake {

namespace {

// "/A/SEND.BAT" gives "SEND.BAT" and "/" gives an empty name.
std::string lastComponent(const std::string& absolute) {
  return absolute.substr(absolute.rfind('/') + 1);
}

}  // namespace

class FakeFileSystem::Input : public InputFile {
 public:
  Input(FakeFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {
    ++files_.files_[path_].openCount;
  }
  ~Input() override {
    // Uses find() because operator[] would bring a file deleted while open back as an empty entry.
    auto it = files_.files_.find(path_);
    if (it != files_.files_.end()) --it->second.openCount;
  }
  std::size_t read(char* buffer, std::size_t size) override {
    // Reads are counted and can fail, but leave no event in the trace.
    files_.owner_.enter(Op::kRead);
    auto it = files_.files_.find(path_);
    if (it == files_.files_.end()) return 0;
    const std::string& bytes = it->second.bytes;
    // The inner min keeps the unsigned subtraction from wrapping if the file has become shorter
    // than position_. With 10 bytes, a chunk limit of 4 and a buffer of 8, successive reads return
    // 4, 4, 2 and then 0 for the end.
    std::size_t n =
        std::min({size, files_.readChunk_, bytes.size() - std::min(position_, bytes.size())});
    std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  FakeFileSystem& files_;
  std::string path_;
  std::size_t position_ = 0;
};

// The bytes of a file open for writing, as the log's lock and SEND.BAT see them.
class FakeFileSystem::StoredBytes : public OutputFile {
 public:
  StoredBytes(FakeFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}
  std::uint64_t size() override { return entry().bytes.size(); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    const std::string& bytes = entry().bytes;
    if (offset >= bytes.size()) return 0;
    std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  }
  void writeAt(std::uint64_t offset, std::string_view data) override {
    files_.owner_.record("writeAt " + path_);
    files_.owner_.enter(Op::kWriteAt);
    checkOverwrite();
    std::string& bytes = entry().bytes;
    // replace() throws for an offset past the end, so the file grows first. Writing 3 bytes at
    // offset 6 of a 4-byte file resizes it to 9 and leaves zero bytes at 4 and 5.
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
    bytes.replace(offset, data.size(), data);
  }
  // Asked by writeAt() before it changes a byte, and open to callers who want to know beforehand.
  // append() does not ask, so an append-only file can still grow.
  void checkOverwrite() override {
    if (entry().appendOnly) throw RunError(err::kDeviceIoError);
  }
  void append(std::string_view data) override {
    files_.owner_.record("append " + path_);
    files_.owner_.enter(Op::kAppend);
    entry().bytes += data;
  }

 protected:
  // Looked up on every use, so no reference outlives a deletion; a path that has gone is entered
  // again as an empty file.
  FileEntry& entry() { return files_.files_[path_]; }

  FakeFileSystem& files_;
  std::string path_;
};

class FakeFileSystem::Output : public StoredBytes {
 public:
  Output(FakeFileSystem& files, std::string path) : StoredBytes(files, std::move(path)) {
    ++files_.files_[path_].openCount;
  }
  ~Output() override { release(); }
  void close() override {
    files_.owner_.record("close " + path_);
    // The count is lowered before enter() can throw, so a close that fails still leaves the file
    // closed and the destructor does not lower the count again. A second close is recorded but not
    // counted as a kClose call.
    bool wasOpen = open_;
    release();
    if (wasOpen) files_.owner_.enter(Op::kClose);
  }

 private:
  void release() {
    if (!open_) return;
    open_ = false;
    auto it = files_.files_.find(path_);
    if (it != files_.files_.end()) --it->second.openCount;
  }

  bool open_ = true;
};

// The log's lock is counted, so that tests see what happens while it is locked.
class FakeFileSystem::Append : public AppendFile {
 public:
  Append(FakeFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {
    ++files_.files_[path_].openCount;
  }
  ~Append() override { release(); }

  std::unique_ptr<OutputFile> lock(BreakDuringWait onBreak) override {
    files_.owner_.record("lock " + path_);
    files_.owner_.enter(Op::kLock);
    // The busy state is tested after enter(), so a planned fault comes before it. There is no real
    // waiting: a pending break ends the lock only if the caller allows it, and otherwise the
    // refusal comes at once.
    if (files_.lockBusy_) {
      if (onBreak == BreakDuringWait::kEndsIt && files_.owner_.platform().terminal.breakPending()) {
        throw BreakRequested{};
      }
      throw RunError(err::kPermissionDenied);
    }
    return std::make_unique<Locked>(files_, path_);
  }
  void close() override {
    files_.owner_.record("close " + path_);
    bool wasOpen = open_;
    release();
    if (wasOpen) files_.owner_.enter(Op::kClose);
  }

 private:
  class Locked : public StoredBytes {
   public:
    Locked(FakeFileSystem& files, std::string path) : StoredBytes(files, std::move(path)) {
      ++files_.locked_;
    }
    ~Locked() override { letGo(); }
    void close() override { letGo(); }

   private:
    // Runs once, whether close() or the destructor comes first. The count drops before the event
    // is recorded, so the "release" event no longer counts this lock. No operation is entered, so
    // a release cannot be made to fail.
    void letGo() {
      if (!locking_) return;
      locking_ = false;
      --files_.locked_;
      files_.owner_.record("release " + path_);
    }

    bool locking_ = true;
  };

  void release() {
    if (!open_) return;
    open_ = false;
    auto it = files_.files_.find(path_);
    if (it != files_.files_.end()) --it->second.openCount;
  }

  FakeFileSystem& files_;
  std::string path_;
  bool open_ = true;
};

FakeFileSystem::FakeFileSystem(FakePlatform& owner) : owner_(owner) {}

void FakeFileSystem::checkName(const std::string& path) {
  owner_.record("checkName " + path);
  owner_.enter(Op::kCheckName);
  if (path.empty()) throw RunError(err::kBadFileNameOrNumber);
  if (hasWildcards(path)) throw RunError(err::kBadFileName);
}

std::unique_ptr<InputFile> FakeFileSystem::openForReading(const std::string& path,
                                                          Sharing sharing) {
  owner_.record(std::string("openForReading ") + path +
                (sharing == Sharing::kDenyNone ? " deny-none" : ""));
  owner_.enter(Op::kOpenForReading);
  std::string absolute = existingFile(path);
  return std::make_unique<Input>(*this, absolute);
}

std::unique_ptr<AppendFile> FakeFileSystem::openForAppend(const std::string& path) {
  owner_.record("openForAppend " + path);
  owner_.enter(Op::kOpenForAppend);
  return std::make_unique<Append>(*this, writableFile(path, false));
}

std::unique_ptr<OutputFile> FakeFileSystem::createForWriting(const std::string& path) {
  owner_.record("createForWriting " + path);
  owner_.enter(Op::kCreateForWriting);
  // The file is emptied here, on opening, but after enter(): a planned fault leaves the old bytes
  // in place.
  return std::make_unique<Output>(*this, writableFile(path, true));
}

void FakeFileSystem::deleteMatching(const std::string& pattern) {
  owner_.record("deleteMatching " + pattern);
  owner_.enter(Op::kDeleteMatching);
  std::string absolute = normalize(pattern);
  std::string directory = parentOf(absolute);
  std::string name = lastComponent(absolute);
  // A missing directory counts as nothing matched, hence 53 and not 76.
  if (!isDirectory(directory)) throw RunError(err::kFileNotFound);
  // A leading dot hides a file from wildcards, not from its own name.
  const bool exact = !hasWildcards(name);
  // The matches are gathered first and erased after the loop, so one open or read-only file among
  // them stops the call with nothing deleted. Erasing inside the loop would also invalidate its
  // iterator.
  std::vector<std::string> victims;
  for (const auto& [path, entry] : files_) {
    if (parentOf(path) != directory) continue;
    std::string candidate = lastComponent(path);
    if (candidate.empty() || (candidate[0] == '.' && !exact)) continue;
    if (!matchesWildcards(name, candidate)) continue;
    if (entry.openCount > 0) throw RunError(err::kFileAlreadyOpen);
    if (entry.readOnly) throw RunError(err::kPathFileAccessError);
    victims.push_back(path);
  }
  if (victims.empty()) throw RunError(err::kFileNotFound);
  for (const auto& path : victims) files_.erase(path);
}

void FakeFileSystem::changeDirectory(const std::string& path) {
  owner_.record("changeDirectory " + path);
  owner_.enter(Op::kChangeDirectory);
  // Needed because normalize() turns an empty path into the current directory, which would pass
  // the next check.
  if (path.empty()) throw RunError(err::kPathNotFound);
  std::string absolute = normalize(path);
  if (!isDirectory(absolute)) throw RunError(err::kPathNotFound);
  cwd_ = absolute;
}

std::unique_ptr<Lock> FakeFileSystem::lockCurrentDirectory() {
  owner_.record("lockCurrentDirectory");
  owner_.enter(Op::kLockDirectory);
  struct DirectoryLock : Lock {
    DirectoryLock(FakePlatform& owner, std::string dir) : owner(owner), dir(std::move(dir)) {}
    // Uses the name kept at locking, so the event names the right directory even if the current
    // one has changed since. The lock itself restrains nothing.
    ~DirectoryLock() override { owner.record("unlockDirectory " + dir); }
    FakePlatform& owner;
    std::string dir;
  };
  return std::make_unique<DirectoryLock>(owner_, cwd_);
}

namespace {

struct NamedDirectory : DirectoryMark {
  explicit NamedDirectory(std::string name) : name(std::move(name)) {}
  std::string name;
};

}  // namespace

std::unique_ptr<DirectoryMark> FakeFileSystem::markCurrentDirectory() {
  owner_.record("markCurrentDirectory");
  owner_.enter(Op::kMarkDirectory);
  return std::make_unique<NamedDirectory>(cwd_);
}

void FakeFileSystem::returnTo(const DirectoryMark& mark) {
  // The cast is unchecked: the mark must come from markCurrentDirectory() of this class.
  const std::string& name = static_cast<const NamedDirectory&>(mark).name;
  owner_.record("changeDirectory " + name);
  owner_.enter(Op::kChangeDirectory);
  if (!isDirectory(name)) throw RunError(err::kPathNotFound);
  cwd_ = name;
}

void FakeFileSystem::addDirectory(const std::string& path) {
  std::string absolute = normalize(path);
  // Walks up to the root, which is in the set from the start: "/A/B/C" adds itself, "/A/B" and
  // "/A".
  while (absolute != "/") {
    directories_.insert(absolute);
    absolute = parentOf(absolute);
  }
}

void FakeFileSystem::addFile(const std::string& path, std::string bytes, bool readOnly) {
  std::string absolute = normalize(path);
  addDirectory(parentOf(absolute));
  // The whole entry is replaced, so an append-only mark is dropped and the open count starts at 0
  // again.
  files_[absolute] = FileEntry{std::move(bytes), readOnly, false, 0};
}

bool FakeFileSystem::hasFile(const std::string& path) const {
  return files_.count(normalize(path));
}

std::vector<std::string> FakeFileSystem::filesUnder(const std::string& path) const {
  // The closing slash keeps "/AB/X" out of the files under "/A". The map is sorted, so the paths
  // with this prefix stand together and the loop can stop at the first one without it.
  const std::string prefix = normalize(path) + "/";
  std::vector<std::string> found;
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.rfind(prefix, 0) == 0;
       ++it) {
    found.push_back(it->first);
  }
  return found;
}

std::string FakeFileSystem::fileBytes(const std::string& path) const {
  auto it = files_.find(normalize(path));
  return it == files_.end() ? std::string() : it->second.bytes;
}

void FakeFileSystem::setReadOnly(const std::string& path, bool readOnly) {
  files_.at(normalize(path)).readOnly = readOnly;
}

void FakeFileSystem::setAppendOnly(const std::string& path) {
  files_.at(normalize(path)).appendOnly = true;
}

std::size_t FakeFileSystem::openFileCount() const {
  std::size_t open = 0;
  for (const auto& [path, entry] : files_) open += entry.openCount;
  return open;
}

// Works on text alone and does not ask whether the path exists. From "/A/B", the path "../C//./D"
// becomes "/A/C/D"; a ".." at the root is dropped, so "/../X" becomes "/X". The result has no
// trailing slash unless it is the root itself.
std::string FakeFileSystem::normalize(const std::string& path) const {
  std::string full = !path.empty() && path[0] == '/' ? path : cwd_ + "/" + path;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const auto& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool FakeFileSystem::isDirectory(const std::string& absolute) const {
  return directories_.count(absolute) > 0;
}

std::string FakeFileSystem::parentOf(const std::string& absolute) {
  std::size_t slash = absolute.rfind('/');
  // For "/A" the part before the slash is empty, so the root is named outright. Expects a
  // normalized path.
  return slash == 0 ? "/" : absolute.substr(0, slash);
}

std::string FakeFileSystem::existingFile(const std::string& path) {
  std::string absolute = normalize(path);
  // The order decides the error: a directory gives 75, then a missing parent 76, and only then a
  // missing file 53.
  if (isDirectory(absolute)) throw RunError(err::kPathFileAccessError);
  if (!isDirectory(parentOf(absolute))) throw RunError(err::kPathNotFound);
  if (!files_.count(absolute)) throw RunError(err::kFileNotFound);
  return absolute;
}

std::string FakeFileSystem::writableFile(const std::string& path, bool empty) {
  std::string absolute = normalize(path);
  if (isDirectory(absolute)) throw RunError(err::kPathFileAccessError);
  if (!isDirectory(parentOf(absolute))) throw RunError(err::kPathNotFound);
  auto it = files_.find(absolute);
  if (it != files_.end() && it->second.readOnly) throw RunError(err::kPathFileAccessError);
  // Creates the entry if there is none, so a new file exists from its opening, even if nothing is
  // ever written. The checks come first, so a refused opening neither adds a file nor empties one.
  FileEntry& entry = files_[absolute];
  if (empty) entry.bytes.clear();
  return absolute;
}

}  // namespace meridox::fake
