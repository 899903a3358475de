#include "check/check_setup.h"

#include <algorithm>
#include <new>

#include "check/config_check.h"
#include "check/dry_run_platform.h"
#include "check/fax_server_check.h"
#include "check/hold_list_check.h"
#include "check/setup_files.h"
#include "check/shown_bytes.h"
#include "forward/relay.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "platform/platform.h"
#include "platform/run_error.h"
#include "run/base/channels.h"
#include "run/base/exit_code.h"
#include "run/base/step_gate.h"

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

std::string errorName(int number) {
  return "error " + std::to_string(number) + " (" + std::string(standardMessage(number)) + ")";
}

std::string columnsText(std::size_t column, std::size_t width) {
  return "columns " + std::to_string(column) + "-" + std::to_string(column + width - 1);
}

// What the run's own intake steps make of the fax, taken one by one so that a
// failure is told with its step.
struct Intake {
  std::optional<FaxReceipt> receipt;
  std::optional<ScreenOutcome> outcome;
  int failure = 0;        ///< the error number of the step that failed, or 0
  bool platform = false;  ///< the failure is a platform call's, which the run tells
  std::string doing;
  std::string why;
};

Intake readIntake(DryRunPlatform& dry, const RunConfig& config, const std::string& fax,
                  const TextItems& list) {
  Intake intake;
  StepGate gate(dry.platform().terminal);
  Channels channels(dry.platform().files, gate);
  const char* stage = "opening the status file";
  try {
    openStatusFile(channels, config.statusFilePath);
    stage = "opening the hold list";
    openHoldList(channels, config.holdListPath);
    stage = "reading the status file";
    intake.receipt = readFaxReceipt(channels);
    stage = "screening the station ID";
    intake.outcome = screenSender(channels, intake.receipt->senderId);
    if (*intake.outcome == ScreenOutcome::kForward) {
      stage = "checking the fax file name";
      checkFaxFileName(intake.receipt->faxFileName);
    }
  } catch (const RunError& failure) {
    intake.failure = failure.number();
    intake.doing = stage;
    if (!dry.failures().empty()) {
      intake.platform = true;
    } else if (!intake.receipt) {
      intake.why = fax + " ends before its third item";
    } else if (!intake.outcome) {
      intake.why = list.reachedEnd || list.count < kMaxHoldEntries
                       ? "the hold list ends before its end marker " + shownBytes(kEndMarker)
                       : "the hold list cannot be read to its end";
    } else {
      intake.why = "the fax file name " + shownBytes(intake.receipt->faxFileName) +
                   " holds a byte the job refuses; only letters, digits, \". - _\", blanks and "
                   "bytes from 0x80 pass";
    }
  } catch (const std::bad_alloc&) {
    // As the run's trap takes it.
    intake.failure = err::kOutOfStringSpace;
    intake.doing = stage;
    intake.why = "an item is too long to be held in memory";
  } catch (const NotRead&) {
    // Told by the run itself.
  }
  return intake;
}

// The screen lines written since the last clear, as the run leaves them.
std::string lastScreen(const RecordedTerminal& console) {
  std::string text = console.consoleText();
  std::size_t clear = text.rfind('\f');
  if (clear != std::string::npos) text.erase(0, clear + 1);
  std::string shown;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    std::string line = text.substr(from, end == std::string::npos ? end : end - from);
    if (line.find_first_not_of(' ') != std::string::npos) {
      shown += (shown.empty() ? "" : ", ") + shownBytes(line);
    }
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return shown;
}

struct RunFacts {
  const DryRunPlatform& dry;
  const DryRunEnd& end;
  const SetupFiles& files;
  const RunConfig& config;
  std::optional<Intake> configFailure;  ///< the settings end before the ninth
  std::string faxPath;                  ///< the host file read as the status file, if any
  std::string faxKey;                   ///< the status file's name from the start directory
  std::string jobPath;
};

std::string failureText(const Failure& failure, const SetupFiles& files) {
  std::string why = !failure.why.empty()   ? failure.why
                    : failure.path.empty() ? "no name is given"
                                           : files.why(failure.path, failure.number);
  return errorName(failure.number) + " while " + failure.doing + " " +
         (failure.path.empty() ? std::string("\"\"") : failure.path) + ": " + why;
}

