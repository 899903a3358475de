/*
 * Lets runOnce work on an overlay kept in memory above the host's files, and records what it would
 * change and where it would fail. Files turns each name into a key and looks it up in `overlay_`,
 * then in `supplied_`, then on the host; Output and Appended edit the overlay entry instead of the
 * host's file. Entries, open counts and the current directory are shared through the
 * DryRunPlatform, so each operation sees the effects of those before it. Redirections and supplied
 * files must be set up before run(); effects() sums up the overlay afterwards.
 */
#include "check/dry_run_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/memory/memory_file.h"
#include "platform/run_error.h"
#include "platform/wildcards.h"
#include "run/run_once.h"

namespace meridox::check {

namespace {

class NoLock : public Lock {};

struct Mark : DirectoryMark {
  explicit Mark(std::string full) : full(std::move(full)) {}
  std::string full;
};

}  // namespace

// A file the run has open: counted, so that a deletion can see it.
class DryRunPlatform::Input : public InputFile {
 public:
  // Either `host_` or `bytes_` is set, never both, and read() chooses by `host_`. The counter
  // belongs to the platform and must outlive this object, which lowers it again on destruction.
  Input(std::unique_ptr<InputFile> host, int& open) : host_(std::move(host)), open_(open) {
    ++open_;
  }
  Input(std::shared_ptr<const std::string> bytes, int& open)
      : bytes_(std::move(bytes)), open_(open) {
    ++open_;
  }
  ~Input() override { --open_; }

  std::size_t read(char* buffer, std::size_t size) override {
    if (host_) return host_->read(buffer, size);
    // At the end of the bytes this gives 0, which tells the caller that nothing is left.
    std::size_t n = std::min(size, bytes_->size() - given_);
    std::memcpy(buffer, bytes_->data() + given_, n);
    given_ += n;
    return n;
  }

 private:
  std::unique_ptr<InputFile> host_;
  std::shared_ptr<const std::string> bytes_;
  std::size_t given_ = 0;
  int& open_;
};

// Edits an entry that holds one unbroken range of written bytes, starting at `writtenFrom`, over
// the host's file if there is one. Several views of the same entry may exist at once, and each
// raises its open count.
class DryRunPlatform::Output : public OutputFile {
 public:
  /// `locked` for the log under its lock, which the layer opens for appending.
  Output(DryRunPlatform& dry, std::string full, Entry& entry, bool locked = false)
      : dry_(dry), full_(std::move(full)), entry_(entry), locked_(locked) {
    ++entry_.open;
  }
  ~Output() override { release(); }

  std::uint64_t size() override {
    if (closed_) throw RunError(err::kBadFileNameOrNumber);
    // A write inside the host's file does not shorten it. With 100 bytes on the host, 5 bytes
    // written at 10 leave the size at 100, while 20 written at 100 make it 120.
    std::uint64_t written = entry_.writtenFrom + entry_.bytes.size();
    return entry_.onHost ? std::max(entry_.hostSize, written) : written;
  }

  // Builds the answer in layers: zeros, then the host's bytes, then the written ones on top. With
  // 100 bytes on the host and 20 written from 100, reading 50 at offset 90 is cut to end at 120:
  // 10 bytes come from the host, 20 from the entry, and 30 is returned.
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (closed_) throw RunError(err::kBadFileNameOrNumber);
    std::uint64_t end = std::min<std::uint64_t>(this->size(), offset + size);
    if (offset >= end) return 0;
    std::size_t n = static_cast<std::size_t>(end - offset);
    // Bytes between the host's end and a write that starts beyond it come from neither source and
    // must read as zero.
    std::memset(buffer, 0, n);
    if (entry_.onHost && offset < entry_.hostSize) {
      std::size_t fromHost =
          static_cast<std::size_t>(std::min<std::uint64_t>(end, entry_.hostSize) - offset);
      dry_.probe_.readAt(entry_.hostPath, offset, buffer, fromHost);
    }
    std::uint64_t from = std::max(offset, entry_.writtenFrom);
    std::uint64_t to = std::min(end, entry_.writtenFrom + entry_.bytes.size());
    if (from < to) {
      std::memcpy(buffer + (from - offset), entry_.bytes.data() + (from - entry_.writtenFrom),
                  static_cast<std::size_t>(to - from));
    }
    return n;
  }

  void writeAt(std::uint64_t offset, std::string_view bytes) override {
    checkOverwrite();
    write(offset, bytes);
  }

