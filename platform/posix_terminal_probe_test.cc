/*
 * Probes standard output while it is swapped for /dev/null and then for a pseudo-terminal.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/terminal_probe.h"

namespace meridox {
namespace {

// Points standard output at `fd` for the probe only, then puts it back.
bool probeWithStdoutOn(int fd) {
  // Buffered text must reach the real output before the descriptor is swapped.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  bool terminal = stdoutIsTerminal();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return terminal;
}

TEST(TerminalProbe, TellsAFileFromATerminal) {
  int devNull = open("/dev/null", O_WRONLY);
  ASSERT_GE(devNull, 0);
  EXPECT_FALSE(probeWithStdoutOn(devNull));
  close(devNull);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // The slave side opens only after grantpt and unlockpt; O_NOCTTY keeps it from becoming the
  // controlling terminal.
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(probeWithStdoutOn(slave));
  close(slave);
  close(master);
}

}  // namespace
}  // namespace meridox
