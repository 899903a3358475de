#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_interpreter.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_terminal.h"

namespace meridox {

namespace {

// Before any file is opened: the standard streams must hold their places.
bool prepareProcess() {
  openStandardDescriptors();
  keepInheritedDescriptorsFromJobs();
  ignoreWriteSignals();
  return true;
}

// One object, so that a run pays one guard and one exit handler for all of
// it; the members are made in the order written and undone in reverse.
struct Host {
  [[maybe_unused]] bool prepared = prepareProcess();
  PosixTerminal terminal;
  PosixFileSystem files;
  PosixClock clock;
  PosixCommandInterpreter interpreter{terminal, files};
  PosixProcess process{terminal};
  Platform platform{files, clock, interpreter, terminal, process};
};

}  // namespace

Platform& hostPlatform() {
  static Host host;
  return host.platform;
}

}  // namespace meridox
