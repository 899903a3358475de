#include "platform/win32/win32_signals.h"

#include <atomic>

namespace meridox {

namespace {

std::atomic<bool> breakFlag{false};
std::atomic<bool> installed{false};

BOOL WINAPI onControlEvent(DWORD event) { return handleControlEvent(event) ? TRUE : FALSE; }

// Signalled while nothing holds the end.
HANDLE endReleased() {
  static HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  return event;
}

}  // namespace

void installBreakHandler() {
  if (installed.exchange(true)) return;
  // A parent may have started us with Ctrl+C ignored; the break key must work.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

bool breakArrived() { return breakFlag.load(); }

HANDLE breakEvent() {
  static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void noteBreak() {
  breakFlag.store(true);
  SetEvent(breakEvent());
}

void clearBreak() {
  breakFlag.store(false);
  ResetEvent(breakEvent());
}

bool handleControlEvent(unsigned long event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // The system ends the process once this returns: a fax the job may
    // have sent is logged first, as far as the system waits.
    WaitForSingleObject(endReleased(), INFINITE);
    return false;
  }
  // Also while the job runs: the interpreter gets the key from the console
  // itself, and the run must not go on as if the fax had been sent.
  noteBreak();
  return true;
}

void holdConsoleEnd() { ResetEvent(endReleased()); }

void releaseConsoleEnd() { SetEvent(endReleased()); }

}  // namespace meridox