// How a failed run ends, from the trace: the trap's message, the directory
// it returns to and its exit status.
std::string trapEnd(const RunFacts& facts, int number, std::size_t firstTrapFailure) {
  std::string text;
  std::string_view message = trapMessage(number);
  if (!message.empty()) text += " It shows " + shownBytes(message) + ".";
  if (*facts.end.exitStatus == exit_code::kFailed) {
    return text + " It returns to " + facts.dry.cwd() + " and ends with exit 1.";
  }
  const std::vector<Failure>& failures = facts.dry.failures();
  if (firstTrapFailure < failures.size()) {
    const Failure& later = failures[firstTrapFailure];
    if (later.doing == std::string("entering")) {
      std::string why = later.path.empty() ? "no home directory is set"
                                           : facts.files.why(later.path, later.number);
      return text + " Its error trap cannot return to the home directory (" + why + ": " +
             errorName(later.number) + "), so it ends with the fatal report and exit 255.";
    }
    return text + " Then " + failureText(later, facts.files) +
           ", so it ends with the fatal report and exit 255.";
  }
  return text + " It ends with the fatal report and exit 255.";
}

void tellChanges(const RunFacts& facts, ScreenOutcome outcome, Report& report) {
  const std::vector<Change>& changes = facts.dry.changes();
  std::string startLog;
  std::vector<std::pair<std::string, std::string>> written;  // path, bytes, in order
  std::vector<std::string> created;
  for (const Change& change : changes) {
    switch (change.kind) {
      case Change::Kind::kOpenForAppend:
        if (startLog.empty()) startLog = change.path;
        break;
      case Change::Kind::kCreate:
        if (change.path == facts.jobPath) {
          if (change.existed) {
            report.warn(Topic::kJobOverwritten,
                        change.path + " is there already: a run overwrites it, then deletes it");
          }
        } else {
          created.push_back(change.path);
        }
        break;
      case Change::Kind::kWrite: {
        if (change.path == facts.jobPath) break;
        auto it = std::find_if(written.begin(), written.end(),
                               [&](const auto& w) { return w.first == change.path; });
        if (it == written.end()) {
          written.emplace_back(change.path, change.bytes);
        } else {
          it->second += change.bytes;
        }
        break;
      }
      case Change::Kind::kJob:
        report.info(Topic::kJobLine, std::string(kJobFileName) + " " + shownBytes(change.bytes));
        break;
      default:
        break;
    }
  }
  bool finished = facts.end.exitStatus && (*facts.end.exitStatus == exit_code::kForwarded ||
                                           *facts.end.exitStatus == exit_code::kHeld);
  for (const auto& [path, bytes] : written) {
    bool isNew = std::find(created.begin(), created.end(), path) != created.end();
    std::string where = path + (isNew ? ", which a run creates" : "");
    report.info(Topic::kLogRecord,
                (finished ? "record " : "writes ") + shownBytes(bytes) + " for " + where);
    if (finished && outcome == ScreenOutcome::kForward && !startLog.empty() && path != startLog) {
      report.warn(Topic::kLogElsewhere, "the record of a forwarded fax goes to " + path +
                                            ", not to the log opened at start-up, " + startLog);
    }
  }
  for (const std::string& path : created) {
    bool empty = std::none_of(written.begin(), written.end(),
                              [&](const auto& w) { return w.first == path; });
    if (empty) report.info(Topic::kLogRecord, "creates " + path + ", empty");
  }
  for (const Change& change : changes) {
    if (change.kind != Change::Kind::kDelete) continue;
    report.info(Topic::kDeletion, "deletes " + change.path);
    if (change.path != facts.jobPath && change.path != facts.faxPath) {
      report.warn(Topic::kDeletesAnotherFile, "a run deletes " + change.path +
                                                  ", not the status file it read at start-up, " +
                                                  facts.faxPath);
    }
  }
}

// Tells the run's end: the exit status and, for a failure, which step failed.
void tellEnd(const RunFacts& facts, Intake intake, Report& report) {
  if (facts.configFailure) intake = *facts.configFailure;
  if (facts.end.notRead) {
    report.error(Topic::kNotRead, "a run reads " + facts.end.notRead->path + ", which is " +
                                      facts.end.notRead->what +
                                      ": the check does not read it, so what a run does from "
                                      "there on is not foretold");
    return;
  }
  int status = *facts.end.exitStatus;
  if (status == exit_code::kForwarded) {
    report.info(Topic::kRunEnd, "a run ends with exit 3 (forwarded)");
    return;
  }
  if (status == exit_code::kHeld) {
    report.info(Topic::kRunEnd, "a run ends with exit 2 (held)");
    return;
  }
  const std::vector<Failure>& failures = facts.dry.failures();
  std::string text;
  int number = 0;
  std::size_t next = 0;
  if (intake.failure != 0 && !intake.platform) {
    // A step of the run's own logic failed, not a call of the platform.
    number = intake.failure;
    text = errorName(number) + " while " + intake.doing + ": " + intake.why + ".";
    next = 0;
  } else if (!failures.empty()) {
    number = failures.front().number;
    text = failureText(failures.front(), facts.files) + ".";
    next = 1;
  } else {
    // The only failures no call shows are the trims of an empty directory setting.
    number = err::kIllegalFunctionCall;
    text = errorName(number) + " while dropping the last character of a directory setting: " +
           (facts.config.inboundDir.empty() ? settingName(&RunConfig::inboundDir)
                                            : settingName(&RunConfig::homeDir)) +
           " is empty.";
  }
  bool handedOver = std::any_of(facts.dry.changes().begin(), facts.dry.changes().end(),
                                [](const Change& c) { return c.kind == Change::Kind::kJob; });
  if (handedOver) text.insert(text.size() - 1, " (the fax has been handed to BGFAX by then)");
  report.error(Topic::kRunEnd, "a run ends in " + text + trapEnd(facts, number, next));
}