  // Asks the host only for a log under its lock that is really there; other files have no host
  // bytes to overwrite. writeAt goes through this check, but append does not.
  void checkOverwrite() override {
    if (closed_) throw RunError(err::kBadFileNameOrNumber);
    if (locked_ && entry_.onHost) {
      if (int refusal = dry_.probe_.overwriteRefusal(entry_.hostPath)) {
        dry_.fail("writing", full_, refusal);
      }
    }
  }

  // Nobody else writes while the run looks: the end is where the bytes end.
  void append(std::string_view bytes) override { write(size(), bytes); }

  void close() override { release(); }

 private:
  // Keeps the written bytes one unbroken range, whatever the offset. A write that would leave a
  // hole on either side first fills it with what a read would give there, so the host's bytes in
  // between are preserved.
  void write(std::uint64_t offset, std::string_view bytes) {
    if (entry_.bytes.empty()) {
      entry_.writtenFrom = offset;
    } else if (offset < entry_.writtenFrom) {
      // For a range starting at 100 and a write at 90, the 10 bytes in between are read and put in
      // front. The read must come before the entry changes, because readAt works from
      // `writtenFrom` and `bytes`.
      std::string gap(static_cast<std::size_t>(entry_.writtenFrom - offset), '\0');
      readAt(offset, gap.data(), gap.size());
      entry_.bytes.insert(0, gap);
      entry_.writtenFrom = offset;
    } else if (offset > entry_.writtenFrom + entry_.bytes.size()) {
      // What lies beyond the file's end is not filled by readAt and keeps the zeros the gap was
      // made with.
      std::uint64_t at = entry_.writtenFrom + entry_.bytes.size();
      std::string gap(static_cast<std::size_t>(offset - at), '\0');
      readAt(at, gap.data(), gap.size());
      entry_.bytes += gap;
    }
    // After the steps above `at` is never past the end of `bytes`, as replace() requires. Bytes of
    // an earlier write beyond the new ones stay in place.
    std::size_t at = static_cast<std::size_t>(offset - entry_.writtenFrom);
    if (entry_.bytes.size() < at + bytes.size()) entry_.bytes.resize(at + bytes.size());
    entry_.bytes.replace(at, bytes.size(), bytes);
    dry_.changes_.push_back({Change::Kind::kWrite, full_, std::string(bytes), offset});
  }

  // Runs from both close() and the destructor; the flag makes sure the open count drops only once.
  void release() {
    if (closed_) return;
    closed_ = true;
    --entry_.open;
  }

  DryRunPlatform& dry_;
  std::string full_;
  Entry& entry_;
  bool locked_;
  bool closed_ = false;
};

// The log between its records: open, and locked only while one is written.
class DryRunPlatform::Appended : public AppendFile {
 public:
  Appended(DryRunPlatform& dry, std::string full, Entry& entry)
      : dry_(dry), full_(std::move(full)), entry_(entry) {
    ++entry_.open;
  }
  ~Appended() override { close(); }

  // The returned Output counts as a further opening of the same entry, so the log counts twice
  // while a record is being written. No waiting happens here; the lock is only noted as a change.
  std::unique_ptr<OutputFile> lock(BreakDuringWait) override {
    if (closed_) throw RunError(err::kBadFileNameOrNumber);
    dry_.changes_.push_back({Change::Kind::kLock, full_, "", 0});
    return std::make_unique<Output>(dry_, full_, entry_, true);
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    --entry_.open;
  }

 private:
  DryRunPlatform& dry_;
  std::string full_;
  Entry& entry_;
  bool closed_ = false;
};

class DryRunPlatform::Files : public FileSystem {
 public:
  explicit Files(DryRunPlatform& dry) : dry_(dry) {}

  // Every open checks its name first: a name refused by its text alone is
  // the run's failure as much as a refused open, with the layer's reason.
  void checkName(const std::string& path) override {
    try {
      dry_.hostFiles_.checkName(path);
    } catch (const RunError& failure) {
      // The probe's reason is attached only when its error number agrees with the one raised, so
      // that no failure is shown with the reason for another.
      NameRefusal refusal = dry_.probe_.nameRefusal(path);
      dry_.fail("opening", path.empty() ? path : dry_.hostNameOf(keyOf(path)), failure.number(),
                refusal.number == failure.number() ? refusal.why : std::string());
    }
  }

