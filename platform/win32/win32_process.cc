#include "platform/win32/win32_process.h"

#include <windows.h>

#include "platform/win32/win32_signals.h"

namespace meridox {

void Win32Process::exit(int status) {
  terminal_.restore();
  // A held close of the console ends the process now, as it would have.
  releaseConsoleEnd();
  ExitProcess(static_cast<UINT>(status));
}

void Win32Process::holdEnd() { holdConsoleEnd(); }

void Win32Process::releaseEnd() { releaseConsoleEnd(); }

}  // namespace meridox
