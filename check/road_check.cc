/*
 * Plays through what a run would do with the given setup and reports each step, without doing the
 * steps themselves. runStartOf fixes the names as seen from the start directory, reviewStartUp
 * checks the files opened first, and two functions then follow the forward road and the hold road.
 * Each road drives its own Walk, whose current directory and trimmed settings carry over from step
 * to step, so the order of calls decides what a relative name means. A step that cannot work
 * throws StepFailed, which ends the road and becomes its reported failure.
 */
#include "check/road_check.h"

#include "check/config_check.h"
#include "check/shown_bytes.h"
#include "forward/relay.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

// Thrown by a Walk step to leave the road at its first failure: the error number, what was being
// done, and the reason. It has no base class, so the road functions catch it by this type.
struct StepFailed {
  int number;
  std::string doing;
  std::string why;
};

// A run's way through its steps: the directory it is in and its settings as
// they stand, trims included, so that a failure's trap is told right.
class Walk {
 public:
  // The settings are copied because enter() trims them in place. `start` and `report` are held by
  // reference and must outlive the walk.
  Walk(const RunStart& start, Report& report)
      : start_(start), config_(start.config), cwd_(start.startDir), report_(report) {}

  void step(const std::string& text) { report_.info(Topic::kRoadStep, text); }

  // Takes a pointer to the member, so one parameter serves to change the setting and to look up
  // its name and label. The last character goes whatever it is: "/in/" leads to "/in", but "/in"
  // leads to "/i".
  void enter(std::string RunConfig::*field) {
    std::string& setting = config_.*field;
    std::string what = "the " + settingLabel(settingIndex(field));
    try {
      trimLastChar(setting);
    } catch (const RunError& failure) {
      throw StepFailed{failure.number(), "dropping the last character of " + what,
                       settingName(field) + " is empty"};
    }
    // A setting of one character, such as "/", is empty by now. Resolving it would give the
    // current directory, and the step would seem to work.
    if (setting.empty()) {
      throw StepFailed{
          err::kPathNotFound, "entering " + what,
          "nothing is left of " + settingName(field) + " once its last character is dropped"};
    }
    // Resolved from where the walk stands: after "/in" has been entered, the setting "home/" means
    // "/in/home".
    std::string target = resolvePath(cwd_, setting);
    switch (probePath(target).kind) {
      case PathKind::kDirectory:
        break;
      case PathKind::kRefused:
        throw StepFailed{err::kPathFileAccessError, "entering " + what,
                         "entering " + target + " is not permitted"};
      case PathKind::kMissing:
        throw StepFailed{err::kPathNotFound, "entering " + what, target + " does not exist"};
      default:
        throw StepFailed{err::kPathNotFound, "entering " + what, target + " is not a directory"};
    }
    // Changed after all checks, so a failed step leaves cwd_ at the directory the run would still
    // be in, and fail() passes that on.
    cwd_ = target;
    step("enters " + target + " (" + what + " setting less its last character)");
  }

  void writeJob() {
    std::string job = resolvePath(cwd_, kJobFileName);
    PathState state = probePath(job);
    std::string doing = std::string("writing the job ") + kJobFileName;
    // Tested before the kind, which describes the link's target: a link to an ordinary file would
    // pass the checks below.
    if (state.symlink) throw StepFailed{err::kPathFileAccessError, doing, job + " is a link"};
    if (state.kind == PathKind::kDirectory || state.kind == PathKind::kOther) {
      throw StepFailed{err::kPathFileAccessError, doing, job + " is not an ordinary file"};
    }
    if (state.kind == PathKind::kFile && state.readOnly) {
      throw StepFailed{err::kPathFileAccessError, doing, job + " is read-only"};
    }
    if (state.kind == PathKind::kFile) {
      report_.warn(Topic::kJobOverwritten,
                   job + " is there already: a run overwrites it, then deletes it");
    }
    step("writes " + job + " and has the command interpreter run it");
    // A path here also tells fail() that the job was written, so it is set once nothing in this
    // step can fail any more.
    end_.jobPath = job;
  }