void tellDecision(const Intake& intake, const TextItems& listItems, Report& report) {
  if (!intake.outcome) return;
  if (*intake.outcome == ScreenOutcome::kHold) {
    std::optional<std::size_t> entry = matchingEntry(listItems, intake.receipt->senderId);
    report.info(Topic::kDecision,
                "held: " +
                    (entry ? "line " + std::to_string(listItems.items[*entry].firstLine)
                           : std::string("an entry")) +
                    " of the hold list holds this station ID");
    return;
  }
  std::string decision = "forwarded: no entry a run compares holds this station ID";
  if (intake.receipt->senderId == kEndMarker) {
    decision += " (one equal to the end marker is never held)";
  }
  report.info(Topic::kDecision, decision);
}

// What a run does once it has decided, from the trace.
void tellRoad(const RunFacts& facts, const Intake& intake, Report& report) {
  tellChanges(facts, intake.outcome.value_or(ScreenOutcome::kForward), report);
  if (facts.end.exitStatus) {
    report.info(Topic::kScreen, "the screen ends with " + lastScreen(facts.dry.console()));
  }
  tellEnd(facts, intake, report);
}

// The fax file name of a fax made up for a road.
constexpr const char* kMadeUpFileName = "RCV0001.FAX";

// A receive-status file like BGFAX's whose third item carries `fileName`
// and `senderId` in their columns.
std::string madeUpStatus(const std::string& fileName, const std::string& senderId) {
  std::string item = "RECEIVED 2 PAGES 14400 BPS ECM  ";
  item += fileName + std::string(kFileNameWidth - std::min(kFileNameWidth, fileName.size()), ' ');
  item += "  " + senderId;
  return "BGFAX STATUS\r\nLINE 2\r\n" + item + "\r\n";
}

