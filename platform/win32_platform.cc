#include "platform/win32_platform.h"

#include <windows.h>

#include <memory>

#include "platform/win32_files.h"
#include "platform/win32_interpreter.h"
#include "platform/win32_terminal.h"

namespace meridox {

namespace win32 {

ClockReading clockReading(const SYSTEMTIME& time) {
  return ClockReading{time.wYear,
                      time.wMonth,
                      time.wDay,
                      time.wHour,
                      time.wMinute,
                      time.wSecond,
                      time.wMilliseconds / 10};
}

ClockReading LocalClock::now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return clockReading(time);
}

namespace {

class Exit : public Process {
 public:
  explicit Exit(ConsoleTerminal& terminal) : terminal_(terminal) {}
  [[noreturn]] void exit(int status) override {
    terminal_.restore();
    ExitProcess(static_cast<UINT>(status));
  }

 private:
  ConsoleTerminal& terminal_;
};

struct Host {
  Host()
      : files(makeFileSystem()),
        interpreter(makeCommandInterpreter()),
        terminal(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_INPUT_HANDLE)),
        exit(terminal),
        platform{*files, clock, *interpreter, terminal, exit} {
    // An empty floppy or card drive fails the call, as DOS's "Fail" would,
    // instead of a dialog box that nobody at a fax machine answers.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  }

  std::unique_ptr<FileSystem> files;
  LocalClock clock;
  std::unique_ptr<CommandInterpreter> interpreter;
  ConsoleTerminal terminal;
  Exit exit;
  Platform platform;
};

}  // namespace

}  // namespace win32

Platform& hostPlatform() {
  static win32::Host host;
  return host.platform;
}

}  // namespace meridox
