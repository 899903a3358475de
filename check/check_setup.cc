#include "check/check_setup.h"

#include "check/config_check.h"
#include "check/hold_list_check.h"
#include "check/read_only_files.h"
#include "check/road_check.h"
#include "check/run_end.h"
#include "check/shown_bytes.h"
#include "forward/activity_log.h"
#include "forward/relay.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "platform/run_error.h"
#include "run/channels.h"
#include "run/step_gate.h"

namespace meridox::check {

namespace {

constexpr const char* kUsage =
    "Usage: meridox-check [--status FILE] [DIR]\n"
    "       meridox-check --log [--top N] [--country CODE] [--csv] [DIR]\n"
    "Shows how meridox reads the setup in DIR (default: the current directory):\n"
    "the settings of MERIDOX.CFG, the hold list, the files each road uses, and\n"
    "with --status FILE what a run would do with that receive-status file.\n"
    "Reads only. Exit status: 0 no problem, 1 warnings, 2 a run would end in an error.\n"
    "With --log, reports on the activity log: totals per day, the senders with the\n"
    "most faxes, lines that are not records, and senders that slipped past the hold\n"
    "list. Exit status: 0 clean or no log yet, 1 findings, 2 the log cannot be read.\n";

// The screen of a check: nothing is shown through it and no break is pending.
class QuietTerminal : public Terminal {
 public:
  void clearTextArea() override {}
  void setForeground(int) override {}
  void write(std::string_view) override {}
  void lineEnd() override {}
  void pauseTicks(int) override {}
  bool breakPending() override { return false; }
  void discardTypeAhead() override {}
};

std::string columnsText(std::size_t column, std::size_t width) {
  return "columns " + std::to_string(column) + "-" + std::to_string(column + width - 1);
}

// A run's steps with one fax, up to the road it takes.
enum Stage { kOpenStatus, kOpenHoldList, kReadStatus, kScreen, kCheckName };
constexpr const char* kDoing[] = {"opening the status file", "opening the hold list",
                                  "reading the status file", "screening the station ID",
                                  "checking the fax file name"};

struct FaxCase {
  const CheckOptions& options;
  const RunStart& start;
  const HoldListRead& list;
  const std::optional<FailedRun>& startFailure;
  const RoadEnd& forward;
  const RoadEnd& hold;
};

void tellRoadEnd(const RoadEnd& road, const char* outcome, Report& report) {
  if (road.failure) {
    report.info(Topic::kRunEnd, "then a run ends in " + road.failure->text);
  } else {
    report.info(Topic::kRunEnd,
                "a run ends with exit " + std::to_string(road.exitStatus) + " (" + outcome + ")");
  }
}

void reviewFax(const FaxCase& fax, Report& report) {
  const std::string& file = *fax.options.statusFile;
  const RunConfig& config = fax.start.config;
  const std::string& startDir = fax.start.startDir;
  report.beginSection("The fax told by " + file);
  if (fax.startFailure) {
    report.info(Topic::kRunEnd, "a run ends at start-up, before it reads the status file: " +
                                    fax.startFailure->text);
    return;
  }
  ReadOnlyFiles files(startDir);
  QuietTerminal terminal;
  StepGate gate(terminal);
  Channels channels(files, gate);
  FaxReceipt receipt;
  ScreenOutcome outcome;
  Stage stage = kOpenStatus;
  try {
    // The same steps, in the same order, as a run takes them.
    openStatusFile(channels, file);
    stage = kOpenHoldList;
    openHoldList(channels, config.holdListPath);
    stage = kReadStatus;
    receipt = readFaxReceipt(channels);
    report.info(Topic::kCutField, "fax file name " + shownBytes(receipt.faxFileName) + " (" +
                                      columnsText(kFileNameColumn, kFileNameWidth) +
                                      " of the third item)");
    report.info(Topic::kCutField, "station ID    " + shownBytes(receipt.senderId) + " (" +
                                      columnsText(kSenderColumn, kSenderWidth) + ")");
    stage = kScreen;
    outcome = screenSender(channels, receipt.senderId);
    if (outcome == ScreenOutcome::kForward) {
      stage = kCheckName;
      checkFaxFileName(receipt.faxFileName);
    }
  } catch (const RunError& failure) {
    int number = failure.number();
    std::string why;
    switch (stage) {
      case kOpenStatus:
        why = files.whyUnreadable(file, number);
        break;
      case kOpenHoldList:
        why = files.whyUnreadable(config.holdListPath, number);
        break;
      case kReadStatus:
        why = "it ends before its third item";
        break;
      case kScreen:
        why = "the hold list ends before its end marker " + shownBytes(kEndMarker);
        break;
      case kCheckName:
        why = "the fax file name " + shownBytes(receipt.faxFileName) +
              " holds a byte the job refuses; only letters, digits, \". - _\", blanks and "
              "bytes from 0x80 pass";
        break;
    }
    report.error(
        Topic::kRunEnd,
        "a run ends in " + failedRun(number, kDoing[stage], why, startDir, config.homeDir).text);
    return;
  }
  std::string time = timeText(fax.options.now);
  std::string date = dateText(fax.options.now);
  if (outcome == ScreenOutcome::kHold) {
    std::optional<std::size_t> entry = matchingEntry(fax.list.entries, receipt.senderId);
    report.info(Topic::kDecision,
                "held: " +
                    (entry ? "line " + std::to_string(fax.list.entries.items[*entry].firstLine)
                           : std::string("an entry")) +
                    " of the hold list holds this station ID");
    if (!fax.hold.logPath.empty()) {
      report.info(Topic::kLogRecord, "record " +
                                         shownBytes(logRecord(receipt, outcome, time, date)) +
                                         " for " + fax.hold.logPath);
    }
    tellRoadEnd(fax.hold, "held", report);
    return;
  }
  std::string decision = "forwarded: no entry a run compares holds this station ID";
  if (receipt.senderId == kEndMarker) {
    decision += " (one equal to the end marker is never held)";
  }
  report.info(Topic::kDecision, decision);
  if (!fax.forward.jobPath.empty()) {
    report.info(Topic::kJobLine,
                std::string(kJobFileName) + " " +
                    shownBytes(sendLine(receipt.faxFileName, config.forwardTarget)));
  }
  if (!fax.forward.logPath.empty()) {
    report.info(Topic::kLogRecord, "record " + shownBytes(logRecord(receipt, outcome, time, date)) +
                                       " for " + fax.forward.logPath);
  }
  tellRoadEnd(fax.forward, "forwarded", report);
}

}  // namespace

Report checkSetup(const CheckOptions& options) {
  Report report;
  ReadOnlyFiles files(options.startDir);
  ConfigRead config = readConfig(files);
  reviewConfig(config, options.startDir, report);
  if (!config.complete()) {
    if (options.statusFile) {
      report.beginSection("The fax told by " + *options.statusFile);
      report.info(Topic::kRunEnd,
                  "a run ends while it reads its settings, before it reads the "
                  "status file");
    }
    return report;
  }

  RunStart start = runStartOf(config.config, options.startDir);
  std::optional<FailedRun> startFailure = reviewStartUp(start, files, report);
  HoldListRead list = readHoldList(files, config.config.holdListPath);
  reviewHoldList(list, options.startDir, config.config.homeDir, report);
  if (list.openFailure != 0 && !startFailure) {
    startFailure = failedRun(list.openFailure, "opening the hold list", list.why, options.startDir,
                             config.config.homeDir);
  }
  RoadEnd forward = reviewForwardRoad(start, report);
  RoadEnd hold = reviewHoldRoad(start, report);
  if (options.statusFile) {
    reviewFax({options, start, list, startFailure, forward, hold}, report);
  }
  return report;
}

int checkMain(const std::vector<std::string>& args, const std::string& cwd, bool colour,
              const ClockReading& now, std::ostream& out, std::ostream& err) {
  CheckOptions options;
  options.now = now;
  std::optional<std::string> dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << kUsage;
      return 0;
    }
    if (arg == "--status" && i + 1 < args.size() && !options.statusFile) {
      options.statusFile = resolvePath(cwd, args[++i]);
    } else if (!arg.empty() && arg[0] != '-' && !dir) {
      dir = arg;
    } else {
      err << "meridox-check: cannot use " << shownBytes(arg) << "\n" << kUsage;
      return kUsageStatus;
    }
  }
  options.startDir = resolvePath(cwd, dir.value_or("."));
  Report report = checkSetup(options);
  out << "meridox-check: how meridox reads the setup in " << options.startDir << "\n\n"
      << renderReport(report, colour);
  return report.exitStatus();
}

}  // namespace meridox::check
