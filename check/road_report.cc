#include "check/road_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "check/hold_list_check.h"
#include "check/text/shown_bytes.h"
#include "forward/relay.h"
#include "ground/exit_code.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

// A run opens the settings, the status file and the hold list, in this order,
// before it reads the fax.
constexpr std::size_t kStatusReading = 1;
constexpr std::size_t kHoldListReading = 2;

std::string errorName(int number) {
  return "error " + std::to_string(number) + " (" + std::string(standardMessage(number)) + ")";
}

std::string columnsText(std::size_t column, std::size_t width) {
  return "columns " + std::to_string(column) + "-" + std::to_string(column + width - 1);
}

Intake& failedAt(Intake& intake, int number, std::string doing, std::string why) {
  intake.failure = number;
  intake.doing = std::move(doing);
  intake.why = std::move(why);
  return intake;
}

// The status file's items as the run read them, as far as the receipt goes;
// none where the run did not have it and the hold list open to read the fax.
std::optional<TextItems> statusItems(const DryRunPlatform& dry) {
  const std::vector<Reading>& readings = dry.readings();
  if (readings.size() <= kHoldListReading || !readings[kStatusReading].opened ||
      !readings[kHoldListReading].opened) {
    return std::nullopt;
  }
  try {
    std::unique_ptr<InputFile> status = dry.readAgain(readings[kStatusReading]);
    return readItems(*status, {.read = 3, .keepBytes = kReceiptColumns});
  } catch (const RunError&) {
    return std::nullopt;  // gone since the run read it
  }
}

// The run's screening of the station ID, against the hold list as the check
// read it; where the check could not hold an entry the run passes over, the
// run's end tells.
void screen(const TextItems& list, const DryRunEnd& end, Intake& intake) {
  intake.heldBy = matchingEntry(list, intake.receipt->senderId);
  if (intake.heldBy) {
    intake.outcome = ScreenOutcome::kHold;
  } else if (!reachOf(list).runsOut) {
    intake.outcome = ScreenOutcome::kForward;
  } else if (!list.tooLong) {
    failedAt(intake, err::kInputPastEndOfFile, "screening the station ID",
             "the hold list ends before its end marker " + shownBytes(kEndMarker));
  } else if (end.exitStatus == exit_code::kHeld || end.exitStatus == exit_code::kForwarded) {
    intake.outcome =
        end.exitStatus == exit_code::kHeld ? ScreenOutcome::kHold : ScreenOutcome::kForward;
  }
}

void checkName(Intake& intake) {
  try {
    checkFaxFileName(intake.receipt->faxFileName);
  } catch (const RunError& refused) {
    failedAt(intake, refused.number(), "checking the fax file name",
             "the fax file name " + shownBytes(intake.receipt->faxFileName) +
                 " holds a byte the job refuses; only letters, digits, \". - _\", blanks and "
                 "bytes from 0x80 pass");
  }
}

// What the run's own steps made of the fax, from what the dry run gave it to read.
Intake intakeOf(const SetupFacts& setup, const DryRunPlatform& dry, const DryRunEnd& end) {
  Intake intake;
  const ConfigRead& config = setup.config;
  if (config.openFailure == 0 && !config.complete()) {
    return failedAt(
        intake, err::kInputPastEndOfFile,
        "reading " + settingName(kSettingsInFileOrder[config.settings.items.size()].field),
        config.path + " ends before it");
  }
  std::optional<TextItems> items = statusItems(dry);
  if (!items) return intake;
  if (items->items.size() < 3) {
    return failedAt(intake, items->failure != 0 ? items->failure : err::kInputPastEndOfFile,
                    "reading the status file", setup.faxPath + " ends before its third item");
  }
  intake.receipt = receiptFrom(items->items[2].value);
  screen(setup.holdList, end, intake);
  if (intake.outcome == ScreenOutcome::kForward) checkName(intake);
  return intake;
}

