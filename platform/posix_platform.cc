/*
 * Builds the POSIX services on the first call of hostPlatform and returns the same Platform on
 * later calls.
 */
#include "platform/platform.h"
#include "platform/posix_clock.h"
#include "platform/posix_files.h"
#include "platform/posix_interpreter.h"
#include "platform/posix_process.h"
#include "platform/posix_signals.h"
#include "platform/posix_terminal.h"

namespace meridox {

namespace {

// Before any file is opened: the standard streams must hold their places.
bool prepareProcess() {
  openStandardDescriptors();
  ignoreWriteSignals();
  return true;
}

}  // namespace

Platform& hostPlatform() {
  // These statics initialise in order: preparation comes before the services, and terminal before
  // the interpreter that keeps a reference to it.
  [[maybe_unused]] static const bool prepared = prepareProcess();
  static PosixTerminal terminal;
  static PosixFileSystem files;
  static PosixClock clock;
  static PosixCommandInterpreter interpreter(terminal);
  static PosixProcess process(terminal);
  static Platform platform{files, clock, interpreter, terminal, process};
  return platform;
}

}  // namespace meridox
