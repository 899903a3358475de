/*
 * Stores the step's name before checking, so place() names the interrupted step.
 */
#include "run/step_gate.h"

namespace meridox {

void StepGate::enter(const char* place) {
  place_ = place;
  checkBreak();
}

void StepGate::checkBreak() {
  if (checking_ && terminal_.breakPending()) throw BreakRequested{};
}

}  // namespace meridox