  void deleteStatus() {
    // The status file was opened from the start directory, but this name is resolved from the
    // current one. With start "/s", current directory "/in" and the setting "fax.sts", the target
    // is "/in/fax.sts" and not "/s/fax.sts".
    std::string target = resolvePath(cwd_, config_.statusFilePath);
    const std::string doing = "deleting the status file";
    std::string name = target.substr(target.rfind('/') + 1);
    // The name is empty when the target is "/" itself.
    if (name.empty() || name[0] == '.') {
      throw StepFailed{err::kFileNotFound, doing, "deleting skips hidden files such as " + target};
    }
    PathState state = probePath(target);
    if (sameFile(target, start_.statusRead)) {
      // BGFAX writes it there before each run, so it is no matter whether it is there now.
      if (state.kind == PathKind::kFile && state.readOnly) {
        throw StepFailed{err::kPathFileAccessError, doing, target + " is read-only"};
      }
      step("deletes the status file " + target);
      return;
    }
    // Another file than the one read at start-up has no such promise of being there, so it must
    // exist now as an ordinary file.
    if (state.kind != PathKind::kFile) {
      throw StepFailed{err::kFileNotFound, doing,
                       "from " + cwd_ + ", " + settingName(&RunConfig::statusFilePath) + " names " +
                           target + ", not the file read at start-up (" + start_.statusRead +
                           "), and " +
                           (state.kind == PathKind::kMissing ? "there is no such file"
                                                             : "it is not an ordinary file")};
    }
    if (state.readOnly)
      throw StepFailed{err::kPathFileAccessError, doing, target + " is read-only"};
    // A warning and not a failure: the deletion works and the run goes on, but it hits a different
    // file.
    report_.warn(Topic::kDeletesAnotherFile, "a run deletes " + target +
                                                 ", not the status file it read at start-up, " +
                                                 start_.statusRead);
    step("deletes " + target);
  }

  // Needs writeJob before it, which sets the path. The path is kept, so the road's end still names
  // the job, and the flag changes what fail() says about it.
  void deleteJob() {
    step("deletes " + end_.jobPath);
    jobDeleted_ = true;
  }

  void openLog() {
    std::string log = resolvePath(cwd_, config_.logFilePath);
    const std::string doing = "opening the log again";
    PathState state = probePath(log);
    if (state.kind == PathKind::kDirectory || state.kind == PathKind::kOther) {
      throw StepFailed{err::kPathFileAccessError, doing, log + " is not an ordinary file"};
    }
    if (state.kind == PathKind::kRefused) {
      throw StepFailed{err::kPermissionDenied, doing, "opening " + log + " is not permitted"};
    }
    // A missing log is no obstacle, since appending creates it, but its directory has to exist.
    if (state.kind == PathKind::kMissing && probePath(parentOf(log)).kind != PathKind::kDirectory) {
      throw StepFailed{err::kPathNotFound, doing,
                       "the directory " + parentOf(log) + " does not exist"};
    }
    if (state.kind == PathKind::kFile && state.readOnly) {
      throw StepFailed{err::kPathFileAccessError, doing, log + " is read-only"};
    }
    if (!sameFile(log, start_.logAtStart)) {
      report_.warn(Topic::kLogElsewhere, "the record of a forwarded fax goes to " + log +
                                             ", not to the log opened at start-up, " +
                                             start_.logAtStart);
    }
    // If this is the log from start-up, the run has created it by then, even though it is missing
    // now.
    bool created = state.kind == PathKind::kMissing && !sameFile(log, start_.logAtStart);
    step("appends its record to " + log + (created ? ", which it creates" : ""));
    end_.logPath = log;
  }

  // Turns a failed step into the road's end. Once a job was written, the reason also says that the
  // fax is already handed over and, unless the job was deleted, that its file is left. The home
  // directory is passed as it stands, trimmed if the walk has tried to enter it.
  RoadEnd fail(const StepFailed& failure) {
    std::string why = failure.why;
    if (!end_.jobPath.empty()) {
      why += jobDeleted_ ? " (the fax has been handed to BGFAX by then)"
                         : " (the fax has been handed to BGFAX by then, and " + end_.jobPath +
                               " stays behind)";
    }
    FailedRun run = failedRun(failure.number, failure.doing, why, cwd_, config_.homeDir);
    report_.error(Topic::kRoadFailure, "a run ends in " + run.text);
    end_.exitStatus = run.exitStatus;
    end_.failure = run;
    return end_;
  }

  /// The road's end so far: the job and the record written, if they were.
  RoadEnd& end() { return end_; }

 private:
  const RunStart& start_;
  RunConfig config_;
  std::string cwd_;
  Report& report_;
  RoadEnd end_;
  bool jobDeleted_ = false;
};

}  // namespace

// Resolves both names before any change of directory; the roads later compare their own targets
// with these.
RunStart runStartOf(const RunConfig& config, const std::string& startDir) {
  return {config, startDir, resolvePath(startDir, config.statusFilePath),
          resolvePath(startDir, config.logFilePath)};
}

