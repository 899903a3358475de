#include "platform/posix/posix_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/kernel.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_start.h"
#include "platform/run_error.h"

namespace meridox {

namespace {

constexpr int kScriptFd = 3;

int startErrorNumber(int error) {
  return error == ENOMEM || error == EAGAIN ? err::kOutOfMemory : err::kIllegalFunctionCall;
}

[[noreturn]] void cannotStart(int error) { throw RunError(startErrorNumber(error)); }

// A batch job ends its lines with CR LF, and a POSIX shell would pass the CR
// on as part of the last argument. The shell reads a CR-free copy kept in
// memory instead (no size limit, unlike a pipe), so that no outside text
// becomes part of a command string and standard input stays the terminal.
// The job is read from the file that was written, never by its name again:
// whoever may write its directory could have put another file there.
int jobWithoutCarriageReturns(PosixFileSystem& files, const std::string& jobName) {
  Descriptor job(files.takeWritten(jobName));
  if (job.get() < 0) cannotStart(errno);
  Descriptor copy(kernel::memoryFile("meridox-job"));
  if (copy.get() < 0) cannotStart(errno);
  if (copy.get() == kScriptFd) {
    // Duplicating a descriptor onto itself would keep close-on-exec set.
    const int moved = ::fcntl(copy.get(), F_DUPFD_CLOEXEC, kScriptFd + 1);
    const int error = errno;
    copy.reset(moved);
    if (moved < 0) cannotStart(error);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = retryInterrupted([&] { return ::read(job.get(), buffer, sizeof buffer); });
    if (n < 0) cannotStart(errno);
    if (n == 0) break;
    char* const end = std::remove(buffer, buffer + n, '\r');
    const std::size_t kept = static_cast<std::size_t>(end - buffer);
    if (const int error = writeAll(copy.get(), std::string_view(buffer, kept))) cannotStart(error);
  }
  return copy.release();
}

// SIGQUIT at the keyboard is for the job alone. SIGINT is not ignored: its
// handler remembers the break, and the run stops once the job has ended.
class QuitIgnored {
 public:
  QuitIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  QuitIgnored(const QuitIgnored&) = delete;
  QuitIgnored& operator=(const QuitIgnored&) = delete;
  ~QuitIgnored() { ::sigaction(SIGQUIT, &savedQuit_, nullptr); }

 private:
  struct sigaction savedQuit_ {};
};

}  // namespace

void PosixCommandInterpreter::runBatchJob(const std::string& jobName) {
  const char* const comspec = std::getenv("COMSPEC");
  const Descriptor script(comspec != nullptr ? -1 : jobWithoutCarriageReturns(files_, jobName));
  ProgramLaunch launch;
  if (comspec != nullptr) {
    launch.argv = {comspec, "/C", jobName};
    launch.searchPath = true;
  } else {
    launch.moves.emplace_back(script.get(), kScriptFd);
    launch.argv = {"/bin/sh", "/dev/fd/" + std::to_string(kScriptFd)};
  }
  sigemptyset(&launch.mask);
  // An ignored signal would stay ignored across exec.
  launch.defaultSignals = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

  terminal_.suspend();
  LaunchResult started;
  {
    // Only from the hand-back's end to the job's: a SIGQUIT while the
    // terminal is handed back or taken again ends the run as at any step.
    QuitIgnored ignored;
    // The job may send a fax: a signal that would end the run from here on
    // waits for the run's record of it.
    holdEndingSignals();
    started = startProgram(launch);
    if (started.pid > 0) {
      // The job is one step: a break meanwhile only interrupts the wait.
      int status = 0;
      retryInterrupted([&] { return ::waitpid(started.pid, &status, 0); });
    }
  }
  terminal_.resume();
  if (started.pid < 0) cannotStart(started.error);
}

}  // namespace meridox
