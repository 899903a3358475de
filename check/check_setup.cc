#include "check/check_setup.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "check/config_check.h"
#include "check/dry_run_platform.h"
#include "check/fax_server_check.h"
#include "check/hold_list_check.h"
#include "check/road_report.h"
#include "check/setup_files.h"
#include "check/text/shown_bytes.h"
#include "faxserver/set_aside.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "platform/platform.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

constexpr const char* kUsage =
    "Usage: meridox-check [--status FILE] [--] [DIR]\n"
    "       meridox-check --log [--top N] [--country CODE] [--csv] [DIR]\n"
    "Runs meridox on a dry run in DIR (default: the current directory) and shows\n"
    "how it reads the setup: the settings of MERIDOX.CFG, the hold list, and what\n"
    "a run would do with the receive-status file (FILE, or the configured one when\n"
    "it is there). Reads only. Exit status: 0 no problem, 1 warnings, 2 a run would\n"
    "end in an error, 64 a command line it cannot use.\n"
    "With --log, reports on the activity log: totals per day, the senders with the\n"
    "most faxes, lines that are not records, and senders that slipped past the hold\n"
    "list. Exit status: 0 clean or no log yet, 1 findings, 2 the log cannot be read.\n";

// The fax file name of a fax made up for a road.
constexpr const char* kMadeUpFileName = "RCV0001.FAX";

// A receive-status file like BGFAX's whose third item carries `fileName`
// and `senderId` in their columns.
std::string madeUpStatus(const std::string& fileName, const std::string& senderId) {
  return statusFileText({"BGFAX STATUS", "LINE 2", "RECEIVED 2 PAGES 14400 BPS ECM"}, fileName,
                        senderId);
}

// The station ID that a made-up status file carries as `wanted`, if one can.
bool carries(const std::string& fileName, const std::string& wanted) {
  if (wanted.size() > kSenderWidth) return false;
  TextItems items = readItems(madeUpStatus(fileName, wanted), {.read = 3});
  if (items.items.size() != 3) return false;
  FaxReceipt receipt = receiptFrom(items.items[2].value);
  return receipt.senderId == wanted && receipt.faxFileName == fileName;
}

// A fax on one road, made up: its station ID and how the report names it.
struct MadeUpFax {
  std::string senderId;
  std::string title;
};

// The first entry a run compares that a status file can carry: a held fax.
std::optional<MadeUpFax> listedFax(const TextItems& list, const std::string& fileName,
                                   const std::string& kind) {
  HoldListReach reach = reachOf(list);
  for (std::size_t i = 0; i < reach.compared; ++i) {
    if (carries(fileName, list.items[i].value)) {
      return MadeUpFax{list.items[i].value, "The hold road: " + kind + " from " +
                                                shownBytes(list.items[i].value) + ", line " +
                                                std::to_string(list.items[i].firstLine) +
                                                " of the hold list"};
    }
  }
  return std::nullopt;
}

// A station ID no entry holds: digits enough to be none of them.
std::optional<MadeUpFax> unlistedFax(const TextItems& list, const std::string& fileName,
                                     const std::string& kind) {
  for (int n = 0; n < 1000; ++n) {
    std::string candidate = "NOT LISTED" + (n == 0 ? std::string() : std::to_string(n));
    if (!matchingEntry(list, candidate) && carries(fileName, candidate)) {
      return MadeUpFax{candidate, "The forward road: " + kind + " from " + shownBytes(candidate) +
                                      ", which is not listed"};
    }
  }
  return std::nullopt;
}

// One check of a setup: the setup read as a run reads it, then each road on
// a dry run of its own, the runs kept to the end for what only all of them tell.
class SetupCheck {
 public:
  SetupCheck(const CheckOptions& options, FileSystem& hostFiles, const HostProbe& probe)
      : options_(options),
        hostFiles_(hostFiles),
        probe_(probe),
        setupDry_(hostFiles, probe, options.startDir, options.now),
        files_(setupDry_.platform().files, probe, options.startDir) {}

  Report check() {
    reviewSetup();
    Road fax = runRoad();
    if (!fax_ && config_.complete() && statusMissing(fax) && tellStatusMissing(fax)) {
      tellMadeUpFaxes();
    } else {
      tellFax(fax);
    }
    tellNotCheckable();
    return std::move(report_);
  }

 private:
  // The settings, the hold list and the job's interpreter, and the fax to tell.
  void reviewSetup() {
    config_ = readConfig(files_);
    reviewConfig(config_, report_);
    fax_ = options_.statusFile;
    if (!config_.complete()) return;
    HoldListRead list = readHoldList(files_, config_.config.holdListPath);
    reviewHoldList(list, report_);
    list_ = std::move(list.entries);
    faxKey_ = files_.full(config_.config.statusFilePath);
    if (!fax_ && probe_.look(faxKey_).kind != FileState::Kind::kMissing) fax_ = faxKey_;
    tellInterpreter();
    tellDirectoryWriters();
  }