// Checks the log and then the status file. A failure of the first does not stop the second, so the
// report can show both, while the value returned is the one a run would meet first.
std::optional<FailedRun> reviewStartUp(const RunStart& start, ReadOnlyFiles& files,
                                       Report& report) {
  report.beginSection("Start-up in " + start.startDir);
  const RunConfig& config = start.config;
  std::optional<FailedRun> failure;
  auto fail = [&](Topic topic, int number, const std::string& doing, const std::string& why) {
    FailedRun run = failedRun(number, doing, why, start.startDir, config.homeDir);
    report.error(topic, "a run ends in " + run.text);
    // Later failures are reported but do not replace the first.
    if (!failure) failure = run;
  };

  const std::string& log = start.logAtStart;
  PathState logState = probePath(log);
  try {
    // Checks the setting as written, because an empty one has already been resolved to the start
    // directory. The checks below throw the same type, so one handler words them all.
    files.checkName(config.logFilePath);
    if (logState.kind == PathKind::kDirectory || logState.kind == PathKind::kOther) {
      throw RunError(err::kPathFileAccessError);
    }
    if (logState.kind == PathKind::kRefused) throw RunError(err::kPermissionDenied);
    if (logState.kind == PathKind::kMissing &&
        probePath(parentOf(log)).kind != PathKind::kDirectory) {
      throw RunError(err::kPathNotFound);
    }
    if (logState.kind == PathKind::kFile && logState.readOnly) {
      throw RunError(err::kPathFileAccessError);
    }
    report.info(Topic::kRoadStep, "opens the log " + log + " for appending");
    if (logState.kind == PathKind::kMissing) {
      report.note(Topic::kLogFile, log + " is not there: a run creates it at start-up");
    }
  } catch (const RunError& refused) {
    // A read-only log shares its number with a directory, and whyUnreadable, which is about
    // reading, would say that it is not an ordinary file.
    std::string why = refused.number() == err::kPathFileAccessError && logState.readOnly
                          ? log + " is read-only"
                          : files.whyUnreadable(config.logFilePath, refused.number());
    fail(Topic::kLogFile, refused.number(), "opening the log", why);
  }

  report.info(Topic::kRoadStep, "opens the status file " + start.statusRead);
  // Really opens the file, so a missing right to read is noticed too.
  int status = files.readFailure(config.statusFilePath);
  // Just the missing file is excused. A missing directory has another number and counts as a
  // failure below.
  if (status == err::kFileNotFound) {
    report.note(Topic::kStatusFile, start.statusRead +
                                        " is not there now; BGFAX writes it before it starts "
                                        "meridox");
  } else if (status != 0) {
    fail(Topic::kStatusFile, status, "opening the status file",
         files.whyUnreadable(config.statusFilePath, status));
  }
  // Announces the step and does not test whether the list can be opened.
  report.info(Topic::kRoadStep,
              "opens the hold list " + resolvePath(start.startDir, config.holdListPath));
  return failure;
}

RoadEnd reviewForwardRoad(const RunStart& start, Report& report) {
  report.beginSection("Forward road: a sender not on the hold list");
  Walk walk(start, report);
  try {
    walk.enter(&RunConfig::inboundDir);
    walk.writeJob();
    // Comes while the walk is still in the inbound directory, so a relative status path is looked
    // for there.
    walk.deleteStatus();
    walk.deleteJob();
    walk.enter(&RunConfig::homeDir);
    // Follows the change to the home directory, which is where a relative log path now leads.
    walk.openLog();
    walk.step("ends with exit 3");
    // Set after the last step; a road that fails gets its status from fail() instead.
    walk.end().exitStatus = 3;
    return walk.end();
  } catch (const StepFailed& failure) {
    return walk.fail(failure);
  }
}

RoadEnd reviewHoldRoad(const RunStart& start, Report& report) {
  report.beginSection("Hold road: a sender on the hold list");
  Walk walk(start, report);
  try {
    walk.enter(&RunConfig::homeDir);
    walk.step("appends its record to the log opened at start-up, " + start.logAtStart);
    // Recorded before the status file is deleted, so the end still names the log if that deletion
    // fails. The log is still open from start-up, so its path is not resolved again.
    walk.end().logPath = start.logAtStart;
    walk.deleteStatus();
    walk.step("ends with exit 2");
    walk.end().exitStatus = 2;
    return walk.end();
  } catch (const StepFailed& failure) {
    // No job is written on this road, so the reason gets no remark about a fax handed over.
    return walk.fail(failure);
  }
}

}  // namespace meridox::check
