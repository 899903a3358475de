#include "check/log/log_report.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "check/log/log_lines.h"
#include "check/log/near_miss.h"
#include "check/text/shown_bytes.h"
#include "faxserver/fax_fate.h"
#include "ground/run_config.h"
#include "ground/text_reader.h"
#include "intake/fax_receipt.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

// The wording is chosen for this report's own steps; a number without a case falls back on the
// standard message.
std::string failureText(int number) {
  std::string why;
  switch (number) {
    case err::kBadFileNameOrNumber:
      why = "the name is empty";
      break;
    case err::kFileNotFound:
      why = "there is no such file";
      break;
    case err::kBadFileName:
      why = "the name is not a valid file name";
      break;
    case err::kDeviceUnavailable:
      why = "the drive does not exist";
      break;
    case err::kPermissionDenied:
      why = "it is locked or reading it is not permitted";
      break;
    case err::kPathFileAccessError:
      why = "it is a directory or access is refused";
      break;
    case err::kPathNotFound:
      why = "a directory in the name does not exist";
      break;
    case err::kTooManyFiles:
      why = "no file handle is free";
      break;
    case err::kIllegalFunctionCall:
      why = "the setting is empty";
      break;
    default:
      why = std::string(standardMessage(number));
  }
  return "error " + std::to_string(number) + ", " + why;
}