  // Each operation records the failure a run would see, then raises it.
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override {
    return guarded("opening", path, [&] { return read(path, sharing); });
  }
  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
    return guarded("opening", path, [&] { return append(path); });
  }
  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override {
    return guarded("creating", path, [&] { return create(path); });
  }
  void deleteMatching(const std::string& pattern) override {
    guarded("deleting", pattern, [&] {
      remove(pattern);
      return 0;
    });
  }
  void changeDirectory(const std::string& path) override {
    guarded("entering", path, [&] {
      enter(path);
      return 0;
    });
  }
  // Not wrapped in guarded(), because lock() records its own failure through fail(); wrapping it
  // would record the same failure twice.
  std::unique_ptr<Lock> lockCurrentDirectory() override { return lock(); }
  std::unique_ptr<DirectoryMark> markCurrentDirectory() override {
    return std::make_unique<Mark>(dry_.cwd_);
  }
  void returnTo(const DirectoryMark& mark) override {
    // The cast is unchecked, so the mark must come from markCurrentDirectory above.
    const std::string& full = static_cast<const Mark&>(mark).full;
    guarded("entering", full, [&] {
      if (int refusal = dry_.probe_.changeDirectoryRefusal(full)) throw RunError(refusal);
      dry_.cwd_ = full;
      dry_.changes_.push_back({Change::Kind::kChangeDirectory, full, "", 0});
      return 0;
    });
  }

 private:
  // Steps throw a plain RunError and leave the recording to this wrapper, which names the
  // operation and the file. fail() throws in turn, so the catch branch has no value to return. A
  // NotRead is not caught here and travels on to run().
  template <typename Step>
  auto guarded(const char* doing, const std::string& path, Step step) -> decltype(step()) {
    try {
      return step();
    } catch (const RunError& failure) {
      dry_.fail(doing, path.empty() ? path : dry_.hostNameOf(keyOf(path)), failure.number());
    }
  }

  std::unique_ptr<InputFile> read(const std::string& path, Sharing sharing) {
    std::shared_ptr<const std::string> bytes;
    // An empty name goes on to open() without leaving a reading.
    if (path.empty()) return open(path, sharing, bytes);
    std::size_t index = dry_.readings_.size();
    // Noted before the open, so that a failed attempt stays on the list with `opened` unset.
    // `bytes` stays null for a host file, which is how readAgain knows to open the host's file
    // again.
    dry_.readings_.push_back({dry_.hostNameOf(keyOf(path))});
    std::unique_ptr<InputFile> input = open(path, sharing, bytes);
    dry_.readings_[index].opened = true;
    dry_.readings_[index].bytes = std::move(bytes);
    return input;
  }

  // What a read of `path` finds: what the run wrote there, what is made up
  // for it, or the host's file; `bytes` are what it gives but for the host's.
  std::unique_ptr<InputFile> open(const std::string& path, Sharing sharing,
                                  std::shared_ptr<const std::string>& bytes) {
    dry_.hostFiles_.checkName(path);
    std::string key = keyOf(path);
    Entry* entry = dry_.entryAt(key);
    // A deletion recorded for the name itself wins. Otherwise the entry of the file the name leads
    // to is used, so that reading through a link shows what the run wrote to its target.
    if (entry == nullptr || !entry->deleted) {
      if (Entry* file = dry_.entryAt(fileKeyOf(path))) entry = file;
    }
    if (entry != nullptr) {
      if (entry->deleted) throw RunError(err::kFileNotFound);
      // Takes a copy through a short-lived Output, which merges the host's bytes with the written
      // ones. Later writes to the entry do not reach this reader.
      std::string written(static_cast<std::size_t>(sizeOf(*entry)), '\0');
      Output view(dry_, key, *entry);
      view.readAt(0, written.data(), written.size());
      bytes = std::make_shared<const std::string>(std::move(written));
      return std::make_unique<Input>(bytes, entry->open);
    }
    if (auto madeUp = dry_.supplied_.find(key); madeUp != dry_.supplied_.end()) {
      bytes = std::make_shared<const std::string>(madeUp->second);
      return std::make_unique<Input>(bytes, dry_.hostOpen_[key]);
    }
    std::string host = dry_.hostNameOf(key);
    FileState look = dry_.probe_.look(host);
    // The kind of file cannot be read here, so the dry run is abandoned: run() catches this and
    // hands it back in its result.
    if (look.kind == FileState::Kind::kOther) throw NotRead{host, look.description};
    auto file = dry_.hostFiles_.openForReading(host, sharing);
    // With no overlay entry to count in, the opening is counted under its key, where
    // refuseDeleting looks for it.
    return std::make_unique<Input>(std::move(file), dry_.hostOpen_[key]);
  }

  std::unique_ptr<AppendFile> append(const std::string& path) {
    dry_.hostFiles_.checkName(path);
    // A link to the log is written through: what changes is the file it leads to.
    std::string key = fileKeyOf(path);
    Entry* entry = dry_.entryAt(key);
    // A live entry is reused with what was written to it before; only an untouched or deleted file
    // needs the host's opinion and a new entry.
    if (entry == nullptr || entry->deleted) {
      std::string host = dry_.hostNameOf(key);
      // Asked about the name as written, while the look below goes to the file that a link leads
      // to.
      if (int refusal = dry_.probe_.appendRefusal(dry_.hostNameOf(keyOf(path)))) {
        throw RunError(refusal);
      }
      FileState look = dry_.probe_.look(host);
      Entry fresh;
      fresh.hostPath = host;
      // A file the run has deleted counts as missing although the host still has it, so appending
      // to it starts a new, empty one.
      if (look.kind != FileState::Kind::kMissing && (entry == nullptr || !entry->deleted)) {
        fresh.onHost = true;
        fresh.hostSize = look.size;
      } else {
        dry_.changes_.push_back({Change::Kind::kCreate, host, "", 0});
      }
      // Recorded for later and no reason to stop: the run goes on as if the write would work.
      if (std::string why = dry_.probe_.writeUnforeseeable(host); !why.empty()) {
        dry_.unforeseeable_.emplace_back(host, why);
      }
      entry = &(dry_.overlay_[key] = fresh);
    }
    dry_.changes_.push_back({Change::Kind::kOpenForAppend, entry->hostPath, "", 0});
    return std::make_unique<Appended>(dry_, entry->hostPath, *entry);
  }

  std::unique_ptr<OutputFile> create(const std::string& path) {
    dry_.hostFiles_.checkName(path);
    std::string key = keyOf(path);
    Entry* entry = dry_.entryAt(key);
    std::string host = dry_.hostNameOf(key);
    // Must be worked out before the new entry replaces the old one, since the change recorded
    // below tells whether a file was there.
    bool existed = entry != nullptr ? !entry->deleted
                                    : dry_.probe_.look(host).kind != FileState::Kind::kMissing;
    if (entry == nullptr || entry->deleted) {
      if (int refusal = dry_.probe_.createRefusal(host)) throw RunError(refusal);
      if (std::string why = dry_.probe_.writeUnforeseeable(host); !why.empty()) {
        dry_.unforeseeable_.emplace_back(host, why);
      }
    }
    // `onHost` is not set, so an older file's bytes no longer show through and the size starts
    // from 0.
    Entry fresh;
    fresh.hostPath = host;
    entry = &(dry_.overlay_[key] = fresh);
    dry_.changes_.push_back({Change::Kind::kCreate, host, "", 0, existed});
    return std::make_unique<Output>(dry_, host, *entry);
  }

  void remove(const std::string& pattern) {
    std::vector<std::string> keys = matches(keyOf(pattern));
    if (keys.empty()) throw RunError(err::kFileNotFound);
    // As the layer does: every match is looked at before any is deleted.
    for (const std::string& key : keys) refuseDeleting(key);
    // Reached only when no match was refused, so a refusal leaves the whole set in place.
    for (const std::string& key : keys) deleteOne(key);
  }

  // What deleting `full` takes: the file it names, or the files its wildcards match.
  std::vector<std::string> matches(const std::string& full) {
    std::string last = host_names::lastOf(full);
    if (hasWildcards(last)) {
      std::vector<std::string> keys;
      // The host still lists files that the run has deleted, so these are taken out again.
      for (const std::string& found : dry_.probe_.matching(full)) {
        Entry* entry = dry_.entryAt(found);
        if (entry == nullptr || !entry->deleted) keys.push_back(found);
      }
      return keys;
    }
    if (Entry* entry = dry_.entryAt(full)) {
      if (entry->deleted) throw RunError(err::kFileNotFound);
      // A leading dot hides a file from wildcards only.
      if (!last.empty() && last != "." && last != "..") return {full};
      return {};
    }
    // A supplied file that the host lacks would not be found by the probe below. If the probe
    // finds nothing either, the list is empty and remove() raises "file not found".
    if (suppliedOnly(full)) return {full};
    // The name as written, once for each file the host finds under it.
    return std::vector<std::string>(dry_.probe_.matching(dry_.hostNameOf(full)).size(), full);
  }

  // Why the layer would refuse to delete `key`, raised.
  void refuseDeleting(const std::string& key) {
    Entry* entry = dry_.entryAt(key);
    // Openings are counted in two places: in the entry for files the run has written, and in
    // `hostOpen_` for supplied files and the host's own.
    if ((entry != nullptr && entry->open > 0) || dry_.hostOpen_[key] > 0) {
      throw RunError(err::kFileAlreadyOpen);
    }
    // A file that began in the run, or was only supplied, has nothing on the host to be refused.
    if ((entry != nullptr && !entry->onHost) || suppliedOnly(key)) return;
    if (int refusal = dry_.probe_.deleteRefusal(dry_.hostNameOf(key))) throw RunError(refusal);
  }

  void deleteOne(const std::string& key) {
    Entry* entry = dry_.entryAt(key);
    std::string host = dry_.hostNameOf(key);
    // A file the run made itself, or one BGFAX is taken to have written.
    bool made = suppliedOnly(key) || (entry != nullptr && !entry->onHost &&
                                      dry_.probe_.look(host).kind == FileState::Kind::kMissing);
    if (int refusal = dry_.probe_.unlinkRefusal(host, made)) throw RunError(refusal);
    // The entry stays as a marker instead of being erased. Without it, the next open would fall
    // through to the host and find the file still there.
    Entry gone;
    gone.deleted = true;
    gone.hostPath = host;
    dry_.overlay_[key] = gone;
    dry_.changes_.push_back({Change::Kind::kDelete, host, "", 0});
  }

  void enter(const std::string& path) {
    if (path.empty()) throw RunError(err::kPathNotFound);
    if (int refusal = dry_.probe_.changeDirectoryRefusal(keyOf(path))) throw RunError(refusal);
    // Resolved before `cwd_` changes, because a relative path would otherwise be taken from the
    // new directory.
    std::string entered = fileKeyOf(path);
    dry_.cwd_ = dry_.probe_.afterEntering(dry_.cwd_, path);
    dry_.changes_.push_back({Change::Kind::kChangeDirectory, entered, "", 0});
  }

  std::unique_ptr<Lock> lock() {
    const HostProbe::HandOverLock lock = dry_.probe_.handOverLock(dry_.cwd_);
    if (lock.refusal != 0) {
      dry_.fail("locking", lock.file.empty() ? dry_.cwd_ : lock.file, lock.refusal);
    }
    // The lock's file, made empty where it is not there yet, stays.
    if (lock.made && dry_.entryAt(lock.file) == nullptr) {
      // Only added when the overlay has no entry for it, so that a state already recorded is not
      // replaced by an empty file.
      Entry fresh;
      fresh.hostPath = lock.file;
      dry_.overlay_[lock.file] = fresh;
    }
    dry_.changes_.push_back({Change::Kind::kLock, dry_.cwd_, "", 0});
    // Nothing is really locked, so the object returned has nothing to release.
    return std::make_unique<NoLock>();
  }

  // The name the host finds `path` under now: its directory resolved, its
  // last component as written, as a deletion or an exclusive create takes it.
  std::string keyOf(const std::string& path) { return dry_.probe_.resolve(dry_.cwd_, path, false); }
  // The file a read or an append reaches through `path`.
  std::string fileKeyOf(const std::string& path) {
    return dry_.probe_.resolve(dry_.cwd_, path, true);
  }
  // A status file made up for a fax BGFAX has not written yet.
  bool suppliedOnly(const std::string& key) {
    // The moment the run writes or deletes the file, an overlay entry exists and this turns false;
    // from then on the entry decides.
    return dry_.supplied_.count(key) > 0 && dry_.entryAt(key) == nullptr &&
           dry_.probe_.look(dry_.hostNameOf(key)).kind == FileState::Kind::kMissing;
  }
  // The same sum as Output::size(), for use without an open view.
  static std::uint64_t sizeOf(const Entry& entry) {
    std::uint64_t written = entry.writtenFrom + entry.bytes.size();
    return entry.onHost ? std::max(entry.hostSize, written) : written;
  }

  DryRunPlatform& dry_;
};