// The station ID that a made-up status file carries as `wanted`, if one can.
bool carries(const std::string& fileName, const std::string& wanted) {
  if (wanted.size() > kSenderWidth) return false;
  TextItems items = readItems(madeUpStatus(fileName, wanted), 3);
  return items.items.size() == 3 &&
         cutField(items.items[2].value, kSenderColumn, kSenderWidth) == wanted &&
         cutField(items.items[2].value, kFileNameColumn, kFileNameWidth) == fileName;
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

// The dry runs of one check, kept to the end for what only all of them tell.
class DryRuns {
 public:
  DryRuns(FileSystem& hostFiles, HostProbe& probe, const CheckOptions& options)
      : hostFiles_(hostFiles), probe_(probe), options_(options) {}

  DryRunPlatform& make() {
    runs_.push_back(
        std::make_unique<DryRunPlatform>(hostFiles_, probe_, options_.startDir, options_.now));
    return *runs_.back();
  }
  const std::vector<std::unique_ptr<DryRunPlatform>>& all() const { return runs_; }
  HostProbe& probe() const { return probe_; }

 private:
  FileSystem& hostFiles_;
  HostProbe& probe_;
  const CheckOptions& options_;
  std::vector<std::unique_ptr<DryRunPlatform>> runs_;
};

std::string jobPathOf(const DryRunPlatform& dry, HostProbe& probe) {
  std::string path;
  for (const Change& change : dry.changes()) {
    if (change.kind == Change::Kind::kCreate && probe.lastOf(change.path) == kJobFileName) {
      path = change.path;
    }
  }
  return path;
}

// The road that the fax `madeUp`, with `fileName`, takes: run whole, intake
// and all, and told in a section of its own.
void tellMadeUpRoad(const RunFacts& fax, const std::string& fileName, const MadeUpFax& madeUp,
                    const TextItems& list, DryRuns& runs, Report& report) {
  std::string bytes = madeUpStatus(fileName, madeUp.senderId);
  DryRunPlatform& intakeDry = runs.make();
  intakeDry.supply(fax.faxKey, fax.faxPath, bytes);
  Intake intake = readIntake(intakeDry, fax.config, fax.faxPath, list);
  DryRunPlatform& dry = runs.make();
  dry.supply(fax.faxKey, fax.faxPath, bytes);
  DryRunEnd end = dry.run();
  RunFacts facts{dry,          end,         fax.files,  fax.config,
                 std::nullopt, fax.faxPath, fax.faxKey, jobPathOf(dry, runs.probe())};
  report.beginSection(madeUp.title);
  tellRoad(facts, intake, report);
}

// The road the fax does not take, run with the fax's file name and a station
// ID that takes it, when the hold list lets a station ID take it.
void tellOtherRoad(const RunFacts& fax, const Intake& intake, const TextItems& list, DryRuns& runs,
                   Report& report) {
  const std::string& fileName = intake.receipt->faxFileName;
  std::optional<MadeUpFax> other = *intake.outcome == ScreenOutcome::kForward
                                       ? listedFax(list, fileName, "a fax")
                                       : unlistedFax(list, fileName, "a fax");
  if (other) tellMadeUpRoad(fax, fileName, *other, list, runs, report);
}

// A fax BGFAX has not written yet, on both roads: one from a sender a run
// compares and holds, one from a sender on no line.
void tellMadeUpFaxes(const RunFacts& fax, const TextItems& list, DryRuns& runs, Report& report) {
  std::string fileName = kMadeUpFileName;
  for (std::optional<MadeUpFax> madeUp :
       {unlistedFax(list, fileName, "a made-up fax"), listedFax(list, fileName, "a made-up fax")}) {
    if (madeUp) tellMadeUpRoad(fax, fileName, *madeUp, list, runs, report);
  }
}

// What the environment leaves the job, asked where the job would start.
void tellInterpreter(const ConfigRead& config, const std::string& startDir, HostProbe& probe,
                     Report& report) {
  std::string inbound = config.config.inboundDir;
  if (inbound.size() < 2) return;
  inbound.pop_back();  // as the forward road trims it
  // A directory a run cannot enter fails the run before the job: the road tells it.
  if (probe.changeDirectoryRefusal(probe.resolve(startDir, inbound, false)) != 0) return;
  JobStart start = probe.jobStart(probe.afterEntering(startDir, inbound));
  for (std::string& warning : hostFaxServerWarnings(start.bgfax)) {
    start.warnings.push_back(std::move(warning));
  }
  if (start.warnings.empty() && start.notes.empty()) return;
  report.beginSection("The job's command interpreter");
  for (const std::string& warning : start.warnings) report.warn(Topic::kInterpreter, warning);
  for (const std::string& note : start.notes) report.note(Topic::kInterpreter, note);
}

void tellNotCheckable(const DryRuns& runs, Report& report) {
  std::vector<std::string> targets;
  std::vector<std::pair<std::string, std::string>> unforeseeable;
  for (const auto& dry : runs.all()) {
    for (const Change& change : dry->changes()) {
      if (change.kind == Change::Kind::kWrite &&
          std::find(targets.begin(), targets.end(), change.path) == targets.end()) {
        targets.push_back(change.path);
      }
    }
    for (const auto& found : dry->unforeseeable()) {
      if (std::find(unforeseeable.begin(), unforeseeable.end(), found) == unforeseeable.end()) {
        unforeseeable.push_back(found);
      }
    }
  }
  if (targets.empty() && unforeseeable.empty()) return;
  report.beginSection("Not checkable without writing");
  for (const auto& [path, what] : unforeseeable) {
    report.warn(Topic::kNotCheckable,
                path + " is " + what + ": what a run's write there does shows only when it writes");
  }
  if (targets.empty()) return;
  std::string list;
  for (const std::string& target : targets) list += (list.empty() ? "" : ", ") + target;
  report.note(Topic::kNotCheckable,
              "whether the disk, a quota and the file-size limit leave room for what a run "
              "writes to " +
                  list);
}

}  // namespace

