#include "run/run_once.h"

#include <memory>
#include <new>
#include <utility>

#include "console/screens.h"
#include "fail/error_trap.h"
#include "forward/activity_log.h"
#include "forward/relay.h"
#include "ground/end_run.h"
#include "ground/run_context.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"

namespace meridox {

namespace {

[[noreturn]] void forwardRoad(RunContext& run, const FaxReceipt& receipt) {
  showNoMatch(run.console());
  HandOver handOver = relayFax(run, receipt);
  // Once the job has run, its deletions and its record are one step for a
  // break: the fax is either still to be sent or sent and logged. The log
  // comes first, so that one that cannot be had leaves the fax in place. A
  // signal that would end the run, held since the job's start, ends it once
  // this step is done.
  run.asOneStep("record", [&] {
    reachLogForRecord(run, ScreenOutcome::kForward);
    deleteHandedOver(run, std::move(handOver));
    run.changeDirectory(run.config().homeDir);
    writeLogRecord(run, receipt, ScreenOutcome::kForward);
  });
  run.console().clearScreen();
  showClosingScreen(run.console());
  run.channels().closeAll();
  showExitLine(run.console(), exit_code::kForwarded);
  endRun(run, exit_code::kForwarded);
}

[[noreturn]] void holdRoad(RunContext& run, const FaxReceipt& receipt) {
  // The record and the deletion are one step for a break, and for a signal
  // that would end the run: a held fax is either logged and gone or neither.
  run.asOneStep("record", [&] {
    appendLogRecord(run, receipt, ScreenOutcome::kHold);
    deleteStatusFile(run);
  });
  showMatch(run.console());
  run.console().pauseSeconds(5);
  run.console().clearScreen();
  showClosingScreen(run.console());
  run.channels().closeAll();
  showExitLine(run.console(), exit_code::kHeld);
  endRun(run, exit_code::kHeld);
}

// The operator's break: no further step, whatever was due.
[[noreturn]] void stopForBreak(RunContext& run) {
  run.showBreakStop("*Break*");
  endRun(run, exit_code::kBreak);
}

}  // namespace

void runOnce(Platform& platform) {
  RunContext run(platform);
  ErrorTrap trap(run);
  try {
    // Inside the break's handler: a break between the trap's own steps stops the run too.
    try {
      trap.armErrorTrap();
      run.console().clearScreen();
      run.loadConfig();
      openLogForAppend(run.channels(), run.config().logFilePath);
      openStatusFile(run.channels(), run.config().statusFilePath);
      openHoldList(run.channels(), run.config().holdListPath);
      FaxReceipt receipt = readFaxReceipt(run.channels());
      if (screenSender(run.channels(), receipt.senderId) == ScreenOutcome::kHold) {
        holdRoad(run, receipt);
      }
      forwardRoad(run, receipt);
    } catch (const RunError& failure) {
      trap.runErrorTrap(failure.number());
    } catch (const std::bad_alloc&) {
      trap.runErrorTrap(err::kOutOfStringSpace);
    }
  } catch (const BreakRequested&) {
    stopForBreak(run);
  }
}

}  // namespace meridox
