/*
 * Ends the process at once, keeping the status's low eight bits.
 */
#include "platform/posix_process.h"

#include <unistd.h>

#include <cstdio>

namespace meridox {

void PosixProcess::exit(int status) {
  terminal_.restore();
  std::fflush(nullptr);
  ::_exit(status & 0xff);
}

}  // namespace meridox