std::string jobPathOf(const DryRunPlatform& dry) {
  std::string path;
  for (const Change& change : dry.changes()) {
    if (change.kind == Change::Kind::kCreate && host_names::lastOf(change.path) == kJobFileName) {
      path = change.path;
    }
  }
  return path;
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

std::string failureText(const Failure& failure, const SetupFiles& files) {
  std::string why = !failure.why.empty()   ? failure.why
                    : failure.path.empty() ? "no name is given"
                                           : files.why(failure.path, failure.number);
  return errorName(failure.number) + " while " + failure.doing + " " +
         (failure.path.empty() ? std::string("\"\"") : failure.path) + ": " + why;
}

// What a run writes but the job, from its changes.
struct Writes {
  std::string startLog;                                      ///< the log opened at start-up
  std::vector<std::pair<std::string, std::string>> written;  ///< path, bytes, in order
  std::vector<std::string> created;
};

Writes writesOf(const std::vector<Change>& changes, const std::string& jobPath) {
  Writes writes;
  for (const Change& change : changes) {
    if (change.kind == Change::Kind::kOpenForAppend && writes.startLog.empty()) {
      writes.startLog = change.path;
    }
    if (change.path == jobPath) continue;
    if (change.kind == Change::Kind::kCreate) writes.created.push_back(change.path);
    if (change.kind != Change::Kind::kWrite) continue;
    auto it = std::find_if(writes.written.begin(), writes.written.end(),
                           [&](const auto& w) { return w.first == change.path; });
    if (it == writes.written.end()) {
      writes.written.emplace_back(change.path, change.bytes);
    } else {
      it->second += change.bytes;
    }
  }
  return writes;
}

// The step at which a failed run fails, and where in the record the
// failures of its trap begin.
struct FailedStep {
  int number = 0;
  std::string text;
  std::size_t firstTrapFailure = 0;
};

FailedStep failedStep(const Intake& intake, const std::vector<Failure>& failures,
                      const SetupFacts& setup) {
  if (intake.failure != 0) {
    // A step of the run's own logic failed, not a call of the platform.
    return {intake.failure,
            errorName(intake.failure) + " while " + intake.doing + ": " + intake.why + ".", 0};
  }
  const RunConfig& config = setup.config.config;
  if (!failures.empty()) {
    Failure first = failures.front();
    if (first.path.empty() && first.doing == "opening") {
      // A run opens the log at start-up, then the status file, then the hold list.
      for (std::string RunConfig::*field :
           {&RunConfig::logFilePath, &RunConfig::statusFilePath, &RunConfig::holdListPath}) {
        if ((config.*field).empty()) {
          first.why = settingName(field) + " is empty";
          break;
        }
      }
    }
    return {first.number, failureText(first, setup.files) + ".", 1};
  }
  // The only failures no call shows are the trims of an empty directory setting.
  return {err::kIllegalFunctionCall,
          errorName(err::kIllegalFunctionCall) +
              " while dropping the last character of a directory setting: " +
              (config.inboundDir.empty() ? settingName(&RunConfig::inboundDir)
                                         : settingName(&RunConfig::homeDir)) +
              " is empty.",
          0};
}

}  // namespace

Road::Road(SetupFacts setup, DryRunPlatform& dry)
    : setup_(std::move(setup)),
      dry_(dry),
      end_(dry.run()),
      jobPath_(jobPathOf(dry)),
      intake_(intakeOf(setup_, dry, end_)) {}

void Road::tellIntake(Report& report) const {
  if (intake_.receipt) {
    report.info(Topic::kCutField, "fax file name " + shownBytes(intake_.receipt->faxFileName) +
                                      " (" + columnsText(kFileNameColumn, kFileNameWidth) +
                                      " of the third item)");
    report.info(Topic::kCutField, "station ID    " + shownBytes(intake_.receipt->senderId) + " (" +
                                      columnsText(kSenderColumn, kSenderWidth) + ")");
  }
  if (intake_.outcome == ScreenOutcome::kHold) {
    report.info(
        Topic::kDecision,
        "held: " +
            (intake_.heldBy
                 ? "line " + std::to_string(setup_.holdList.items[*intake_.heldBy].firstLine)
                 : std::string("an entry")) +
            " of the hold list holds this station ID");
  } else if (intake_.outcome == ScreenOutcome::kForward) {
    std::string decision = "forwarded: no entry a run compares holds this station ID";
    if (intake_.receipt->senderId == kEndMarker) {
      decision += " (one equal to the end marker is never held)";
    }
    report.info(Topic::kDecision, decision);
  }
}

void Road::tellRun(Report& report) const {
  tellJob(report);
  tellWrites(report);
  tellDeletions(report);
  if (ended()) report.info(Topic::kScreen, "the screen ends with " + lastScreen(dry_.console()));
  tellEnd(report);
}

// The job a run writes: what it overwrites, and the line it holds when it runs.
void Road::tellJob(Report& report) const {
  for (const Change& change : dry_.changes()) {
    if (change.kind == Change::Kind::kCreate && change.path == jobPath_ && change.existed) {
      report.warn(Topic::kJobOverwritten,
                  change.path + " is there already: a run overwrites it, then deletes it");
    } else if (change.kind == Change::Kind::kJob) {
      report.info(Topic::kJobLine, std::string(kJobFileName) + " " + shownBytes(change.bytes));
    }
  }
}

