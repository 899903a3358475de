/*
 * Plays the whole platform in memory: files, clock, command interpreter, terminal and process exit
 * are nested classes that work on the state of one shared owner. Calls that can be made to fail
 * pass enter(), which counts them and may throw a planted fault; a close has released its file by
 * then, the others have not acted yet. Paths go through normalize() before they serve as keys.
 * Recorded events carry the directory, the open-file count and the hold count of their moment, so
 * tests can check order as well as outcome.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/run_error.h"
#include "platform/wildcards.h"

namespace meridox::fake {

namespace {

// Expects a normalized path, which has at least one slash: "/in/A.TXT" gives "A.TXT", and "/"
// gives an empty name.
std::string lastComponent(const std::string& absolute) {
  return absolute.substr(absolute.rfind('/') + 1);
}

}  // namespace

// An open file for reading. It counts as open from construction to destruction, and its reads are
// counted for faults but leave no event.
class FakePlatform::Input : public InputFile {
 public:
  Input(FakePlatform& owner, std::string path) : owner_(owner), path_(std::move(path)) {
    ++owner_.files_[path_].openCount;
  }
  ~Input() override {
    // Looked up with find, because operator[] would bring a missing file back as an empty one.
    auto it = owner_.files_.find(path_);
    if (it != owner_.files_.end()) --it->second.openCount;
  }
  std::size_t read(char* buffer, std::size_t size) override {
    owner_.enter(Op::kRead);
    auto it = owner_.files_.find(path_);
    if (it == owner_.files_.end()) return 0;
    const std::string& bytes = it->second.bytes;
    // Hands out the least of what was asked, the read chunk and what is left: with 10 bytes,
    // position 8, size 512 and chunk 7 that is 2. The inner min keeps the unsigned subtraction
    // from wrapping when the file has become shorter than position_.
    std::size_t n =
        std::min({size, owner_.readChunk_, bytes.size() - std::min(position_, bytes.size())});
    std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  FakePlatform& owner_;
  std::string path_;
  std::size_t position_ = 0;
};

// A file open for writing. The bytes stay in the owner's entry, so a write is visible at once to
// fileBytes() and to other open handles.
class FakePlatform::Output : public OutputFile {
 public:
  Output(FakePlatform& owner, std::string path) : owner_(owner), path_(std::move(path)) {
    ++owner_.files_[path_].openCount;
  }
  // Destruction without close() lowers the count silently: it records nothing and meets no planted
  // fault, so nothing is thrown from a destructor.
  ~Output() override { release(); }
  std::uint64_t size() override { return entry().bytes.size(); }
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    const std::string& bytes = entry().bytes;
    // Must come before the subtraction below, which is unsigned and would wrap for an offset past
    // the end.
    if (offset >= bytes.size()) return 0;
    std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  }
  void writeAt(std::uint64_t offset, std::string_view data) override {
    // Recorded before enter(), so a write that fails by a planted fault still shows in the trace
    // while the bytes stay as they were.
    owner_.record("writeAt " + path_);
    owner_.enter(Op::kWriteAt);
    std::string& bytes = entry().bytes;
    // The file only ever grows here: 5 bytes at offset 10 of an 8-byte file make it 15 long, with
    // zeros at 8 and 9, and a write in the middle leaves the tail in place.
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
    bytes.replace(offset, data.size(), data);
  }
  void close() override {
    owner_.record("close " + path_);
    // The file is released before the fault can be thrown, so a failed close still leaves it
    // closed. A second close is recorded but neither counted nor able to fail.
    bool wasOpen = open_;
    release();
    if (wasOpen) owner_.enter(Op::kClose);
  }

 private:
  FileEntry& entry() { return owner_.files_[path_]; }
  // open_ lets the count drop once only, although close() and the destructor both come here.
  void release() {
    if (!open_) return;
    open_ = false;
    auto it = owner_.files_.find(path_);
    if (it != owner_.files_.end()) --it->second.openCount;
  }

  FakePlatform& owner_;
  std::string path_;
  bool open_ = true;
};

// The log's hold is counted, so that tests see what happens while it is held.
class FakePlatform::Append : public AppendFile {
 public:
  Append(FakePlatform& owner, std::string path) : owner_(owner), path_(std::move(path)) {
    ++owner_.files_[path_].openCount;
  }
  ~Append() override { release(); }

  // Gives the exclusive hold needed to write to the log. When the log is set busy, a pending break
  // wins over the permission error; asking for it counts as a break check and so moves the count
  // that breakAt_ is compared with.
  std::unique_ptr<OutputFile> hold() override {
    owner_.record("hold " + path_);
    owner_.enter(Op::kHold);
    if (owner_.holdBusy_) {
      if (owner_.platform_.terminal.breakPending()) throw BreakRequested{};
      throw RunError(err::kPermissionDenied);
    }
    return std::make_unique<Held>(owner_, path_);
  }
  void close() override {
    owner_.record("close " + path_);
    bool wasOpen = open_;
    release();
    if (wasOpen) owner_.enter(Op::kClose);
  }

 private:
  // The hold itself, through which the log is read and written. It raises held_ and not the open
  // count, since the append file underneath is already counted.
  class Held : public OutputFile {
   public:
    Held(FakePlatform& owner, std::string path) : owner_(owner), path_(std::move(path)) {
      ++owner_.held_;
    }
    ~Held() override { letGo(); }
    std::uint64_t size() override { return entry().bytes.size(); }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
      const std::string& bytes = entry().bytes;
      if (offset >= bytes.size()) return 0;
      std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
      std::memcpy(buffer, bytes.data() + offset, n);
      return n;
    }
    void writeAt(std::uint64_t offset, std::string_view data) override {
      owner_.record("writeAt " + path_);
      owner_.enter(Op::kWriteAt);
      std::string& bytes = entry().bytes;
      if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
      bytes.replace(offset, data.size(), data);
    }
    // Letting go is recorded as "release", not "close", and does not count as a kClose call.
    void close() override { letGo(); }

   private:
    FileEntry& entry() { return owner_.files_[path_]; }
    void letGo() {
      if (!holding_) return;
      // Set first, so that close() followed by destruction releases once. held_ drops before the
      // event is recorded, so the "release" event already shows the hold as gone.
      holding_ = false;
      --owner_.held_;
      owner_.record("release " + path_);
    }

    FakePlatform& owner_;
    std::string path_;
    bool holding_ = true;
  };

  void release() {
    if (!open_) return;
    open_ = false;
    auto it = owner_.files_.find(path_);
    if (it != owner_.files_.end()) --it->second.openCount;
  }

  FakePlatform& owner_;
  std::string path_;
  bool open_ = true;
};

// The file calls. Each public one records its event, then meets planted faults, and only then
// looks at the path, so a planted error comes before a natural one.
class FakePlatform::Files : public FileSystem {
 public:
  explicit Files(FakePlatform& owner) : owner_(owner) {}

  // Judges the spelling alone; whether the file exists is not asked.
  void checkName(const std::string& path) override {
    owner_.record("checkName " + path);
    owner_.enter(Op::kCheckName);
    if (path.empty()) throw RunError(err::kBadFileNameOrNumber);
    if (hasWildcards(path)) throw RunError(err::kBadFileName);
  }

  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override {
    owner_.record(std::string("openForReading ") + path +
                  (sharing == Sharing::kDenyNone ? " deny-none" : ""));
    owner_.enter(Op::kOpenForReading);
    std::string absolute = existingFile(path);
    return std::make_unique<Input>(owner_, absolute);
  }

  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
    owner_.record("openForAppend " + path);
    owner_.enter(Op::kOpenForAppend);
    return std::make_unique<Append>(owner_, writableFile(path, false));
  }

  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override {
    owner_.record("createForWriting " + path);
    owner_.enter(Op::kCreateForWriting);
    return std::make_unique<Output>(owner_, writableFile(path, true));
  }

  // Deletes all matches or none: victims are collected first, and one open or read-only match
  // throws before anything is erased. Collecting first also keeps the loop from erasing in the map
  // it is walking.
  void deleteMatching(const std::string& pattern) override {
    owner_.record("deleteMatching " + pattern);
    owner_.enter(Op::kDeleteMatching);
    std::string absolute = owner_.normalize(pattern);
    std::string directory = parentOf(absolute);
    std::string name = lastComponent(absolute);
    // A missing directory is reported as a missing file here, unlike in the open calls, which say
    // path not found.
    if (!owner_.isDirectory(directory)) throw RunError(err::kFileNotFound);
    // A leading dot hides a file from wildcards, not from its own name.
    const bool exact = !hasWildcards(name);
    std::vector<std::string> victims;
    for (const auto& [path, entry] : owner_.files_) {
      if (parentOf(path) != directory) continue;
      std::string candidate = lastComponent(path);
      if (candidate.empty() || (candidate[0] == '.' && !exact)) continue;
      if (!matchesWildcards(name, candidate)) continue;
      if (entry.openCount > 0) throw RunError(err::kFileAlreadyOpen);
      if (entry.readOnly) throw RunError(err::kPathFileAccessError);
      victims.push_back(path);
    }
    if (victims.empty()) throw RunError(err::kFileNotFound);
    for (const auto& path : victims) owner_.files_.erase(path);
  }

  void changeDirectory(const std::string& path) override {
    owner_.record("changeDirectory " + path);
    owner_.enter(Op::kChangeDirectory);
    if (path.empty()) throw RunError(err::kPathNotFound);
    std::string absolute = owner_.normalize(path);
    if (!owner_.isDirectory(absolute)) throw RunError(err::kPathNotFound);
    // Kept absolute, as normalize() puts it in front of relative names. The event above was
    // recorded before this, so it still carries the old directory.
    owner_.cwd_ = absolute;
  }

  // The lock shows in the trace only; it does not stop changeDirectory. It keeps its own copy of
  // the directory, so the unlock event names the locked one even after a change.
  std::unique_ptr<Lock> lockCurrentDirectory() override {
    owner_.record("lockCurrentDirectory");
    owner_.enter(Op::kLockDirectory);
    struct Held : Lock {
      Held(FakePlatform& owner, std::string dir) : owner(owner), dir(std::move(dir)) {}
      ~Held() override { owner.record("unlockDirectory " + dir); }
      FakePlatform& owner;
      std::string dir;
    };
    return std::make_unique<Held>(owner_, owner_.cwd_);
  }

 private:
  std::string existingFile(const std::string& path) {
    std::string absolute = owner_.normalize(path);
    // The order decides the error: a directory gives an access error, a missing parent path not
    // found, and only then can a missing file be file not found.
    if (owner_.isDirectory(absolute)) throw RunError(err::kPathFileAccessError);
    if (!owner_.isDirectory(parentOf(absolute))) throw RunError(err::kPathNotFound);
    if (!owner_.files_.count(absolute)) throw RunError(err::kFileNotFound);
    return absolute;
  }

  // Resolves a name for append or create, with `empty` dropping the old bytes. The read-only check
  // comes before the entry is touched, so a refused file keeps its content.
  std::string writableFile(const std::string& path, bool empty) {
    std::string absolute = owner_.normalize(path);
    if (owner_.isDirectory(absolute)) throw RunError(err::kPathFileAccessError);
    if (!owner_.isDirectory(parentOf(absolute))) throw RunError(err::kPathNotFound);
    auto it = owner_.files_.find(absolute);
    if (it != owner_.files_.end() && it->second.readOnly) {
      throw RunError(err::kPathFileAccessError);
    }
    // operator[] creates the file when it is not there yet.
    FileEntry& entry = owner_.files_[absolute];
    if (empty) entry.bytes.clear();
    return absolute;
  }

  FakePlatform& owner_;
};

class FakePlatform::FakeClock : public Clock {
 public:
  explicit FakeClock(FakePlatform& owner) : owner_(owner) {}
  ClockReading now() override {
    owner_.record("clock");
    if (owner_.clock_.empty()) return ClockReading{1996, 6, 15, 14, 3, 27, 0};
    ClockReading reading = owner_.clock_.front();
    // The last reading is never removed: set to A and B, the clock gives A, B, B and so on.
    if (owner_.clock_.size() > 1) owner_.clock_.pop_front();
    return reading;
  }

 private:
  FakePlatform& owner_;
};

class FakePlatform::Interpreter : public CommandInterpreter {
 public:
  explicit Interpreter(FakePlatform& owner) : owner_(owner) {}
  void runBatchJob(const std::string& jobName) override {
    owner_.record("runBatchJob " + jobName);
    owner_.enter(Op::kRunBatchJob);
    // The job's text is copied before the callback runs, since that may change or delete the job
    // file. A job stopped by a planted fault never gets into jobs_.
    owner_.jobs_.push_back({owner_.cwd_, jobName, owner_.fileBytes(jobName)});
    if (owner_.onJob_) owner_.onJob_(owner_);
    // Works once: the break arrives during this job and is seen at the next breakPending().
    if (owner_.breakInJob_) {
      owner_.breakInJob_ = false;
      owner_.breakArrived_ = true;
    }
  }

 private:
  FakePlatform& owner_;
};

class FakePlatform::Screen : public Terminal {
 public:
  explicit Screen(FakePlatform& owner) : owner_(owner) {}
  void clearTextArea() override {
    owner_.record("clearTextArea");
    // Stops short of row kRows, which lies outside the text area and keeps its content.
    for (int r = 0; r < kRows - 1; ++r) {
      for (auto& cell : owner_.screen_[r]) cell = Cell{' ', owner_.colour_};
    }
    owner_.cursorRow_ = 1;
    owner_.cursorColumn_ = 1;
    owner_.console_ += '\f';
  }
  void setForeground(int colour) override {
    owner_.record("setForeground " + std::to_string(colour));
    owner_.colour_ = colour;
  }
  void write(std::string_view text) override {
    owner_.record("write " + std::string(text));
    for (char ch : text) owner_.putChar(ch);
    // console_ gets the text as written, without the line breaks that wrapping makes on the
    // screen.
    owner_.console_ += text;
  }
  void lineEnd() override {
    owner_.record("lineEnd");
    owner_.newLine();
    owner_.console_ += '\n';
  }
  // Does not wait; the length is only noted, and a break set for a pause arrives here.
  void pauseTicks(int ticks) override {
    owner_.record("pauseTicks " + std::to_string(ticks));
    owner_.pauses_.push_back(ticks);
    if (owner_.breakInPause_) {
      owner_.breakInPause_ = false;
      owner_.breakArrived_ = true;
    }
  }
  // A break can be set for the n-th check or for the moment a number of events has been recorded.
  // Once it has arrived, later checks keep reporting it.
  bool breakPending() override {
    ++owner_.breakChecks_;
    owner_.eventsAtChecks_.push_back(owner_.events_.size());
    if (owner_.breakAt_ >= 0 && owner_.breakChecks_ >= owner_.breakAt_) owner_.breakArrived_ = true;
    if (owner_.events_.size() >= owner_.breakAtEvent_) owner_.breakArrived_ = true;
    return owner_.breakArrived_;
  }
  void discardTypeAhead() override {
    owner_.record("discardTypeAhead");
    ++owner_.discards_;
  }

 private:
  FakePlatform& owner_;
};

class FakePlatform::Exit : public Process {
 public:
  explicit Exit(FakePlatform& owner) : owner_(owner) {}
  // Throws instead of ending the process, so a test can catch the status; the stack unwinds on the
  // way, which closes files still held by objects there.
  [[noreturn]] void exit(int status) override {
    owner_.record("exit " + std::to_string(status));
    throw Exited{status};
  }

 private:
  FakePlatform& owner_;
};

FakePlatform::FakePlatform()
    : filesImpl_(std::make_unique<Files>(*this)),
      clockImpl_(std::make_unique<FakeClock>(*this)),
      interpreterImpl_(std::make_unique<Interpreter>(*this)),
      screenImpl_(std::make_unique<Screen>(*this)),
      exitImpl_(std::make_unique<Exit>(*this)),
      platform_{*filesImpl_, *clockImpl_, *interpreterImpl_, *screenImpl_, *exitImpl_} {
  // Needed here because addDirectory() stops before the root and never inserts it.
  directories_.insert("/");
}

FakePlatform::~FakePlatform() = default;

// Adds the missing parents too: "/a/b" inserts "/a/b" and then "/a".
void FakePlatform::addDirectory(const std::string& path) {
  std::string absolute = normalize(path);
  while (absolute != "/") {
    directories_.insert(absolute);
    absolute = parentOf(absolute);
  }
}

void FakePlatform::addFile(const std::string& path, std::string bytes, bool readOnly) {
  std::string absolute = normalize(path);
  addDirectory(parentOf(absolute));
  // Replaces an existing entry as a whole, including its read-only flag and open count.
  files_[absolute] = FileEntry{std::move(bytes), readOnly, 0};
}

bool FakePlatform::hasFile(const std::string& path) const { return files_.count(normalize(path)); }

// A missing file and an empty one give the same result; hasFile() tells them apart.
std::string FakePlatform::fileBytes(const std::string& path) const {
  auto it = files_.find(normalize(path));
  return it == files_.end() ? std::string() : it->second.bytes;
}

void FakePlatform::setReadOnly(const std::string& path, bool readOnly) {
  // at() throws for a file that was never added, rather than creating one.
  files_.at(normalize(path)).readOnly = readOnly;
}

// Counts opens, not files: one file opened twice gives 2.
std::size_t FakePlatform::openFileCount() const {
  std::size_t open = 0;
  for (const auto& [path, entry] : files_) open += entry.openCount;
  return open;
}

// Plants a fault for the `nth` call of `op`, counted from 1 since the double was built and not
// from this call. Number 0 stands for running out of memory; with `fromThenOn` later calls fail as
// well.
void FakePlatform::fail(Op op, int nth, int number, bool fromThenOn) {
  faults_.insert({op, Fault{nth, number, fromThenOn}});
}

// Includes the calls that failed by a planted fault, as they are counted before the throw.
int FakePlatform::calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

void FakePlatform::setClock(std::vector<ClockReading> readings) {
  clock_.assign(readings.begin(), readings.end());
}

std::string FakePlatform::row(int row) const {
  std::string text;
  for (const Cell& cell : screen_[row - 1]) text += cell.ch;
  // On a blank row nothing is found, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> FakePlatform::trace() const {
  std::vector<std::string> whats;
  for (const Event& event : events_) whats.push_back(event.what);
  return whats;
}

// Works on the text alone, whether or not the path exists. From "/start", "../in//A.TXT" becomes
// "/in/A.TXT": ".." removes "start" and the empty part is dropped. At the root ".." has no effect,
// and an empty path gives the current directory.
std::string FakePlatform::normalize(const std::string& path) const {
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

void FakePlatform::record(std::string what) {
  events_.push_back(Event{std::move(what), cwd_, openFileCount(), held_});
}

void FakePlatform::enter(Op op) {
  int call = ++calls_[op];
  auto [first, last] = faults_.equal_range(op);
  for (auto it = first; it != last; ++it) {
    const Fault& fault = it->second;
    // With nth 2, only the second call fails; with fromThenOn, the second and those after it.
    if (call != fault.nth && !(fault.fromThenOn && call > fault.nth)) continue;
    if (fault.number == 0) throw std::bad_alloc();
    throw RunError(fault.number);
  }
}

bool FakePlatform::isDirectory(const std::string& absolute) const {
  return directories_.count(absolute) > 0;
}

// Needs a normalized path: "/in/A" gives "/in", while "/A" and "/" both give "/".
std::string FakePlatform::parentOf(const std::string& absolute) {
  std::size_t slash = absolute.rfind('/');
  return slash == 0 ? "/" : absolute.substr(0, slash);
}

void FakePlatform::putChar(char ch) {
  // Wrapping waits for the next character, so a line that fills the last column exactly and is
  // then ended takes one row, not two.
  if (cursorColumn_ > kColumns) newLine();
  screen_[cursorRow_ - 1][cursorColumn_ - 1] = Cell{ch, colour_};
  ++cursorColumn_;
}

// Moves down within the text area, rows 1 to kRows - 1. On its last row the cursor stays, the rows
// above shift up by one, and the freed row, index kRows - 2, is blanked in the current colour.
void FakePlatform::newLine() {
  cursorColumn_ = 1;
  if (cursorRow_ < kRows - 1) {
    ++cursorRow_;
    return;
  }
  for (int r = 0; r < kRows - 2; ++r) {
    std::copy(std::begin(screen_[r + 1]), std::end(screen_[r + 1]), std::begin(screen_[r]));
  }
  for (auto& cell : screen_[kRows - 2]) cell = Cell{' ', colour_};
}

}  // namespace meridox::fake
