/*
 * Keeps the record of calls and fires the planned faults: the roles call record() to add an event
 * with the state of the files, and enter() to count the call and throw what was planned for it.
 */
#include "testing/fake_platform.h"

#include <new>

#include "platform/run_error.h"

namespace meridox::fake {

// A run on the double makes some hundred checks; a big file read in small
// chunks a few thousand.
constexpr int kMostChecks = 1'000'000;

FakePlatform::FakePlatform() { terminal_.limitChecks(kMostChecks); }

FakePlatform::~FakePlatform() = default;

void FakePlatform::fail(Op op, int nth, int number, bool fromThenOn) {
  faults_.insert({op, Fault{nth, number, fromThenOn}});
}

int FakePlatform::calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

std::vector<std::string> FakePlatform::trace() const {
  std::vector<std::string> whats;
  for (const Event& event : events_) whats.push_back(event.what);
  return whats;
}

void FakePlatform::record(std::string what) {
  events_.push_back(Event{std::move(what), files_.cwd(), files_.openFileCount(),
                          files_.lockedFileCount(), allCalls_});
}

void FakePlatform::enter(Op op) {
  // Counting starts at 1, so an endRequestAt_ of 0 never matches. The request is made before the
  // faults are looked at, so one call can meet both.
  if (++allCalls_ == endRequestAt_) process_.requestEnd(endRequestSignal_);
  int call = ++calls_[op];
  auto [first, last] = faults_.equal_range(op);
  for (auto it = first; it != last; ++it) {
    const Fault& fault = it->second;
    // With nth 3, call 3 throws, and calls 4 and later only if fromThenOn is set. Faults for one
    // operation keep the order they were planned in, and the first that fits wins.
    if (call != fault.nth && !(fault.fromThenOn && call > fault.nth)) continue;
    if (fault.number == 0) throw std::bad_alloc();
    throw RunError(fault.number);
  }
}

}  // namespace meridox::fake
