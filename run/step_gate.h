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
    if (checking_ && terminal_.breakPending()) throw BreakRequested{};
  }
  /// The step entered last.
  const char* place() const { return place_; }
  /// Lets every later step through unchecked: the break's own stop, and
  /// what follows the exit line.
  void open() { checking_ = false; }

 private:
  Terminal& terminal_;
  const char* place_ = "start";
  bool checking_ = true;
};

}  // namespace meridox
