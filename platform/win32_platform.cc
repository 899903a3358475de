#include <windows.h>

#include "platform/platform.h"
#include "platform/win32_clock.h"
#include "platform/win32_files.h"
#include "platform/win32_interpreter.h"
#include "platform/win32_process.h"
#include "platform/win32_terminal.h"

namespace meridox {

namespace {

// Before any file is opened: an empty floppy or card drive fails the call,
// as DOS's "Fail" would, instead of a dialog box that nobody at a fax
// machine answers.
bool prepareProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  return true;
}

}  // namespace

Platform& hostPlatform() {
  [[maybe_unused]] static const bool prepared = prepareProcess();
  static Win32Terminal terminal(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_INPUT_HANDLE));
  static Win32FileSystem files;
  static Win32Clock clock;
  static Win32CommandInterpreter interpreter;
  static Win32Process process(terminal);
  static Platform platform{files, clock, interpreter, terminal, process};
  return platform;
}

}  // namespace meridox
