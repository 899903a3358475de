#pragma once

// The console's break keys, Ctrl+C and Ctrl+Break, for the Win32 layer. They
// arrive on a thread of the system's, so the state is atomic and process-wide.

#include <windows.h>

namespace meridox {

/// Installs the console control handler (once; later calls do nothing).
void installBreakHandler();

/// True once a break key was pressed, a child on the console or not.
bool breakArrived();

/// A manual-reset event, signalled while a break is pending, for waits that
/// a break must cut short.
HANDLE breakEvent();

/// Records a break that is known to have been pressed: from the handler, or
/// from a job that the console's break ended.
void noteBreak();

/// Forgets an arrived break; for the layer's tests.
void clearBreak();

/// The handler's decision for console control event `event` (CTRL_C_EVENT
/// ...): true when it is handled here, false to leave it to the system,
/// which then ends the process. For the console's close, a log-off or a
/// shut-down it first waits while the end is held (the system grants a
/// handler a few seconds at most).
bool handleControlEvent(unsigned long event);

/// Holds the end that the console's close, a log-off or a shut-down brings,
/// until releaseConsoleEnd().
void holdConsoleEnd();
/// Lets a held end come now; later ones come at once.
void releaseConsoleEnd();

}  // namespace meridox