// Turns 06-15-1996 into 19960615, so that sorting the keys as text sorts the days by time. A date
// shorter than six characters would make substr throw; the scanner takes only well-formed ones as
// records.
std::string dateKey(std::string_view date) {
  return std::string(date.substr(6, 4)) + std::string(date.substr(0, 2)) +
         std::string(date.substr(3, 2));
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How a record counts: a "forwarded" record of a fax that FAILED keeps as
// not handed over, or not known to be, counts as set aside.
enum class Counted { kForwarded, kHeld, kSetAside };

struct Counts {
  std::uint64_t forwarded = 0;
  std::uint64_t held = 0;
  std::uint64_t setAside = 0;
  void add(Counted counted) {
    ++(counted == Counted::kForwarded ? forwarded : counted == Counted::kHeld ? held : setAside);
  }
  std::uint64_t total() const { return forwarded + held + setAside; }
  /// The faxes a run decided to forward, whatever became of them.
  std::uint64_t forwardDecisions() const { return forwarded + setAside; }
};

// The faxes that the hook's FAILED folders keep, by the names their status
// texts give them, as many as kMostKept.
struct SetAsideFaxes {
  struct Folder {
    FaxFate fate;
    std::uint64_t faxes = 0;     ///< status texts found there
    std::uint64_t recorded = 0;  ///< of them, faxes with a "forwarded" record
  };
  std::string failed;  ///< FAILED's full name; "" when not looked at
  std::array<Folder, std::size(kFaxFates)> folders{Folder{kFaxFates[0]}, Folder{kFaxFates[1]},
                                                   Folder{kFaxFates[2]}};
  std::map<std::string, std::size_t, std::less<>> byName;  ///< the fax's name: its folder
  std::uint64_t unread = 0;                                ///< status texts that cannot be read
  std::uint64_t unkept = 0;                                ///< past kMostKept, not looked for
  std::uint64_t faxes() const {
    std::uint64_t all = 0;
    for (const Folder& folder : folders) all += folder.faxes;
    return all;
  }
  /// Faxes that never reached the server, or may not have: the operator's to see to.
  std::uint64_t toSeeTo() const {
    std::uint64_t all = 0;
    for (const Folder& folder : folders)
      all += folder.fate != FaxFate::kHandedOver ? folder.faxes : 0;
    return all;
  }
};

struct DayCounts {
  std::string date;
  Counts counts;
};

struct SenderCounts {
  Counts counts;
  std::string lastForwarded;
};

// The most stretches that are not lines meridox writes listed for one log,
// and the most near misses listed: the rest are counted.
constexpr std::uint64_t kMostListed = 1000;

// What the logs hold, kept by day and by sender, never by line, and at most
// kMostKept of each: the rest is counted together.
class Tally : public LogSink {
 public:
  Tally(std::ostream* out, bool bySenderAndDay, SetAsideFaxes& setAside)
      : out_(out), bySenderAndDay_(bySenderAndDay), setAside_(setAside) {}

  // Clears the counts of one log only. Days, senders, traps and the sum of problems run on, so the
  // tables cover both logs together.
  void beginLog() { log_ = {}; }

  void record(const SeenRecord& record) override {
    log_.records.add(record.forwarded ? Counted::kForwarded : Counted::kHeld);
    const Counted counted = countedAs(record);
    if (lastDay_ == nullptr || lastDay_->date != record.date) lastDay_ = dayOf(record.date);
    (lastDay_ != nullptr ? lastDay_->counts : otherDays_).add(counted);
    auto sender = senders_.find(record.senderId);
    if (sender == senders_.end()) {
      if (senders_.size() == kMostKept) {
        otherSenders_.add(counted);
        countCell(record, counted);
        return;
      }
      sender = senders_.emplace(std::string(record.senderId), SenderCounts{}).first;
    }
    sender->second.counts.add(counted);
    if (record.forwarded && dateBefore(sender->second.lastForwarded, record.date)) {
      sender->second.lastForwarded = std::string(record.date);
    }
    countCell(record, counted);
  }

  void trapMessage(std::string_view message) override {
    ++log_.trapMessages;
    for (std::size_t i = 0; i < std::size(kLoggedTrapMessages); ++i) {
      if (kLoggedTrapMessages[i] == message) ++traps_[i];
    }
  }

  void problem(const LineProblem& problem) override {
    ++log_.problems;
    ++problems_;
    if (out_ == nullptr || log_.problems > kMostListed) return;
    *out_ << "  line " << problem.line << ": " << describe(problem) << ": "
          << shownBytes(problem.head) << (problem.size > problem.head.size() ? "..." : "") << "\n";
  }

  struct PerLog {
    Counts records;
    std::uint64_t trapMessages = 0;
    std::uint64_t problems = 0;
  };
  const PerLog& log() const { return log_; }
  std::uint64_t problems() const { return problems_; }
  const std::map<std::string, DayCounts>& days() const { return days_; }
  const std::map<std::string, SenderCounts, std::less<>>& senders() const { return senders_; }
  const std::map<std::pair<std::string, std::string>, DayCounts>& cells() const { return cells_; }
  const std::array<std::uint64_t, std::size(kLoggedTrapMessages)>& traps() const { return traps_; }
  /// What the days, the senders and the pairs of a day and a sender past
  /// kMostKept hold.
  const Counts& otherDays() const { return otherDays_; }
  const Counts& otherSenders() const { return otherSenders_; }
  const Counts& otherCells() const { return otherCells_; }

 private:
  // The day's row, or none once kMostKept days have one.
  DayCounts* dayOf(std::string_view date) {
    std::string key = dateKey(date);
    auto day = days_.find(key);
    if (day != days_.end()) return &day->second;
    if (days_.size() == kMostKept) return nullptr;
    return &days_.emplace(std::move(key), DayCounts{std::string(date), {}}).first->second;
  }

  // A "forwarded" record of a fax that FAILED keeps is told by its folder;
  // one of QUEUED's reached the server all the same.
  Counted countedAs(const SeenRecord& record) {
    if (!record.forwarded) return Counted::kHeld;
    const auto aside = setAside_.byName.find(record.faxFileName);
    if (aside == setAside_.byName.end()) return Counted::kForwarded;
    SetAsideFaxes::Folder& folder = setAside_.folders[aside->second];
    ++folder.recorded;
    return folder.fate == FaxFate::kHandedOver ? Counted::kForwarded : Counted::kSetAside;
  }

  void countCell(const SeenRecord& record, Counted counted) {
    if (!bySenderAndDay_) return;
    std::pair<std::string, std::string> key{dateKey(record.date), std::string(record.senderId)};
    auto cell = cells_.find(key);
    if (cell == cells_.end()) {
      if (cells_.size() == kMostKept) {
        otherCells_.add(counted);
        return;
      }
      cell = cells_.emplace(std::move(key), DayCounts{std::string(record.date), {}}).first;
    }
    cell->second.counts.add(counted);
  }

  std::ostream* out_;
  bool bySenderAndDay_;
  SetAsideFaxes& setAside_;
  PerLog log_;
  std::uint64_t problems_ = 0;
  std::map<std::string, DayCounts> days_;  // by yyyymmdd
  DayCounts* lastDay_ = nullptr;           // records come in runs of one day
  std::map<std::string, SenderCounts, std::less<>> senders_;
  std::map<std::pair<std::string, std::string>, DayCounts> cells_;
  std::array<std::uint64_t, std::size(kLoggedTrapMessages)> traps_{};
  Counts otherDays_;
  Counts otherSenders_;
  Counts otherCells_;
};

// At most one of missing, notAFile and failure tells why there is no file; with none of them set,
// file is open.
struct LogPlace {
  std::string title;
  std::string name;  ///< full
  std::string from;  ///< where its name is taken from
  std::unique_ptr<InputFile> file;
  int failure = 0;  ///< the open's error number when it is not missing
  bool missing = false;
  std::string notAFile;  ///< what stands there instead of a file
};

std::string column(std::uint64_t count) {
  std::string text = std::to_string(count);
  // Right-aligned in ten places: 42 gets eight spaces. From ten digits on a single space is put in
  // front, so that columns stay apart and only the line grows.
  return std::string(text.size() < 10 ? 10 - text.size() : 1, ' ') + text;
}

// The count columns of a row; the set-aside column only where some record
// counts so.
std::string countColumns(const Counts& counts, bool setAside) {
  return column(counts.forwarded) + column(counts.held) +
         (setAside ? column(counts.setAside) : std::string());
}

void writeDays(const Tally& tally, bool setAside, std::ostream& out) {
  out << "\nFaxes per day\n  date        forwarded      held" << (setAside ? " set aside" : "")
      << "\n";
  Counts all;
  for (const auto& [key, day] : tally.days()) {
    out << "  " << day.date << " " << countColumns(day.counts, setAside) << "\n";
    all.forwarded += day.counts.forwarded;
    all.held += day.counts.held;
    all.setAside += day.counts.setAside;
  }
  const Counts& other = tally.otherDays();
  if (other.total() > 0) {
    out << "  other days " << countColumns(other, setAside) << "\n";
    all.forwarded += other.forwarded;
    all.held += other.held;
    all.setAside += other.setAside;
  }
  out << "  all days   " << countColumns(all, setAside) << "\n";
  if (other.total() > 0) {
    out << "  more than " << kMostKept << " days: those met after the first " << kMostKept
        << " are counted together as \"other days\"\n";
  }
}

void writeTopSenders(const Tally& tally, std::size_t top, bool setAside, std::ostream& out) {
  using Entry = std::pair<const std::string*, const SenderCounts*>;
  std::vector<Entry> order;
  for (const auto& [sender, counts] : tally.senders()) order.emplace_back(&sender, &counts);
  std::size_t shown = std::min(top, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [](const Entry& a, const Entry& b) {
                      const Counts& x = a.second->counts;
                      const Counts& y = b.second->counts;
                      if (x.total() != y.total()) return x.total() > y.total();
                      if (x.forwarded != y.forwarded) return x.forwarded > y.forwarded;
                      return *a.first < *b.first;
                    });
  out << "\nSenders with the most faxes (" << shown << " of " << order.size() << ")\n";
  if (shown > 0) out << "   forwarded      held" << (setAside ? " set aside" : "") << "  sender\n";
  for (std::size_t i = 0; i < shown; ++i) {
    out << "  " << countColumns(order[i].second->counts, setAside) << "  "
        << shownBytes(*order[i].first) << "\n";
  }
  const Counts& other = tally.otherSenders();
  if (other.total() == 0) return;
  out << "  more than " << kMostKept << " senders: the faxes of those met after the first "
      << kMostKept << " (" << other.forwarded << " forwarded, " << other.held << " held"
      << (setAside ? ", " + std::to_string(other.setAside) + " set aside" : std::string())
      << ") are in the totals only, and their senders are not compared with the hold "
         "list\n";
}

void writeTraps(const Tally& tally, std::ostream& out) {
  out << "\nTrap messages\n";
  bool any = false;
  for (std::size_t i = 0; i < std::size(kLoggedTrapMessages); ++i) {
    if (tally.traps()[i] == 0) continue;
    any = true;
    out << "  " << column(tally.traps()[i]) << "  " << shownBytes(kLoggedTrapMessages[i]) << "\n";
  }
  if (!any) out << "  none\n";
}

void writeCsv(const Tally& tally, std::ostream& out, std::ostream& err) {
  out << "date,sender,forwarded,held,set aside\n";
  for (const auto& [key, cell] : tally.cells()) {
    out << csvField(cell.date) << ',' << csvField(key.second) << ',' << cell.counts.forwarded << ','
        << cell.counts.held << ',' << cell.counts.setAside << '\n';
  }
  const Counts& other = tally.otherCells();
  if (other.total() == 0) return;
  err << "meridox-check: more than " << kMostKept
      << " pairs of a day and a sender: the table leaves out the " << other.forwarded
      << (other.setAside > 0 ? " forwarded, " : " forwarded and ") << other.held << " held"
      << (other.setAside > 0 ? " and " + std::to_string(other.setAside) + " set-aside"
                             : std::string())
      << " faxes of those met after the first " << kMostKept << "\n";
}

// One report: the settings and the hold list read as a run reads them, then
// each log a run writes to, read front to back.
class LogReport {
 public:
  LogReport(FileSystem& files, const FullName& fullName, const NotAFile& notAFile,
            const ListMatching& listMatching, const LogReportOptions& options, std::ostream& out,
            std::ostream& err)
      : files_(files),
        fullName_(fullName),
        notAFile_(notAFile),
        listMatching_(listMatching),
        options_(options),
        out_(out),
        err_(err),
        text_(options.csv ? nullptr : &out),
        tally_(text_, options.csv, setAside_),
        startDir_(fullName(".")) {}

  int run() {
    if (!readSettings()) return 2;
    readHoldList();
    findSetAside();
    findLogs();
    if (text_) out_ << "meridox-check: the activity log of the setup in " << startDir_ << "\n\n";
    for (LogPlace& log : logs_) readLog(log);
    if (!homeFailure_.empty() && text_) {
      out_ << "The log of forwarded faxes: not looked for: " << homeFailure_ << "\n";
    }
    std::vector<NearMiss> misses = nearMisses();
    if (options_.csv) {
      writeCsv(tally_, out_, err_);
    } else {
      writeSetAside();
      writeTables(misses);
    }
    if (status_ == 0 && (tally_.problems() > 0 || nearMisses_ > 0 || setAside_.toSeeTo() > 0)) {
      status_ = 1;
    }
    if (text_) writeResult(nearMisses_);
    return status_;
  }

 private:
  // The settings as a run reads them; false, told, where they cannot be read.
  bool readSettings() {
    try {
      loadRunConfig(files_, config_);
    } catch (const RunError& failure) {
      // Settings that end after the log's still name it: today's runs stop
      // before they log anything, but earlier ones may have.
      if (failure.number() != err::kInputPastEndOfFile || config_.logFilePath.empty()) {
        err_ << "meridox-check: the settings in " << fullName_(kConfigFileName)
             << " cannot be read (" << failureText(failure.number())
             << "), so neither can the log\n";
        return false;
      }
      settingsEndEarly_ = true;
    }
    return true;
  }

  void readHoldList() {
    try {
      holdList_ = readHoldEntries(files_, config_.holdListPath);
    } catch (const RunError& failure) {
      // An unreadable hold list neither stops the report nor changes the status; only the near
      // misses are left out, with this number as the reason.
      holdFailure_ = failure.number();
    }
  }

  // The hook's FAILED folders in the inbound directory, as a run enters it
  // from the start directory: each fax there has its status text beside
  // it, which names it as its records do.
  void findSetAside() {
    std::string inbound = config_.inboundDir;
    if (inbound.size() < 2) return;
    trimLastChar(inbound);
    setAside_.failed = fullName_(inbound) + "/" + kSetAsideFolder;
    for (std::size_t i = 0; i < setAside_.folders.size(); ++i) {
      SetAsideFaxes::Folder& folder = setAside_.folders[i];
      const std::string pattern = setAside_.failed + "/" +
                                  std::string(fateFolderName(folder.fate)) + "/*" +
                                  std::string(kStatusTextExtension) + "*";
      for (const std::string& text : listMatching_(pattern)) {
        ++folder.faxes;
        if (setAside_.byName.size() == kMostKept) {
          ++setAside_.unkept;
          continue;
        }
        if (std::optional<std::string> name = faxNamedBy(text)) {
          setAside_.byName.emplace(std::move(*name), i);
        } else {
          ++setAside_.unread;
        }
      }
    }
  }

  // The fax file name that the status text at `full` gives, cut as a run
  // cuts it; nothing when it cannot be read so.
  std::optional<std::string> faxNamedBy(const std::string& full) {
    try {
      std::unique_ptr<InputFile> file = files_.openForReading(full, Sharing::kDenyNone);
      TextReader reader(*file);
      std::string item;
      for (int i = 0; i < 3; ++i) reader.readTextItem(item, kReceiptColumns);
      return receiptFrom(item).faxFileName;
    } catch (const RunError&) {
      return std::nullopt;
    }
  }

  // As a run finds them: the held fax's record goes to the log opened at
  // start-up, the forwarded fax's to the one opened from the home directory.
  void findLogs() {
    // Opened while the start directory is still current, since enterHome() below changes what a
    // relative name means.
    logs_.push_back(
        openLog(config_.logFilePath, "The log of held faxes", "from the start directory"));
    if (!enterHome()) return;
    // Resolves the same setting from the new directory. FAX.LOG with /start and /home gives two
    // logs; /var/FAX.LOG gives the same name twice and stays one entry, so its records are not
    // counted double. An empty setting also compares equal and is not tried again.
    std::string there =
        config_.logFilePath.empty() ? std::string() : fullName_(config_.logFilePath);
    if (there == logs_[0].name) {
      logs_[0].title = "The log of held and forwarded faxes";
      logs_[0].from += " and from the home directory";
    } else {
      logs_.push_back(openLog(config_.logFilePath, "The log of forwarded faxes",
                              "from the home directory " + fullName_(".")));
    }
  }

  // Enters the home directory as a run does; false, with why, where a run cannot.
  bool enterHome() {
    std::string home = config_.homeDir;
    try {
      if (settingsEndEarly_) {
        homeFailure_ = "the settings end before the home directory's";
        return false;
      }
      trimLastChar(home);
      files_.changeDirectory(home);
    } catch (const RunError& failure) {
      homeFailure_ = "the home directory " + shownBytes(home) + " cannot be entered (" +
                     failureText(failure.number()) + ")";
      return false;
    }
    return true;
  }

  LogPlace openLog(const std::string& path, std::string title, std::string from) {
    LogPlace place;
    place.title = std::move(title);
    place.name = path.empty() ? std::string() : fullName_(path);
    place.from = std::move(from);
    // A device or a FIFO may never end, and a read may change it: not opened.
    if (!place.name.empty()) place.notAFile = notAFile_(place.name);
    if (!place.notAFile.empty()) return place;
    try {
      // An empty path skips the look at what stands there but is still tried, so that the failure
      // gives its reason.
      files_.checkName(path);
      place.file = files_.openForReading(path, Sharing::kDenyNone);
    } catch (const RunError& failure) {
      // Not there, nor its directory: no run has logged anything there yet.
      if (failure.number() == err::kFileNotFound || failure.number() == err::kPathNotFound) {
        place.missing = true;
      } else {
        place.failure = failure.number();
      }
    }
    return place;
  }

  void readLog(const LogPlace& log) {
    if (text_) {
      out_ << log.title << ": " << (log.name.empty() ? "(none)" : log.name) << " (the setting "
           << shownBytes(config_.logFilePath) << " " << log.from << ")\n";
    }
    if (!readable(log)) return;
    anyLog_ = true;
    tally_.beginLog();
    LogEnd end;
    try {
      end = scanLog(*log.file, tally_);
    } catch (const RunError& failure) {
      err_ << "meridox-check: reading the log " << log.name << " failed ("
           << failureText(failure.number()) << "); what came before is counted\n";
      status_ = 2;
      return;
    }
    if (!text_) return;
    const std::uint64_t problems = tally_.log().problems;
    if (problems > kMostListed) {
      out_ << "  and " << problems - kMostListed
           << " more stretches that are not lines meridox writes, counted but not listed: at "
              "most "
           << kMostListed << " are listed for a log\n";
    }
    writeLogTotals(end);
    writeNextRecord(end);
  }

  // Whether `log` is a file that opened; tells why not.
  bool readable(const LogPlace& log) {
    // A log that is not there yet is no failure and leaves the status alone.
    if (log.missing) {
      if (text_) out_ << "  does not exist yet: no fax has been logged there\n";
      return false;
    }
    if (!log.notAFile.empty()) {
      err_ << "meridox-check: the log " << log.name << " is " << log.notAFile
           << ", not a file: it is not read\n";
    } else if (log.failure != 0) {
      err_ << "meridox-check: the log "
           << (log.name.empty() ? shownBytes(config_.logFilePath) : log.name) << " cannot be read ("
           << failureText(log.failure) << ")\n";
    } else {
      return true;
    }
    status_ = 2;
    return false;
  }

  void writeLogTotals(const LogEnd& end) {
    // These are the counts of this whole log, forwarded faxes among them; the held faxes alone are
    // held.records.held.
    const Tally::PerLog& held = tally_.log();
    out_ << "  " << plural(end.lines, "line", "lines") << ": "
         << plural(held.records.total(), "record", "records") << " (" << held.records.forwarded
         << " forwarded, " << held.records.held << " held), "
         << plural(held.trapMessages, "trap message", "trap messages") << ", "
         << plural(held.problems, "stretch that is not a line meridox writes",
                   "stretches that are not lines meridox writes")
         << "\n";
  }

  void writeNextRecord(const LogEnd& end) {
    out_ << "  the next record goes ";
    if (end.overCtrlZ) {
      // Counts the Ctrl-Z itself, so 1 means nothing follows it. For a log of 190 bytes with the
      // Ctrl-Z at byte 183 this gives 7.
      std::uint64_t after = end.size - end.writeOffset;
      out_ << "over the Ctrl-Z at byte " << end.writeOffset << " (line " << end.writeLine << "), ";
      if (after == 1) {
        out_ << "the last byte";
      } else {
        out_ << "with " << after << " bytes from it to the end; those beyond the new record "
             << "stay after it";
      }
    } else {
      out_ << "at the end, byte " << end.writeOffset << " (line " << end.writeLine << ")";
    }
    if (end.afterUnendedLine) out_ << ", glued to the line before it, which has no line end";
    out_ << "\n";
  }

  std::vector<NearMiss> nearMisses() {
    if (!holdList_) return {};
    std::vector<ForwardedSender> forwarded;
    for (const auto& [sender, counts] : tally_.senders()) {
      // A fax set aside was forwarded by the hold list all the same.
      if (counts.counts.forwardDecisions() > 0) {
        forwarded.push_back(
            ForwardedSender{sender, counts.counts.forwardDecisions(), counts.lastForwarded});
      }
    }
    return findNearMisses(forwarded, *holdList_, options_.countryCode, kMostListed, &nearMisses_);
  }

  // What FAILED keeps, folder by folder, and which "forwarded" records are
  // of faxes there.
  void writeSetAside() {
    if (setAside_.faxes() == 0) return;
    out_ << "\nFaxes set aside in " << setAside_.failed << "\n"
         << "       faxes  logged as forwarded  folder\n";
    std::uint64_t counted = 0;
    for (const SetAsideFaxes::Folder& folder : setAside_.folders) {
      out_ << "  " << column(folder.faxes) << std::string(11, ' ') << column(folder.recorded)
           << "  " << fateFolderName(folder.fate) << "/ (" << fateWords(folder.fate) << ")\n";
      if (folder.fate != FaxFate::kHandedOver) counted += folder.recorded;
    }
    if (counted > 0) {
      out_ << "  " << plural(counted, "\"forwarded\" record", "\"forwarded\" records")
           << " of faxes in " << fateFolderName(FaxFate::kNotHandedOver) << "/ and "
           << fateFolderName(FaxFate::kNotKnown)
           << "/ count below as set aside, not as forwarded\n";
    }
    if (setAside_.unread > 0) {
      out_ << "  " << plural(setAside_.unread, "status text", "status texts")
           << " there cannot be read as a run reads one: "
           << (setAside_.unread == 1 ? "its fax is" : "their faxes are")
           << " counted, but not looked for in the log\n";
    }
    if (setAside_.unkept > 0) {
      out_ << "  more than " << kMostKept << " faxes: the " << setAside_.unkept
           << " met after the first " << kMostKept
           << " are counted, but not looked for in the log\n";
    }
  }

  void writeTables(const std::vector<NearMiss>& misses) {
    std::uint64_t setAside = 0;
    for (const SetAsideFaxes::Folder& folder : setAside_.folders) {
      if (folder.fate != FaxFate::kHandedOver) setAside += folder.recorded;
    }
    writeDays(tally_, setAside > 0, out_);
    writeTopSenders(tally_, options_.top, setAside > 0, out_);
    writeTraps(tally_, out_);
    out_ << "\nNear misses (advice only: the hold list still compares exactly)\n";
    if (!holdList_) {
      out_ << "  not looked for: the hold list " << shownBytes(config_.holdListPath)
           << " cannot be read (" << failureText(holdFailure_) << ")\n";
    } else if (misses.empty()) {
      out_ << "  none\n";
    }
    for (const NearMiss& miss : misses) out_ << "  " << describe(miss) << "\n";
    if (nearMisses_ > misses.size()) {
      out_ << "  and " << nearMisses_ - misses.size()
           << " more near misses, counted but not listed: at most " << kMostListed
           << " are listed\n";
    }
    if (!holdList_) return;
    if (holdList_->tooLong > 0) {
      out_ << "  " << plural(holdList_->tooLong, "hold entry", "hold entries") << " longer than "
           << kLongestCompared << " bytes not compared\n";
    }
    if (holdList_->unkeptFrom) {
      out_ << "  entries out of reach from line " << *holdList_->unkeptFrom
           << " of the hold list on not compared: the first " << kMostKept
           << " different ones are\n";
    }
  }

  void writeResult(std::uint64_t misses) {
    out_ << "\n";
    if (status_ == 2) {
      out_ << "Result: a log cannot be read\n";
    } else if (status_ == 1) {
      out_ << "Result: " << plural(tally_.problems(), "stretch", "stretches")
           << " not written by meridox, " << plural(misses, "near miss", "near misses");
      if (setAside_.toSeeTo() > 0) {
        out_ << ", " << plural(setAside_.toSeeTo(), "fax", "faxes") << " in "
             << fateFolderName(FaxFate::kNotHandedOver) << "/ and "
             << fateFolderName(FaxFate::kNotKnown) << "/ to see to";
      }
      out_ << "\n";
    } else if (!anyLog_) {
      out_ << "Result: no log yet\n";
    } else {
      out_ << "Result: the log holds only lines meridox writes\n";
    }
  }

  FileSystem& files_;
  const FullName& fullName_;
  const NotAFile& notAFile_;
  const ListMatching& listMatching_;
  const LogReportOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  std::ostream* text_;  ///< the report's text, which --csv leaves out
  RunConfig config_;
  bool settingsEndEarly_ = false;
  std::optional<HoldEntries> holdList_;
  int holdFailure_ = 0;
  std::vector<LogPlace> logs_;
  std::string homeFailure_;  ///< why the log of forwarded faxes is not looked for
  SetAsideFaxes setAside_;
  Tally tally_;
  std::string startDir_;
  int status_ = 0;
  bool anyLog_ = false;
  std::uint64_t nearMisses_ = 0;  ///< found, listed or not
};

}  // namespace