// Records a batch job instead of starting it, after asking the probe whether the interpreter could
// start from the current directory.
class DryRunPlatform::Interpreter : public CommandInterpreter {
 public:
  explicit Interpreter(DryRunPlatform& dry) : dry_(dry) {}

  void runBatchJob(const std::string& jobName) override {
    JobStart start = dry_.probe_.jobStart(dry_.cwd_);
    if (start.refusal != 0) {
      dry_.fail("starting the command interpreter for", jobName, start.refusal,
                start.warnings.empty() ? std::string() : start.warnings.front());
    }
    std::string key = dry_.probe_.resolve(dry_.cwd_, jobName, false);
    std::string content;
    // The content comes from what the run itself wrote. A job file it did not write, or has
    // deleted, is recorded with empty content.
    if (Entry* entry = dry_.entryAt(key); entry != nullptr && !entry->deleted) {
      content = entry->bytes;
    }
    dry_.changes_.push_back({Change::Kind::kJob, dry_.hostNameOf(key), content, 0});
  }

 private:
  DryRunPlatform& dry_;
};

DryRunPlatform::DryRunPlatform(FileSystem& hostFiles, const HostProbe& probe, std::string startDir,
                               ClockReading now)
    : hostFiles_(hostFiles),
      probe_(probe),
      cwd_(probe.resolve(startDir, ".", true)),
      files_(std::make_unique<Files>(*this)),
      interpreter_(std::make_unique<Interpreter>(*this)),
      platform_{*files_, clock_, *interpreter_, terminal_, process_} {
  // Members are initialised in the order the class declares them, so `files_` and `interpreter_`
  // must be declared before `platform_`, which refers to both.
  clock_.set({now});
}

