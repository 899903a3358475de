/*
 * Ends the process without unwinding the stack, so the terminal is restored explicitly first.
 */
#include "platform/win32_process.h"

#include <windows.h>

namespace meridox {

void Win32Process::exit(int status) {
  terminal_.restore();
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace meridox