  std::string faxPath() const { return fax_.value_or(faxKey_); }

  // Runs meridox once on a dry run of its own, the status file read from the
  // fax told, or made up as `madeUp`.
  Road runRoad(const std::optional<std::string>& madeUp = std::nullopt) {
    runs_.push_back(
        std::make_unique<DryRunPlatform>(hostFiles_, probe_, options_.startDir, options_.now));
    DryRunPlatform& dry = *runs_.back();
    if (madeUp) {
      dry.supply(faxKey_, faxPath(), *madeUp);
    } else if (fax_ && !faxKey_.empty()) {
      dry.redirect(faxKey_, *fax_);
    }
    return Road(SetupFacts{files_, config_, list_, faxPath()}, dry);
  }

  // Whether a run now fails at the status file because nothing is there.
  bool statusMissing(const Road& road) const {
    const std::vector<Reading>& readings = road.dry().readings();
    const std::vector<Failure>& failures = road.dry().failures();
    bool readStatus = std::any_of(readings.begin(), readings.end(),
                                  [&](const Reading& r) { return r.path == faxPath(); });
    return readStatus && !failures.empty() && failures.front().path == faxKey_ &&
           (failures.front().number == err::kFileNotFound ||
            failures.front().number == err::kPathNotFound);
  }

  // Tells that no status file is there yet; true where BGFAX is taken to
  // write it before a run, so that made-up faxes stand in for it.
  bool tellStatusMissing(const Road& road) {
    report_.beginSection("The fax");
    std::size_t index = settingIndex(&RunConfig::statusFilePath);
    bool ownLine = config_.settings.items[index].firstLine == static_cast<int>(index + 1);
    if (road.dry().failures().front().number == err::kFileNotFound && ownLine) {
      report_.note(Topic::kStatusFile,
                   faxKey_ +
                       " is not there now; BGFAX writes it before it starts meridox. "
                       "Each road is told for a made-up fax " +
                       shownBytes(kMadeUpFileName) +
                       "; --status FILE tells what a run does with FILE.");
      return true;
    }
    report_.note(Topic::kStatusFile,
                 faxKey_ + " is not there now, and " +
                     (ownLine ? "its directory " + host_names::parentOf(faxKey_) + " is not either"
                              : settingName(&RunConfig::statusFilePath) +
                                    " is not taken from its own line") +
                     ": BGFAX cannot be taken to write it there, so a run now is told.");
    return false;
  }

  // The fax's road, then the road it does not take.
  void tellFax(const Road& fax) {
    report_.beginSection(fax_ ? "The fax told by " + *fax_ : "A run now, in " + options_.startDir);
    if (!options_.statusFileNote.empty()) report_.note(Topic::kStatusFile, options_.statusFileNote);
    fax.tellIntake(report_);
    fax.tellRun(report_);
    const Intake& intake = fax.intake();
    if (!intake.outcome || !fax.ended()) return;
    // Run with the fax's file name and a station ID that takes the other road, if one can.
    const std::string& fileName = intake.receipt->faxFileName;
    std::optional<MadeUpFax> other = *intake.outcome == ScreenOutcome::kForward
                                         ? listedFax(list_, fileName, "a fax")
                                         : unlistedFax(list_, fileName, "a fax");
    if (other) tellMadeUpRoad(fileName, *other);
  }

  // A fax BGFAX has not written yet, on both roads: one from a sender a run
  // compares and holds, one from a sender on no line.
  void tellMadeUpFaxes() {
    std::string fileName = kMadeUpFileName;
    for (std::optional<MadeUpFax> madeUp : {unlistedFax(list_, fileName, "a made-up fax"),
                                            listedFax(list_, fileName, "a made-up fax")}) {
      if (madeUp) tellMadeUpRoad(fileName, *madeUp);
    }
  }

  // The road that the fax `madeUp`, with `fileName`, takes, in a section of its own.
  void tellMadeUpRoad(const std::string& fileName, const MadeUpFax& madeUp) {
    Road road = runRoad(madeUpStatus(fileName, madeUp.senderId));
    report_.beginSection(madeUp.title);
    road.tellRun(report_);
  }