DryRunPlatform::~DryRunPlatform() = default;

// The name must have the resolved form that keyOf gives, since lookups compare whole keys and
// nothing is resolved here.
void DryRunPlatform::redirect(const std::string& name, const std::string& hostPath) {
  redirects_[name] = hostPath;
}

// The bytes take precedence over a host file at `hostPath` when the run reads the name, but give
// way to an overlay entry.
void DryRunPlatform::supply(const std::string& name, const std::string& hostPath,
                            std::string bytes) {
  redirect(name, hostPath);
  supplied_[name] = std::move(bytes);
}

std::unique_ptr<InputFile> DryRunPlatform::readAgain(const Reading& reading) const {
  // Without recorded bytes the host's file is opened afresh, so it gives what the host holds now.
  // Recorded bytes repeat what the run was given.
  if (!reading.bytes) return hostFiles_.openForReading(reading.path, Sharing::kDenyNone);
  // Holds the bytes for as long as they are read.
  class Recorded : public InputFile {
   public:
    explicit Recorded(std::shared_ptr<const std::string> bytes)
        : bytes_(std::move(bytes)), file_(*bytes_) {}
    std::size_t read(char* buffer, std::size_t size) override { return file_.read(buffer, size); }

   private:
    // Declared before `file_`, which is built from `*bytes_` and needs it to be set by then.
    std::shared_ptr<const std::string> bytes_;
    MemoryFile file_;
  };
  return std::make_unique<Recorded>(reading.bytes);
}

