#pragma once

// What one dry run of meridox did with a fax, told from its record.

#include <cstddef>
#include <optional>
#include <string>

#include "check/config_check.h"
#include "check/dry_run_platform.h"
#include "check/report.h"
#include "check/setup_files.h"
#include "check/text/text_items.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"

namespace meridox::check {

/// What the check has read of the setup, which telling a road needs.
struct SetupFacts {
  const SetupFiles& files;
  const ConfigRead& config;
  const TextItems& holdList;  ///< as the check read it; empty without nine settings
  std::string faxPath;        ///< the host file a run reads as the status file
};

/// What the run's own steps made of the fax: the fields cut from the status
/// file's third item, the screening of its station ID, and a failure of the
/// run's logic (not of a platform call) on the way.
struct Intake {
  std::optional<FaxReceipt> receipt;
  std::optional<ScreenOutcome> outcome;
  std::optional<std::size_t> heldBy;  ///< the hold-list entry that holds the fax
  int failure = 0;                    ///< that failure's error number, or 0
  std::string doing;                  ///< the step that failed
  std::string why;
};

/// One run of meridox on `dry`, and what its record tells.
class Road {
 public:
  /// Runs meridox on `dry`, whose stand-ins are set.
  Road(SetupFacts setup, DryRunPlatform& dry);

  const DryRunPlatform& dry() const { return dry_; }
  const Intake& intake() const { return intake_; }
  /// Whether the run came to its end; not where it met a file the check leaves unread.
  bool ended() const { return end_.exitStatus.has_value(); }

  /// Adds the fields cut from the status file and the decision.
  void tellIntake(Report& report) const;
  /// Adds what the run changes once it has decided, its last screen and its end.
  void tellRun(Report& report) const;

 private:
  void tellJob(Report& report) const;
  void tellWrites(Report& report) const;
  void tellDeletions(Report& report) const;
  void tellEnd(Report& report) const;
  std::string failedRunText() const;
  std::string trapEnd(int number, std::size_t firstTrapFailure) const;

  SetupFacts setup_;
  DryRunPlatform& dry_;
  DryRunEnd end_;
  std::string jobPath_;  ///< the job a run creates, by its full name
  Intake intake_;
};

}  // namespace meridox::check