// What a run writes to other files than the job: the record, where it goes,
// and what a run creates without writing it.
void Road::tellWrites(Report& report) const {
  Writes writes = writesOf(dry_.changes(), jobPath_);
  bool finished = end_.exitStatus && (*end_.exitStatus == exit_code::kForwarded ||
                                      *end_.exitStatus == exit_code::kHeld);
  bool forwarded = intake_.outcome.value_or(ScreenOutcome::kForward) == ScreenOutcome::kForward;
  const std::vector<std::string>& created = writes.created;
  for (const auto& [path, bytes] : writes.written) {
    bool isNew = std::find(created.begin(), created.end(), path) != created.end();
    std::string where = path + (isNew ? ", which a run creates" : "");
    report.info(Topic::kLogRecord,
                (finished ? "record " : "writes ") + shownBytes(bytes) + " for " + where);
    if (finished && forwarded && !writes.startLog.empty() && path != writes.startLog) {
      report.warn(Topic::kLogElsewhere, "the record of a forwarded fax goes to " + path +
                                            ", not to the log opened at start-up, " +
                                            writes.startLog);
    }
  }
  for (const std::string& path : created) {
    bool empty = std::none_of(writes.written.begin(), writes.written.end(),
                              [&](const auto& w) { return w.first == path; });
    if (empty) report.info(Topic::kLogRecord, "creates " + path + ", empty");
  }
}

void Road::tellDeletions(Report& report) const {
  for (const Change& change : dry_.changes()) {
    if (change.kind != Change::Kind::kDelete) continue;
    report.info(Topic::kDeletion, "deletes " + change.path);
    if (change.path != jobPath_ && change.path != setup_.faxPath) {
      report.warn(Topic::kDeletesAnotherFile, "a run deletes " + change.path +
                                                  ", not the status file it read at start-up, " +
                                                  setup_.faxPath);
    }
  }
}

// The exit status and, for a failure, which step failed.
void Road::tellEnd(Report& report) const {
  if (end_.notRead) {
    report.error(Topic::kNotRead, "a run reads " + end_.notRead->path + ", which is " +
                                      end_.notRead->what +
                                      ": the check does not read it, so what a run does from "
                                      "there on is not foretold");
  } else if (*end_.exitStatus == exit_code::kForwarded) {
    report.info(Topic::kRunEnd, "a run ends with exit 3 (forwarded)");
  } else if (*end_.exitStatus == exit_code::kHeld) {
    report.info(Topic::kRunEnd, "a run ends with exit 2 (held)");
  } else {
    report.error(Topic::kRunEnd, "a run ends in " + failedRunText());
  }
}

std::string Road::failedRunText() const {
  FailedStep step = failedStep(intake_, dry_.failures(), setup_);
  bool handedOver = std::any_of(dry_.changes().begin(), dry_.changes().end(),
                                [](const Change& c) { return c.kind == Change::Kind::kJob; });
  if (handedOver) {
    step.text.insert(step.text.size() - 1, " (the fax has been handed to BGFAX by then)");
  }
  return step.text + trapEnd(step.number, step.firstTrapFailure);
}

// How a failed run ends, from the record: the trap's message, the directory
// it returns to and its exit status.
std::string Road::trapEnd(int number, std::size_t firstTrapFailure) const {
  std::string text;
  std::string_view message = trapMessage(number);
  if (!message.empty()) text += " It shows " + shownBytes(message) + ".";
  if (*end_.exitStatus == exit_code::kFailed) {
    return text + " It returns to " + dry_.cwd() + " and ends with exit 1.";
  }
  const std::vector<Failure>& failures = dry_.failures();
  if (firstTrapFailure >= failures.size()) {
    return text + " It ends with the fatal report and exit 255.";
  }
  const Failure& later = failures[firstTrapFailure];
  if (later.doing == std::string("entering")) {
    std::string why = later.path.empty() ? "no home directory is set"
                                         : setup_.files.why(later.path, later.number);
    return text + " Its error trap cannot return to the home directory (" + why + ": " +
           errorName(later.number) + "), so it ends with the fatal report and exit 255.";
  }
  return text + " Then " + failureText(later, setup_.files) +
         ", so it ends with the fatal report and exit 255.";
}

}  // namespace meridox::check