  // The inbound directory as a run enters it from the start directory, or
  // nothing where a run cannot: the road tells that.
  std::optional<std::string> inboundDir() const {
    std::string inbound = config_.config.inboundDir;
    if (inbound.size() < 2) return std::nullopt;
    inbound.pop_back();  // as the forward road trims it
    const std::string& startDir = options_.startDir;
    if (probe_.changeDirectoryRefusal(probe_.resolve(startDir, inbound, false)) != 0) {
      return std::nullopt;
    }
    return probe_.afterEntering(startDir, inbound);
  }

  // What the environment leaves the job, asked where the job would start.
  void tellInterpreter() {
    std::optional<std::string> jobDir = inboundDir();
    if (!jobDir) return;
    JobStart start = probe_.jobStart(*jobDir);
    for (std::string& warning : hostFaxServerWarnings(start.bgfax, options_.startDir)) {
      start.warnings.push_back(std::move(warning));
    }
    if (start.warnings.empty() && start.notes.empty()) return;
    report_.beginSection("The job's command interpreter");
    for (const std::string& warning : start.warnings) report_.warn(Topic::kInterpreter, warning);
    for (const std::string& note : start.notes) report_.note(Topic::kInterpreter, note);
  }

  // A directory where another user could swap what a run writes and the job
  // then reads.
  struct Place {
    std::string name;
    std::string full;
    const char* risk;  ///< what another user could do there, with COMSPEC set
    bool holdsFaxes = false;
  };

  // The inbound directory first: where it is the setup directory too, the
  // job is what is at stake there.
  std::vector<Place> placesAtStake() const {
    std::vector<Place> places;
    if (std::optional<std::string> inbound = inboundDir()) {
      places.push_back({"the inbound directory", *inbound,
                        "another user could put their own commands in SEND.BAT's place between "
                        "its write and its run",
                        true});
      places.push_back({"the set-aside folder",
                        *inbound + host_names::separator() + kSetAsideFolder,
                        "another user could replace or redirect what is set aside there"});
    }
    places.push_back({"the setup directory", options_.startDir,
                      "another user could change the settings, the hold list or the files the "
                      "hook makes there"});
    return places;
  }

  // Those directories that other users can write: with the job opened by its
  // name, each of them; else the inbound directory, where a fax can be
  // swapped or taken before it is sent.
  void tellDirectoryWriters() {
    const bool byName = probe_.jobOpenedByName();
    bool begun = false;
    std::vector<std::string> told;
    for (const Place& place : placesAtStake()) {
      if (!byName && !place.holdsFaxes) continue;
      if (std::find(told.begin(), told.end(), place.full) != told.end()) continue;
      told.push_back(place.full);
      std::optional<DirectoryWriters> writers = probe_.writersOf(place.full);
      if (!writers || !writers->any()) continue;
      if (!begun) report_.beginSection("Directories other users can change");
      begun = true;
      const std::string text = place.name + " " + place.full + " " + whoElse(*writers) + ". ";
      if (!byName) {
        report_.note(Topic::kOthersMayWrite,
                     text + "They could replace or remove a fax there before BGFAX sends it. " +
                         fixFor(*writers, place.full));
      } else {
        report_.warn(Topic::kOthersMayWrite,
                     text +
                         "COMSPEC is set, so the job's interpreter opens SEND.BAT by its name, "
                         "and only the directories keep it safe: " +
                         place.risk + "; meridox-receive refuses it. " +
                         fixFor(*writers, place.full));
      }
    }
  }

