#pragma once

#include <optional>
#include <string>

#include "check/read_only_files.h"
#include "check/report.h"
#include "check/run_end.h"
#include "run/run_config.h"

namespace meridox::check {

/// What a run holds once it has read its settings in the start directory.
struct RunStart {
  RunConfig config;
  std::string startDir;
  std::string statusRead;  ///< the status file as opened at start-up
  std::string logAtStart;  ///< the log as opened at start-up
};

RunStart runStartOf(const RunConfig& config, const std::string& startDir);

/// Reports how a run opens the log and the status file at start-up; returns
/// how a run ends when it cannot get past them, whatever fax comes.
std::optional<FailedRun> reviewStartUp(const RunStart& start, ReadOnlyFiles& files, Report& report);

/// Where a road leads and how it ends.
struct RoadEnd {
  int exitStatus = 0;
  std::optional<FailedRun> failure;
  std::string jobPath;  ///< the job, once the road has written it
  std::string logPath;  ///< where the record went, once the road has written it
};

/// Walks the forward road (a sender not on the hold list) as far as a run
/// gets, step by step, and reports each step and any failure.
RoadEnd reviewForwardRoad(const RunStart& start, Report& report);

/// Walks the hold road (a sender on the hold list) likewise.
RoadEnd reviewHoldRoad(const RunStart& start, Report& report);

}  // namespace meridox::check