Report checkSetup(const CheckOptions& options, FileSystem& hostFiles, HostProbe& probe) {
  Report report;
  DryRunPlatform setupDry(hostFiles, probe, options.startDir, options.now);
  SetupFiles files(setupDry.platform().files, probe, options.startDir);
  ConfigRead config = readConfig(files);
  reviewConfig(config, report);

  std::optional<std::string> fax = options.statusFile;
  std::string faxKey;
  TextItems listItems;
  if (config.complete()) {
    HoldListRead list = readHoldList(files, config.config.holdListPath);
    reviewHoldList(list, report);
    listItems = list.entries;
    faxKey = files.full(config.config.statusFilePath);
    if (!fax && probe.look(faxKey).kind != FileState::Kind::kMissing) fax = faxKey;
    tellInterpreter(config, options.startDir, probe, report);
  }

  DryRuns runs(hostFiles, probe, options);
  DryRunPlatform& dry = runs.make();
  if (fax && !faxKey.empty()) dry.redirect(faxKey, *fax);
  DryRunEnd end = dry.run();
  RunFacts facts{dry,          end,
                 files,        config.config,
                 std::nullopt, fax.value_or(faxKey),
                 faxKey,       jobPathOf(dry, probe)};
  if (config.openFailure == 0 && !config.complete()) {
    Intake short_;
    short_.failure = err::kInputPastEndOfFile;
    short_.doing =
        "reading " + settingName(kSettingsInFileOrder[config.settings.items.size()].field);
    short_.why = config.path + " ends before it";
    facts.configFailure = short_;
  }

  bool readStatus =
      std::find(dry.reads().begin(), dry.reads().end(), facts.faxPath) != dry.reads().end();
  if (!fax && config.complete()) {
    // No status file yet. A failure that comes before it, whatever fax, is a
    // run's now; once a run reaches it, BGFAX is taken to have written it.
    bool statusMissing = !dry.failures().empty() && readStatus &&
                         dry.failures().front().path == faxKey &&
                         (dry.failures().front().number == err::kFileNotFound ||
                          dry.failures().front().number == err::kPathNotFound);
    if (statusMissing) {
      report.beginSection("The fax");
      const TextItem& setting = config.settings.items[settingIndex(&RunConfig::statusFilePath)];
      bool ownLine =
          setting.firstLine == static_cast<int>(settingIndex(&RunConfig::statusFilePath) + 1);
      if (dry.failures().front().number == err::kFileNotFound && ownLine) {
        report.note(Topic::kStatusFile,
                    faxKey +
                        " is not there now; BGFAX writes it before it starts meridox. "
                        "Each road is told for a made-up fax " +
                        shownBytes(kMadeUpFileName) +
                        "; --status FILE tells what a run does with FILE.");
        tellMadeUpFaxes(facts, listItems, runs, report);
        tellNotCheckable(runs, report);
        return report;
      }
      report.note(Topic::kStatusFile,
                  faxKey + " is not there now, and " +
                      (ownLine ? "its directory " + probe.parentOf(faxKey) + " is not either"
                               : settingName(&RunConfig::statusFilePath) +
                                     " is not taken from its own line") +
                      ": BGFAX cannot be taken to write it there, so a run now is told.");
    }
  }
  if (!fax) {
    report.beginSection("A run now, in " + options.startDir);
  } else {
    report.beginSection("The fax told by " + *fax);
  }

  Intake intake;
  if (readStatus && config.complete()) {
    DryRunPlatform& intakeDry = runs.make();
    intakeDry.redirect(faxKey, facts.faxPath);
    // The steps before the intake open the log; the intake needs nothing of them.
    intake = readIntake(intakeDry, config.config, facts.faxPath, listItems);
  }
  if (intake.receipt) {
    report.info(Topic::kCutField, "fax file name " + shownBytes(intake.receipt->faxFileName) +
                                      " (" + columnsText(kFileNameColumn, kFileNameWidth) +
                                      " of the third item)");
    report.info(Topic::kCutField, "station ID    " + shownBytes(intake.receipt->senderId) + " (" +
                                      columnsText(kSenderColumn, kSenderWidth) + ")");
  }
  tellDecision(intake, listItems, report);
  tellRoad(facts, intake, report);
  if (intake.outcome && intake.receipt && end.exitStatus) {
    tellOtherRoad(facts, intake, listItems, runs, report);
  }
  tellNotCheckable(runs, report);
  return report;
}

Report checkSetup(const CheckOptions& options) {
  std::unique_ptr<FileSystem> files = makeHostFileSystem();
  return checkSetup(options, *files, hostProbe());
}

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
  HostProbe& probe = hostProbe();
  CheckOptions options;
  options.now = now;
  if (line.statusFile) options.statusFile = probe.resolve(cwd, *line.statusFile, false);
  // A run started there has the directory it leads to current.
  options.startDir = probe.afterEntering(cwd, line.dir);
  Report report = checkSetup(options);
  out << "meridox-check: how meridox reads the setup in " << options.startDir << "\n\n"
      << renderReport(report, colour);
  return report.exitStatus();
}

}  // namespace meridox::check
