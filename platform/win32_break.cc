#include "platform/win32_break.h"

#include <windows.h>

#include <atomic>

namespace meridox::win32 {

namespace {

std::atomic<bool> breakFlag{false};
std::atomic<int> children{0};
std::atomic<bool> installed{false};

BOOL WINAPI onControlEvent(DWORD event) { return handleControlEvent(event) ? TRUE : FALSE; }

}  // namespace

void installBreakHandler() {
  if (installed.exchange(true)) return;
  // A parent may have started us with Ctrl+C ignored; the break key must work.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

bool breakArrived() { return breakFlag.load(); }

void clearBreak() { breakFlag.store(false); }

bool handleControlEvent(unsigned long event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return false;
  // The child (the interpreter running the job) answers the key itself.
  if (children.load() == 0) breakFlag.store(true);
  return true;
}

ChildHasConsole::ChildHasConsole() { ++children; }

ChildHasConsole::~ChildHasConsole() { --children; }

}  // namespace meridox::win32
