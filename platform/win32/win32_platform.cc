#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_interpreter.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_terminal.h"

namespace meridox {

namespace {

// Before any file is opened: an empty floppy or card drive fails the call,
// as DOS's "Fail" would, instead of a dialog box that nobody at a fax
// machine answers.
bool prepareProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  return true;
}

// One object, as on POSIX; the members are made in the order written and
// undone in reverse.
struct Host {
  [[maybe_unused]] bool prepared = prepareProcess();
  Win32Terminal terminal{GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_INPUT_HANDLE)};
  Win32FileSystem files;
  Win32Clock clock;
  Win32CommandInterpreter interpreter{terminal};
  Win32Process process{terminal};
  Platform platform{files, clock, interpreter, terminal, process};
};

}  // namespace

Platform& hostPlatform() {
  static Host host;
  return host.platform;
}

}  // namespace meridox
