#pragma once

// A platform double for the logic's tests: files and directories in memory,
// a settable clock, a recorded 80 by 25 screen, a scripted keyboard, and the
// power to make the Nth call of any operation fail with a chosen error.
// The files and the interpreter have their classes here (fake_<role>.h); the
// screen, the clock and the exit are the recorded console that ships in
// platform/memory/, with the screen's cells and the planned breaks and ends
// of fake_console.h. This one puts the roles together and keeps what they
// share: the record of calls and the planned faults.

#include <map>
#include <string>
#include <vector>

#include "platform/memory/recorded_console.h"
#include "platform/platform.h"
#include "testing/fake_console.h"
#include "testing/fake_files.h"
#include "testing/fake_interpreter.h"

namespace meridox::fake {

/// The operations a test can make fail.
enum class Op {
  kCheckName,
  kOpenForReading,
  kRead,
  kOpenForAppend,
  kLock,  ///< taking an append file's lock for one record
  kCreateForWriting,
  kWriteAt,
  kAppend,
  kClose,
  kDeleteMatching,
  kChangeDirectory,
  kLockDirectory,
  kMarkDirectory,
  kRunBatchJob,
};

/// One platform call, as the double saw it.
struct Event {
  std::string what;  ///< e.g. "openForReading MERIDOX.CFG", "runBatchJob SEND.BAT"
  std::string cwd;   ///< the current directory at that moment
  std::size_t openFiles = 0;
  std::size_t lockedFiles = 0;  ///< append files locked at that moment
  int calls = 0;                ///< operations called before it (allCalls())
};

/// The double: one object whose roles a test reaches directly, as the hosts
/// keep theirs (fake.files().addFile(...), fake.terminal().row(1)).
class FakePlatform final : public CallRecord {
 public:
  FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  ~FakePlatform() override;

  Platform& platform() { return platform_; }

  // --- the roles ---
  /// Files and directories; paths are POSIX-like, "/" is the root.
  FakeFileSystem& files() { return files_; }
  const FakeFileSystem& files() const { return files_; }
  /// The screen and the keyboard, with the breaks a test plans.
  FakeTerminal& terminal() { return terminal_; }
  const FakeTerminal& terminal() const { return terminal_; }
  RecordedClock& clock() { return clock_; }
  /// The batch jobs asked for.
  FakeCommandInterpreter& interpreter() { return interpreter_; }
  const FakeCommandInterpreter& interpreter() const { return interpreter_; }
  /// The end, and the requests from outside to end it.
  FakeProcess& process() { return process_; }
  const FakeProcess& process() const { return process_; }

  // --- faults ---
  /// Makes the `nth` call (1-based) of `op` fail with `number`; with
  /// `fromThenOn` every later call fails too.
  void fail(Op op, int nth, int number, bool fromThenOn = false);
  /// Makes the `nth` call (1-based) of `op` run out of memory (std::bad_alloc).
  void exhaustMemory(Op op, int nth) { faults_.insert({op, Fault{nth, 0, false}}); }
  /// How often `op` has been called.
  int calls(Op op) const;
  /// A request to end the process by `signal` arrives just before the
  /// `nth` call (1-based) of any operation, counted over all of them.
  void endRequestAtCall(int nth, int signal) {
    endRequestAt_ = nth;
    endRequestSignal_ = signal;
  }
  /// How many operations have been called in all.
  int allCalls() const { return allCalls_; }

  // --- the record of every call ---
  const std::vector<Event>& events() const { return events_; }
  /// The `what` of every event, in order.
  std::vector<std::string> trace() const;

  /// For the roles: records one call as it comes, with the files' state.
  void record(std::string what) override;
  std::size_t recorded() const override { return events_.size(); }
  /// For the roles: counts a call of `op` and throws when a fault was
  /// planned for it.
  void enter(Op op);

 private:
  struct Fault {
    int nth;
    int number;
    bool fromThenOn;
  };

  std::map<Op, int> calls_;
  int allCalls_ = 0;
  int endRequestAt_ = 0;
  int endRequestSignal_ = 0;
  std::multimap<Op, Fault> faults_;
  std::vector<Event> events_;

  // One member per role, made in the order the hosts make theirs; a test
  // makes its own double where a host has one static object.
  FakeTerminal terminal_{*this};
  FakeFileSystem files_{*this};
  RecordedClock clock_{*this};
  FakeCommandInterpreter interpreter_{*this};
  FakeProcess process_{*this};
  Platform platform_{files_, clock_, interpreter_, terminal_, process_};
};

}  // namespace meridox::fake
