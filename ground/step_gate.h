#pragma once

#include "platform/platform.h"
#include "platform/run_error.h"

namespace meridox {

/// Stands before every elementary step of a run: a pending break stops the
/// run there, and the gate remembers the step for the fatal report.
class StepGate {
 public:
  explicit StepGate(Terminal& terminal) : terminal_(terminal) {}

  /// Begins the step named `place`; throws BreakRequested on a pending break.
  void enter(const char* place) {
    place_ = place;
    checkBreak();
  }
  /// Inside a step that may take long (one item of an endless file): a
  /// pending break stops the run here too; the step stays the one entered.
  void checkBreak() {
    if (checking_ && !inUnit_ && terminal_.breakPending()) throw BreakRequested{};
  }
  /// The step entered last.
  const char* place() const { return place_; }
  /// Lets every later step through unchecked: the break's own stop, and
  /// what follows the exit line.
  void open() { checking_ = false; }

  /// Begins the steps that a break takes whole or not at all, as the step
  /// `place`: a pending break stops the run before the first of them.
  void beginUnit(const char* place) {
    enter(place);
    inUnit_ = true;
  }
  /// After the last of them: a break that arrived meanwhile stops the run now.
  void endUnit() {
    inUnit_ = false;
    checkBreak();
  }
  /// After a failure among them, which the trap takes as any other.
  void abandonUnit() { inUnit_ = false; }

  /// What a break does to a host's wait now: it ends it only where it could
  /// stop the run at once.
  BreakDuringWait breakDuringWait() const {
    return checking_ && !inUnit_ ? BreakDuringWait::kEndsIt : BreakDuringWait::kWaits;
  }

 private:
  Terminal& terminal_;
  const char* place_ = "start";
  bool checking_ = true;
  bool inUnit_ = false;
};

}  // namespace meridox
