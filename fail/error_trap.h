#pragma once

#include "ground/run_context.h"

namespace meridox {

/// The one handler that every failure of a run ends in.
class ErrorTrap {
 public:
  explicit ErrorTrap(RunContext& run) : run_(run) {}
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  /// The run's first step. Nothing to set: every failure of a step after it
  /// reaches the trap through the handler that runOnce keeps around the steps.
  void armErrorTrap() {}
  bool trapActive() const { return active_; }

  /// Reports failure `number` (the trap message, if it has one, to the log
  /// and/or the screen), makes the home directory current, closes every
  /// channel, shows the exit line and ends the run with 1. A failure on the
  /// way ends it through the fatal report with 255, without the exit line.
  [[noreturn]] void runErrorTrap(int number);

 private:
  void report(int number);

  RunContext& run_;
  bool active_ = false;
};

}  // namespace meridox
