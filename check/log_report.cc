/*
 * Finds the activity logs that a run's settings lead to and reports on what they hold, as text or
 * as one CSV table. reportLog looks the log name up from the start directory and, after changing
 * to the home directory, once more, so the hold list and the first log have to be dealt with
 * before that change. scanLog then feeds one Tally, which sums over both logs, and the tables and
 * near misses are worked out from it after the last scan. In CSV mode findings show in the exit
 * status alone, while failures also go to the error stream.
 */
#include "check/log_report.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "check/log_lines.h"
#include "check/near_miss.h"
#include "check/shown_bytes.h"
#include "platform/run_error.h"
#include "run/base/channels.h"
#include "run/base/run_config.h"
#include "run/base/step_gate.h"

namespace meridox::check {

namespace {

// The settings are read through a run's own channels, whose gate asks the
// screen about a break: this one never has one.
class NoScreen : public Terminal {
 public:
  void clearTextArea() override {}
  void setForeground(int) override {}
  void write(std::string_view) override {}
  void lineEnd() override {}
  void pauseTicks(int) override {}
  bool breakPending() override { return false; }
  void discardTypeAhead() override {}
};

// Words an error number as a clause to stand in brackets, for settings, hold list, home directory
// and logs alike. A number without a wording here falls back on standardMessage.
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

// Takes a date laid out as mm-dd-yyyy and puts the year first, so that keys sort by time:
// 12-31-1999 becomes 19991231 and sorts before 01-02-2000, which becomes 20000102. The text must
// have at least six characters, since substr throws std::out_of_range when it starts past the end.
std::string dateKey(std::string_view date) {
  return std::string(date.substr(6, 4)) + std::string(date.substr(0, 2)) +
         std::string(date.substr(3, 2));
}

// Zero takes the plural form: 0 lines, 1 line, 2 lines.
std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct Counts {
  std::uint64_t forwarded = 0;
  std::uint64_t held = 0;
  // The conditional yields the field itself and not a copy, so the increment lands in forwarded or
  // in held, and total() equals the number of add calls.
  void add(bool forwardedFax) { ++(forwardedFax ? forwarded : held); }
  std::uint64_t total() const { return forwarded + held; }
};

struct DayCounts {
  // Kept as the log wrote it, for display; the map key is the reordered form from dateKey.
  std::string date;
  Counts counts;
};

struct SenderCounts {
  Counts counts;
  // The latest date as dateBefore orders them, not the last one read; it stays empty for a sender
  // whose faxes were all held.
  std::string lastForwarded;
};

// What the logs hold, kept by day and by sender, never by line.
class Tally : public LogSink {
 public:
  Tally(std::ostream* out, bool bySenderAndDay) : out_(out), bySenderAndDay_(bySenderAndDay) {}

  // Clears the counts of a single log. Days, senders, cells, traps and problems_ keep summing over
  // the logs, so this has to be called before each scan or the per-log line would include the log
  // before.
  void beginLog() { log_ = {}; }

  void record(const SeenRecord& record) override {
    log_.records.add(record.forwarded);
    // Records of the same day reuse the entry found last, so the day's key is built and looked up
    // just when the date changes. std::map does not move its nodes, so the pointer stays good
    // through later insertions and into the next log.
    if (lastDay_ == nullptr || lastDay_->date != record.date) {
      DayCounts& day = days_[dateKey(record.date)];
      if (day.date.empty()) day.date = std::string(record.date);
      lastDay_ = &day;
    }
    lastDay_->counts.add(record.forwarded);
    // The map's std::less<> lets the ID be looked up without first building a string; one is made
    // for the insertion, when the sender is new.
    auto sender = senders_.find(record.senderId);
    if (sender == senders_.end()) {
      sender = senders_.emplace(std::string(record.senderId), SenderCounts{}).first;
    }
    sender->second.counts.add(record.forwarded);
    // Two logs may cover overlapping dates, so the date is compared and not simply overwritten by
    // the record read last.
    if (record.forwarded && dateBefore(sender->second.lastForwarded, record.date)) {
      sender->second.lastForwarded = std::string(record.date);
    }
    if (bySenderAndDay_) {
      // Filled for the CSV table alone. The date key comes first in the pair, so rows come out by
      // day and, within a day, by sender ID.
      DayCounts& cell = cells_[{dateKey(record.date), std::string(record.senderId)}];
      if (cell.date.empty()) cell.date = std::string(record.date);
      cell.counts.add(record.forwarded);
    }
  }

  void trapMessage(std::string_view message) override {
    ++log_.trapMessages;
    for (std::size_t i = 0; i < std::size(kLoggedTrapMessages); ++i) {
      // A message equal to none of the listed texts still counts in log_.trapMessages but gets no
      // row in writeTraps.
      if (kLoggedTrapMessages[i] == message) ++traps_[i];
    }
  }

