#include "dosruntime/dos.h"
#include "dosruntime/process.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_interpreter.h"
#include "platform/dos/dos_terminal.h"
#include "platform/platform.h"

namespace meridox {

namespace dos {

namespace {

class DosClock final : public Clock {
 public:
  ClockReading now() override {
    dosrt::Registers date = dosrt::dos({.ax = 0x2A00});
    dosrt::Registers time = dosrt::dos({.ax = 0x2C00});
    return ClockReading{date.cx,        date.dx >> 8, date.dx & 0xFF, time.cx >> 8,
                        time.cx & 0xFF, time.dx >> 8, time.dx & 0xFF};
  }
};

class DosProcess final : public Process {
 public:
  [[noreturn]] void exit(int status) override { dosrt::exitProgram(status); }
  // Nothing from outside ends a DOS program but the break, which the
  // terminal keeps for the step after.
  void holdEnd() override {}
  void releaseEnd() override {}
};

// The members are made in the order written: the handlers are taken
// before any file is opened.
struct Host {
  DosTerminal terminal;
  DosFileSystem files;
  DosClock clock;
  DosCommandInterpreter interpreter;
  DosProcess process;
  Platform platform{files, clock, interpreter, terminal, process};
};

}  // namespace

}  // namespace dos

Platform& hostPlatform() {
  static dos::Host host;
  return host.platform;
}

std::unique_ptr<FileSystem> makeHostFileSystem() { return std::make_unique<dos::DosFileSystem>(); }

std::unique_ptr<Clock> makeHostClock() { return std::make_unique<dos::DosClock>(); }

bool stdoutIsTerminal() {
  // IOCTL: a device, and the console's standard output.
  dosrt::Registers r = dosrt::dos({.ax = 0x4400, .bx = 1});
  return !r.carry && (r.dx & 0x82) == 0x82;
}

}  // namespace meridox
