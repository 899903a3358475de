/*
 * Ends the process through _exit, which flushes no stdio, so the terminal is restored and the
 * streams flushed first.
 */
#include "platform/posix/posix_process.h"

#include <unistd.h>

#include <cstdio>

#include "platform/posix/posix_signals.h"

namespace meridox {

void PosixProcess::exit(int status) {
  terminal_.restore();
  std::fflush(nullptr);
  releaseEndingSignals();
  ::_exit(status & 0xff);
}

void PosixProcess::holdEnd() { holdEndingSignals(); }

void PosixProcess::releaseEnd() { releaseEndingSignals(); }

}  // namespace meridox