  void problem(const LineProblem& problem) override {
    ++log_.problems;
    // Counted before out_ is tested: in CSV mode nothing is printed here, yet the problem must
    // still raise the exit status to 1.
    ++problems_;
    if (out_ == nullptr) return;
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

 private:
  // Not owned, and null in CSV mode, where lines about problems would spoil the table.
  std::ostream* out_;
  bool bySenderAndDay_;
  PerLog log_;
  std::uint64_t problems_ = 0;
  std::map<std::string, DayCounts> days_;  // by yyyymmdd
  DayCounts* lastDay_ = nullptr;           // records come in runs of one day
  std::map<std::string, SenderCounts, std::less<>> senders_;
  std::map<std::pair<std::string, std::string>, DayCounts> cells_;
  std::array<std::uint64_t, std::size(kLoggedTrapMessages)> traps_{};
};

// What one lookup came to: an open file, a missing one, an error number, or a name for what is no
// file. reportLog tests the last three before it dereferences file, and a new kind of outcome
// needs its own test there.
struct LogPlace {
  std::string title;
  std::string name;  ///< full
  std::string from;  ///< where its name is taken from
  std::unique_ptr<InputFile> file;
  int failure = 0;  ///< the open's error number when it is not missing
  bool missing = false;
  std::string notAFile;  ///< what stands there instead of a file
};

LogPlace openLog(FileSystem& files, const FullName& fullName, const NotAFile& notAFile,
                 const std::string& path, std::string title, std::string from) {
  LogPlace place;
  place.title = std::move(title);
  // An empty setting keeps an empty name, which skips the notAFile question and which reportLog
  // shows as (none).
  place.name = path.empty() ? std::string() : fullName(path);
  place.from = std::move(from);
  // A device or a FIFO may never end, and a read may change it: not opened.
  if (!place.name.empty()) place.notAFile = notAFile(place.name);
  if (!place.notAFile.empty()) return place;
  try {
    // Stands inside the try, so a RunError about the name is sorted into missing or failure just
    // like one from the open, and does not reach the caller.
    files.checkName(path);
    place.file = files.openForReading(path, Sharing::kDenyNone);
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

// Pads on the left to ten characters, so 42 gets eight blanks. A number of ten or more digits
// still gets one blank, which keeps neighbouring columns apart.
std::string column(std::uint64_t count) {
  std::string text = std::to_string(count);
  return std::string(text.size() < 10 ? 10 - text.size() : 1, ' ') + text;
}

void writeDays(const Tally& tally, std::ostream& out) {
  out << "\nFaxes per day\n  date        forwarded      held\n";
  // Summed from the rows as they are printed, so the last line agrees with them; with no days it
  // shows zeros.
  Counts all;
  for (const auto& [key, day] : tally.days()) {
    out << "  " << day.date << " " << column(day.counts.forwarded) << column(day.counts.held)
        << "\n";
    all.forwarded += day.counts.forwarded;
    all.held += day.counts.held;
  }
  out << "  all days   " << column(all.forwarded) << column(all.held) << "\n";
}

void writeTopSenders(const Tally& tally, std::size_t top, std::ostream& out) {
  using Entry = std::pair<const std::string*, const SenderCounts*>;
  // Holds pointers into the tally's map, which saves copying the entries; the tally must not
  // change while they are in use.
  std::vector<Entry> order;
  for (const auto& [sender, counts] : tally.senders()) order.emplace_back(&sender, &counts);
  // Capped at the number of senders, since partial_sort must not be given a middle beyond the end.
  // Entries past shown are left in no particular order and are not printed.
  std::size_t shown = std::min(top, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [](const Entry& a, const Entry& b) {
                      const Counts& x = a.second->counts;
                      const Counts& y = b.second->counts;
                      // Total first, then forwarded, then the ID: 6 forwarded and 2 held rank
                      // before 5 and 3, as both total 8. IDs are unique as map keys, so no two
                      // entries tie and the list is the same from run to run.
                      if (x.total() != y.total()) return x.total() > y.total();
                      if (x.forwarded != y.forwarded) return x.forwarded > y.forwarded;
                      return *a.first < *b.first;
                    });
  out << "\nSenders with the most faxes (" << shown << " of " << order.size() << ")\n";
  if (shown == 0) return;
  out << "   forwarded      held  sender\n";
  for (std::size_t i = 0; i < shown; ++i) {
    out << "  " << column(order[i].second->counts.forwarded) << column(order[i].second->counts.held)
        << "  " << shownBytes(*order[i].first) << "\n";
  }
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

void writeCsv(const Tally& tally, std::ostream& out) {
  out << "date,sender,forwarded,held\n";
  for (const auto& [key, cell] : tally.cells()) {
    // The date and the sender come from the log's text and go through csvField; the counts are
    // bare digits and need no quoting.
    out << csvField(cell.date) << ',' << csvField(key.second) << ',' << cell.counts.forwarded << ','
        << cell.counts.held << '\n';
  }
}

}  // namespace

namespace {

// A sign followed by digits and blanks alone is a number as the remote
// machine sent it (+1 555 0100), and no spreadsheet reckons with it.
bool isSignedNumber(std::string_view text) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
  bool digit = false;
  for (char c : text.substr(1)) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ' ') {
      return false;
    }
  }
  // At least one digit is needed: a plus with nothing but blanks after it is not a number, and
  // +1-2 has already failed at its second sign.
  return digit;
}

}  // namespace

std::string csvField(const std::string& field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A station ID is what the remote machine chose: nothing of it may act.
  std::string text;
  // Read as unsigned, so that bytes from 0x80 up neither pass for control bytes nor give a
  // negative index into kHex; they are copied unchanged.
  for (unsigned char byte : field) {
    // Doubled so that a backslash in the ID can be told from one that starts an escape written
    // below.
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      text += "\\x";
      // The high four bits, then the low four: byte 0x1B gives 1 and B.
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
    } else {
      text += static_cast<char>(byte);
    }
  }
  const bool formula = !text.empty() &&
                       std::string_view("=@+-").find(text.front()) != std::string_view::npos &&
                       !isSignedNumber(text);
  // Comes before the quoting, so the apostrophe ends up inside the quotes: =A,1 turns into
  // "'=A,1".
  if (formula) text.insert(0, 1, '\'');
  // Line breaks need no test here, because the loop above has already turned CR and LF into \x0D
  // and \x0A.
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

int reportLog(FileSystem& files, const FullName& fullName, const NotAFile& notAFile,
              const LogReportOptions& options, std::ostream& out, std::ostream& err) {
  NoScreen screen;
  StepGate gate(screen);
  Channels channels(files, gate);
  RunConfig config;
  // Taken now because fullName follows the current directory, which changes further down.
  std::string startDir = fullName(".");
  bool settingsEndEarly = false;
  try {
    loadRunConfig(channels, config);
  } catch (const RunError& failure) {
    // Settings that end after the log's still name it: today's runs stop
    // before they log anything, but earlier ones may have.
    if (failure.number() != err::kInputPastEndOfFile || config.logFilePath.empty()) {
      // Returns before anything has gone to out, so in CSV mode not even the header row appears.
      err << "meridox-check: the settings in " << fullName(kConfigFileName) << " cannot be read ("
          << failureText(failure.number()) << "), so neither can the log\n";
      return 2;
    }
    settingsEndEarly = true;
  }

  std::optional<HoldEntries> holdList;
  int holdFailure = 0;
  try {
    // Must happen while the start directory is current, or a relative path would be looked up from
    // the home directory. A failure here costs the near misses but leaves the exit status alone.
    holdList = readHoldEntries(files, config.holdListPath);
  } catch (const RunError& failure) {
    holdFailure = failure.number();
  }

  // As a run finds them: the held fax's record goes to the log opened at
  // start-up, the forwarded fax's to the one opened from the home directory.
  std::vector<LogPlace> logs;
  logs.push_back(openLog(files, fullName, notAFile, config.logFilePath, "The log of held faxes",
                         "from the start directory"));
  // A copy, so that trimming it leaves the setting in config as it was read.
  std::string home = config.homeDir;
  std::string homeFailure;
  try {
    if (settingsEndEarly) {
      homeFailure = "the settings end before the home directory's";
    } else {
      trimLastChar(home);
      files.changeDirectory(home);
    }
  } catch (const RunError& failure) {
    homeFailure = "the home directory " + shownBytes(home) + " cannot be entered (" +
                  failureText(failure.number()) + ")";
  }
  if (homeFailure.empty()) {
    std::string there = config.logFilePath.empty() ? std::string() : fullName(config.logFilePath);
    // The same full name, as an absolute path gives from either directory, is one file: scanning
    // it twice would count each of its records double. Two empty names match too and are reported
    // once.
    if (there == logs[0].name) {
      logs[0].title = "The log of held and forwarded faxes";
      logs[0].from += " and from the home directory";
    } else {
      logs.push_back(openLog(files, fullName, notAFile, config.logFilePath,
                             "The log of forwarded faxes",
                             "from the home directory " + fullName(".")));
    }
  }

  std::ostream* text = options.csv ? nullptr : &out;
  Tally tally(text, options.csv);
  int status = 0;
  bool anyLog = false;
  if (text) out << "meridox-check: the activity log of the setup in " << startDir << "\n\n";
  for (LogPlace& log : logs) {
    if (text) {
      out << log.title << ": " << (log.name.empty() ? "(none)" : log.name) << " (the setting "
          << shownBytes(config.logFilePath) << " " << log.from << ")\n";
    }
    if (log.missing) {
      if (text) out << "  does not exist yet: no fax has been logged there\n";
      continue;
    }
    if (!log.notAFile.empty()) {
      err << "meridox-check: the log " << log.name << " is " << log.notAFile
          << ", not a file: it is not read\n";
      status = 2;
      continue;
    }
    if (log.failure != 0) {
      err << "meridox-check: the log "
          << (log.name.empty() ? shownBytes(config.logFilePath) : log.name) << " cannot be read ("
          << failureText(log.failure) << ")\n";
      status = 2;
      continue;
    }
    anyLog = true;
    tally.beginLog();
    LogEnd end;
    try {
      // Problem lines are written to out during this call, so they stand under the log's heading
      // and above its summary.
      end = scanLog(*log.file, tally);
    } catch (const RunError& failure) {
      // The tally keeps what it was given before the failure, so the tables below are still
      // written, but the status says they are incomplete.
      err << "meridox-check: reading the log " << log.name << " failed ("
          << failureText(failure.number()) << "); what came before is counted\n";
      status = 2;
      continue;
    }
    if (!text) continue;
    const Tally::PerLog& held = tally.log();
    out << "  " << plural(end.lines, "line", "lines") << ": "
        << plural(held.records.total(), "record", "records") << " (" << held.records.forwarded
        << " forwarded, " << held.records.held << " held), "
        << plural(held.trapMessages, "trap message", "trap messages") << ", "
        << plural(held.problems, "stretch that is not a line meridox writes",
                  "stretches that are not lines meridox writes")
        << "\n";
    out << "  the next record goes ";
    if (end.overCtrlZ) {
      // Includes the Ctrl-Z itself: with a size of 101 and a write offset of 100 it is 1, so the
      // Ctrl-Z is the last byte.
      std::uint64_t after = end.size - end.writeOffset;
      out << "over the Ctrl-Z at byte " << end.writeOffset << " (line " << end.writeLine << "), ";
      if (after == 1) {
        out << "the last byte";
      } else {
        out << "with " << after << " bytes from it to the end; those beyond the new record "
            << "stay after it";
      }
    } else {
      out << "at the end, byte " << end.writeOffset << " (line " << end.writeLine << ")";
    }
    if (end.afterUnendedLine) out << ", glued to the line before it, which has no line end";
    out << "\n";
  }
  if (!homeFailure.empty() && text) {
    out << "The log of forwarded faxes: not looked for: " << homeFailure << "\n";
  }

  std::vector<ForwardedSender> forwarded;
  for (const auto& [sender, counts] : tally.senders()) {
    // Senders whose faxes were all held are not candidates for a near miss.
    if (counts.counts.forwarded > 0) {
      forwarded.push_back(ForwardedSender{sender, counts.counts.forwarded, counts.lastForwarded});
    }
  }
  std::vector<NearMiss> misses;
  if (holdList) misses = findNearMisses(forwarded, *holdList, options.countryCode);

  if (options.csv) {
    writeCsv(tally, out);
  } else {
    writeDays(tally, out);
    writeTopSenders(tally, options.top, out);
    writeTraps(tally, out);
    out << "\nNear misses (advice only: the hold list still compares exactly)\n";
    if (!holdList) {
      out << "  not looked for: the hold list " << shownBytes(config.holdListPath)
          << " cannot be read (" << failureText(holdFailure) << ")\n";
    } else if (misses.empty()) {
      out << "  none\n";
    }
    for (const NearMiss& miss : misses) out << "  " << describe(miss) << "\n";
  }

  // A failed read outranks findings, so a status of 2 is not lowered to 1.
  if (status == 0 && (tally.problems() > 0 || !misses.empty())) status = 1;
  if (text) {
    out << "\n";
    if (status == 2) {
      out << "Result: a log cannot be read\n";
    } else if (status == 1) {
      out << "Result: " << plural(tally.problems(), "stretch", "stretches")
          << " not written by meridox, " << plural(misses.size(), "near miss", "near misses")
          << "\n";
    } else if (!anyLog) {
      // Reached with status 0 alone, so here each log looked up turned out not to exist yet.
      out << "Result: no log yet\n";
    } else {
      out << "Result: the log holds only lines meridox writes\n";
    }
  }
  return status;
}

}  // namespace meridox::check
