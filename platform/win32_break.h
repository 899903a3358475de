#pragma once

// The console's break keys, Ctrl+C and Ctrl+Break, for the Win32 layer. They
// arrive on a thread of the system's, so the state is atomic and process-wide.

namespace meridox::win32 {

/// Installs the console control handler (once; later calls do nothing).
void installBreakHandler();

/// True once a break key was pressed while no child had the console.
bool breakArrived();

/// Forgets an arrived break; for the layer's tests.
void clearBreak();

/// The handler's decision for console control event `event` (CTRL_C_EVENT
/// ...): true when it is handled here, false to leave it to the system.
bool handleControlEvent(unsigned long event);

/// While one exists, the break keys belong to a child on the same console:
/// this process swallows them without taking them as a break.
class ChildHasConsole {
 public:
  ChildHasConsole();
  ~ChildHasConsole();
  ChildHasConsole(const ChildHasConsole&) = delete;
  ChildHasConsole& operator=(const ChildHasConsole&) = delete;
};

}  // namespace meridox::win32
