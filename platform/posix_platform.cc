#include "platform/platform.h"
#include "platform/posix_clock.h"
#include "platform/posix_files.h"
#include "platform/posix_interpreter.h"
#include "platform/posix_terminal.h"

namespace meridox {

Platform& hostPlatform() {
  static PosixTerminal terminal;
  static PosixFileSystem files([] { return terminal.breakPending(); });
  static PosixClock clock;
  static PosixCommandInterpreter interpreter(terminal);
  static PosixProcess process(terminal);
  static Platform platform{files, clock, interpreter, terminal, process};
  return platform;
}

}  // namespace meridox
