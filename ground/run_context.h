#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ground/channels.h"
#include "ground/console.h"
#include "ground/exit_code.h"
#include "ground/run_config.h"
#include "ground/step_gate.h"
#include "platform/platform.h"

namespace meridox {

/// What every step of a run works with. Each operation is a step behind the
/// step gate, apart from the four named ones at the end that must get past
/// it: the fatal report, the break's stop, the last close and the end of the
/// process.
class RunContext {
 public:
  explicit RunContext(Platform& platform, RunConfig config = {})
      : platform_(platform),
        gate_(platform.terminal),
        channels_(platform.files, gate_),
        console_(platform.terminal, gate_),
        config_(std::move(config)) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  /// The file channels; each of their operations is a step.
  Channels& channels() { return channels_; }
  /// The screen; each of its operations is a step.
  Console& console() { return console_; }
  /// The settings as they stand now.
  const RunConfig& config() const { return config_; }

  /// Reads the nine settings on the configuration channel.
  void loadConfig() { loadRunConfig(channels_, config_); }
  /// Drops the trailing separator of the home directory setting.
  void trimHomeDir() { trimDirectory(config_.homeDir); }
  /// Drops the trailing separator of the inbound directory setting.
  void trimInboundDir() { trimDirectory(config_.inboundDir); }

  void changeDirectory(const std::string& path) {
    gate_.enter("changeDirectory");
    platform_.files.changeDirectory(path);
  }
  void deleteMatching(const std::string& pattern) {
    gate_.enter("delete");
    platform_.files.deleteMatching(pattern);
  }
  std::unique_ptr<Lock> lockCurrentDirectory() {
    gate_.enter("lockDirectory");
    return platform_.files.lockCurrentDirectory();
  }
  std::unique_ptr<DirectoryMark> markCurrentDirectory() {
    gate_.enter("markDirectory");
    return platform_.files.markCurrentDirectory();
  }
  void returnTo(const DirectoryMark& mark) {
    gate_.enter("changeDirectory");
    platform_.files.returnTo(mark);
  }
  void runBatchJob(const std::string& jobName) {
    gate_.enter("runBatchJob");
    platform_.interpreter.runBatchJob(jobName);
  }
  ClockReading readClock() {
    gate_.enter("readClock");
    return platform_.clock.now();
  }

  /// Runs `steps` as the one step `place` for the break: a break pending
  /// before it stops the run before the first of them, one that arrives
  /// among them after the last, and no wait among them is cut short. A
  /// request from outside to end the process waits for them too, and for
  /// the job before them (held since its start): it ends the run once they
  /// are done, before a break does. A failure among them lets go of the
  /// locks taken and of a held request, and goes to the trap as any other.
  template <typename Steps>
  void asOneStep(const char* place, Steps&& steps) {
    gate_.beginUnit(place);
    platform_.process.holdEnd();
    try {
      steps();
    } catch (...) {
      gate_.abandonUnit();
      // The trap writes to the screen, which Ctrl+S may have stopped: no
      // other run waits for the log meanwhile.
      channels_.releaseLocks();
      platform_.process.releaseEnd();
      throw;
    }
    platform_.process.releaseEnd();
    gate_.endUnit();
  }

  /// The step entered last.
  const char* place() const { return gate_.place(); }
  /// Writes `text` between two line ends, past the gate and in the colour in
  /// force: the report of a failure that is not trapped.
  void writeFatalLine(std::string_view text) {
    platform_.terminal.lineEnd();
    platform_.terminal.write(text);
    platform_.terminal.lineEnd();
  }
  /// The break's stop: lets every later step through unchecked, throws away
  /// the keys typed ahead and writes `text` at the cursor, with no line end.
  void showBreakStop(std::string_view text) {
    gate_.open();
    platform_.terminal.discardTypeAhead();
    platform_.terminal.write(text);
  }
  /// Closes every open channel for the end of the run, past the gate: once
  /// the run ends, a break changes nothing. Each failure goes to `report`;
  /// returns whether every close succeeded.
  bool closeAllAtEnd(const std::function<void(const RunError&)>& report) {
    gate_.open();
    return channels_.closeAllReporting(report);
  }
  /// Ends the process with `status`; nothing is closed first.
  [[noreturn]] void exitProcess(int status) {
    platform_.process.exit(status);
    std::abort();  // exit() does not return; the compiler cannot see through the call
  }

 private:
  // A setting update is a step of its own.
  void trimDirectory(std::string& setting) {
    gate_.enter("trimLastChar");
    trimLastChar(setting);
  }

  Platform& platform_;
  StepGate gate_;
  Channels channels_;
  Console console_;
  RunConfig config_;
};

}  // namespace meridox