std::string DryRunPlatform::hostNameOf(const std::string& key) const {
  auto it = redirects_.find(key);
  return it == redirects_.end() ? key : it->second;
}

// Stores the number of changes made so far, which places the failure among them: a 3 means it came
// after the third change and before any fourth. It always throws, so callers do not go on past it.
void DryRunPlatform::fail(const char* doing, const std::string& path, int number, std::string why) {
  failures_.push_back({doing, path, number, changes_.size(), std::move(why)});
  throw RunError(number);
}

// Null means the run has not touched the file. Deleted files still have an entry, so callers must
// look at `deleted` as well.
DryRunPlatform::Entry* DryRunPlatform::entryAt(const std::string& key) {
  auto it = overlay_.find(key);
  return it == overlay_.end() ? nullptr : &it->second;
}

std::map<std::string, DryRunPlatform::Effect> DryRunPlatform::effects() const {
  std::map<std::string, Effect> found;
  for (const auto& [key, entry] : overlay_) {
    // A host file that was opened but never written is left out. A new empty file stays in,
    // because its creation is an effect in itself.
    if (!entry.deleted && entry.onHost && entry.bytes.empty()) continue;
    found[entry.hostPath] = {entry.deleted, !entry.deleted && !entry.onHost, entry.writtenFrom,
                             entry.bytes};
  }
  return found;
}

// Changes, failures and readings gathered before the end remain in the object, also when the run
// is cut short. A plain return leaves the result at its defaults, and exceptions other than the
// two caught here pass to the caller.
DryRunEnd DryRunPlatform::run() {
  DryRunEnd end;
  try {
    runOnce(platform_);
  } catch (const Exited& exited) {
    end.exitStatus = exited.status;
  } catch (const NotRead& notRead) {
    end.notRead = notRead;
  }
  return end;
}

}  // namespace meridox::check
