#include <windows.h>

#include "platform/terminal_probe.h"

namespace meridox {

// The report's colours are ANSI sequences, which a console shows only once
// asked to: they are used when the console takes them.
bool stdoutIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace meridox