namespace {

// A sign followed by digits and blanks alone is a number as the remote
// machine sent it (+1 555 0100), and no spreadsheet reckons with it.
bool isSignedNumber(std::string_view text) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
  bool digit = false;
  // +1 555 0100 passes. +1-555 and +1+2 do not, because a second sign makes them something to
  // reckon with, and a sign with blanks alone fails for want of a digit.
  for (char c : text.substr(1)) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ' ') {
      return false;
    }
  }
  return digit;
}

}  // namespace

std::string csvField(const std::string& field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A station ID is what the remote machine chose: nothing of it may act.
  std::string text;
  for (unsigned char byte : field) {
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
    } else {
      text += static_cast<char>(byte);
    }
  }
  const bool formula = !text.empty() &&
                       std::string_view("=@+-").find(text.front()) != std::string_view::npos &&
                       !isSignedNumber(text);
  // The guard is one apostrophe in front; a field that begins with one gets
  // another, so that taking one off always gives the field back.
  if (formula || (!text.empty() && text.front() == '\'')) text.insert(0, 1, '\'');
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

int reportLog(FileSystem& files, const FullName& fullName, const NotAFile& notAFile,
              const ListMatching& listMatching, const LogReportOptions& options, std::ostream& out,
              std::ostream& err) {
  return LogReport(files, fullName, notAFile, listMatching, options, out, err).run();
}

int reportLog(FileSystem& files, const FullName& fullName, const NotAFile& notAFile,
              const LogReportOptions& options, std::ostream& out, std::ostream& err) {
  const ListMatching none = [](const std::string&) { return std::vector<std::string>(); };
  return reportLog(files, fullName, notAFile, none, options, out, err);
}

}  // namespace meridox::check
