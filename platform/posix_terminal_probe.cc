/*
 * Asks isatty at each call, so redirected output is noticed.
 */
#include <unistd.h>

#include "platform/terminal_probe.h"

namespace meridox {

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace meridox