  // Who but this user may change the directory, in plain words.
  static std::string whoElse(const DirectoryWriters& writers) {
    if (writers.link) {
      return "is a symbolic link to " + shownBytes(writers.linkTarget) +
             ", which the hook does not follow";
    }
    std::vector<std::string> who;
    if (!writers.owner.empty()) {
      who.push_back("it is owned by " + writers.owner + " (this check runs as " + writers.me + ")");
    }
    if (!writers.group.empty()) who.push_back("its group " + writers.group + " may write to it");
    if (writers.everyone) who.push_back("anyone may write to it");
    std::string text = "can be changed by another user: ";
    for (std::size_t i = 0; i < who.size(); ++i) {
      text += (i == 0 ? "" : i + 1 == who.size() ? " and " : ", ") + who[i];
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", writers.mode);
    return text + " (mode " + mode + ")";
  }

  // The commands that leave the directory to this user alone.
  static std::string fixFor(const DirectoryWriters& writers, const std::string& dir) {
    if (writers.link) return "Remove the link (rm " + dir + "): the hook makes FAILED/ itself.";
    std::vector<std::string> commands;
    if (!writers.owner.empty()) commands.push_back("chown " + writers.me + " " + dir);
    std::string bits =
        std::string(writers.group.empty() ? "" : "g") + (writers.everyone ? "o" : "");
    if (!bits.empty()) commands.push_back("chmod " + bits + "-w " + dir);
    std::string text = "Run: ";
    for (std::size_t i = 0; i < commands.size(); ++i) {
      text += (i == 0 ? "" : "; ") + commands[i];
    }
    return text;
  }

  // What only a write shows, for every road's writes.
  void tellNotCheckable() {
    std::vector<std::string> targets;
    std::vector<std::pair<std::string, std::string>> unforeseeable;
    for (const auto& dry : runs_) {
      for (const Change& change : dry->changes()) {
        if (change.kind == Change::Kind::kWrite) addOnce(targets, change.path);
      }
      for (const auto& found : dry->unforeseeable()) addOnce(unforeseeable, found);
    }
    if (targets.empty() && unforeseeable.empty()) return;
    report_.beginSection("Not checkable without writing");
    for (const auto& [path, what] : unforeseeable) {
      report_.warn(Topic::kNotCheckable, path + " is " + what +
                                             ": what a run's write there does shows only when "
                                             "it writes");
    }
    if (targets.empty()) return;
    std::string list;
    for (const std::string& target : targets) list += (list.empty() ? "" : ", ") + target;
    report_.note(Topic::kNotCheckable,
                 "whether the disk, a quota and the file-size limit leave room for what a run "
                 "writes to " +
                     list);
  }

  template <typename T>
  static void addOnce(std::vector<T>& list, const T& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }

  const CheckOptions& options_;
  FileSystem& hostFiles_;
  const HostProbe& probe_;
  DryRunPlatform setupDry_;  ///< whose files read the setup, refusals and all
  SetupFiles files_;
  Report report_;
  ConfigRead config_;
  TextItems list_;
  std::string faxKey_;              ///< the status file's name from the start directory
  std::optional<std::string> fax_;  ///< the host file told as the status file
  std::vector<std::unique_ptr<DryRunPlatform>> runs_;
};

}  // namespace

Report checkSetup(const CheckOptions& options, FileSystem& hostFiles, const HostProbe& probe) {
  return SetupCheck(options, hostFiles, probe).check();
}

Report checkSetup(const CheckOptions& options) {
  std::unique_ptr<FileSystem> files = makeHostFileSystem();
  const HostProbe probe;
  return checkSetup(options, *files, probe);
}

std::string_view usage() { return kUsage; }

std::variant<CommandLine, BadCommandLine> parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool dirGiven = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      line.help = true;
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--status" && i + 1 < args.size() && !line.statusFile) {
      line.statusFile = args[++i];
    } else if ((optionsEnded || arg.empty() || arg[0] != '-') && !dirGiven) {
      line.dir = arg;
      dirGiven = true;
    } else {
      return BadCommandLine{arg};
    }
  }
  return line;
}

namespace {

// A relative --status FILE is a file name of the command line, taken from
// where the command runs; a run takes its relative line 3 from its start
// directory. When only the second leads to a file, say so.
std::string statusFileNote(const HostProbe& probe, const CheckOptions& options,
                           const std::string& given, const std::string& cwd) {
  const std::string fromStart = probe.resolve(options.startDir, given, false);
  if (fromStart == *options.statusFile ||
      probe.look(*options.statusFile).kind != FileState::Kind::kMissing ||
      probe.look(fromStart).kind == FileState::Kind::kMissing) {
    return "";
  }
  return "--status " + shownBytes(given) + " is taken from the directory meridox-check runs in, " +
         cwd + ", where there is no such file; a run takes a relative status file (line 3) " +
         "from its start directory, where it is " + fromStart +
         ": give that name, which works from any directory.";
}

}  // namespace

int checkMain(const std::vector<std::string>& args, const std::string& cwd, bool colour,
              const ClockReading& now, std::ostream& out, std::ostream& err) {
  auto parsed = parseCommandLine(args);
  if (const auto* bad = std::get_if<BadCommandLine>(&parsed)) {
    err << "meridox-check: cannot use " << shownBytes(bad->argument) << "\n" << kUsage;
    return kUsageStatus;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.help) {
    out << kUsage;
    return 0;
  }
  const HostProbe probe;
  CheckOptions options;
  options.now = now;
  if (line.statusFile) options.statusFile = probe.resolve(cwd, *line.statusFile, false);
  // A run started there has the directory it leads to current.
  options.startDir = probe.afterEntering(cwd, line.dir);
  if (line.statusFile) {
    options.statusFileNote = statusFileNote(probe, options, *line.statusFile, cwd);
  }
  Report report = checkSetup(options);
  out << "meridox-check: how meridox reads the setup in " << options.startDir << "\n\n"
      << renderReport(report, colour);
  return report.exitStatus();
}

}  // namespace meridox::check
