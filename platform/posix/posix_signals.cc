#include "platform/posix/posix_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/kernel.h"
#include "platform/run_error.h"

namespace meridox {

namespace detail {
volatile std::sig_atomic_t breakFlag = 0;
}  // namespace detail

namespace {

using detail::breakFlag;
// Set by the main flow only, once the run stops for the break.
bool breakTaken = false;

struct Rescue {
  bool active = false;
  int inputFd = -1;
  bool haveModes = false;
  termios modes{};
  bool resetRegion = false;
  char outputPath[32] = {};  ///< the output's name, for a descriptor of the handler's own
};

// Read only by the fatal handler; written with the fatal signals blocked, so
// that the handler never sees half an update.
Rescue rescue;

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// Set and cleared by the main flow: while set, a fatal signal is only noted.
volatile std::sig_atomic_t holding = 0;
// The first fatal signal noted while holding, or 0.
volatile std::sig_atomic_t held = 0;

extern "C" void onInterrupt(int) { breakFlag = 1; }

// Hands the terminal back and ends the process by `signal` with its default
// action. Only async-signal-safe calls: a handler runs it.
[[noreturn]] void endBySignal(int signal) {
  if (rescue.active) {
    // The modes first: with its output held (Ctrl+S) the terminal takes no
    // text, but it takes its modes.
    if (rescue.haveModes) ::tcsetattr(rescue.inputFd, TCSANOW, &rescue.modes);
    if (rescue.resetRegion) {
      static constexpr char kWholeScreen[] =
          "\x1b"
          "7\x1b[r\x1b"
          "8";
      // Through a descriptor that never blocks, so that held output cannot
      // keep the signal from ending the run; the run's own one is shared
      // with the caller and must stay as it is. Best effort: there is
      // nowhere to report a failure.
      const int out = ::open(rescue.outputPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (out >= 0) {
        [[maybe_unused]] const ssize_t ignored =
            ::write(out, kWholeScreen, sizeof kWholeScreen - 1);
        ::close(out);
      }
    }
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // With the default action back and the signal unblocked, this ends the
  // process the way the sender meant.
  ::raise(signal);
  ::_exit(128 + signal);
}

extern "C" void onFatalSignal(int signal) {
  if (holding != 0) {
    if (held == 0) held = signal;
    return;
  }
  endBySignal(signal);
}

class FatalSignalsBlocked {
 public:
  FatalSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kFatalSignals) sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  FatalSignalsBlocked(const FatalSignalsBlocked&) = delete;
  FatalSignalsBlocked& operator=(const FatalSignalsBlocked&) = delete;
  ~FatalSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Where the limit is unbounded, a loop up to it would never end.
constexpr long kMostDescriptors = 1 << 20;

}  // namespace

void openStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isOpen(fd)) continue;
    // The lowest free descriptor is this one, as every lower one is open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened == fd) continue;
    if (opened >= 0) ::close(opened);
    // No /dev/null: a pipe's ends hold the places just as well.
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(255);
    for (int end : ends) {
      if (end > STDERR_FILENO) ::close(end);
    }
    if (!isOpen(fd)) ::_exit(255);
  }
}

void keepInheritedDescriptorsFromJobs() {
  if (kernel::closeOnExecFrom(STDERR_FILENO + 1)) return;
  // Nothing tells which are open: every number one may have.
  long most = ::sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > kMostDescriptors) most = kMostDescriptors;
  for (int fd = STDERR_FILENO + 1; fd < most; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

void ignoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void catchRunSignals() {
  // No SA_RESTART: a break must cut a wait short.
  struct sigaction interrupt {};
  interrupt.sa_handler = onInterrupt;
  sigemptyset(&interrupt.sa_mask);
  ::sigaction(SIGINT, &interrupt, nullptr);

  // No SA_RESTART either: a held signal ends the wait of a write to a
  // terminal that Ctrl+S stopped, which would keep it from ending the run.
  struct sigaction fatal {};
  fatal.sa_handler = onFatalSignal;
  sigemptyset(&fatal.sa_mask);
  for (int signal : kFatalSignals) sigaddset(&fatal.sa_mask, signal);
  for (int signal : kFatalSignals) ::sigaction(signal, &fatal, nullptr);
}

void holdEndingSignals() { holding = 1; }

void releaseEndingSignals() {
  // Blocked meanwhile: one that comes as the hold ends is either noted
  // here or ends the run once they are unblocked.
  FatalSignalsBlocked blocked;
  holding = 0;
  if (held != 0) endBySignal(held);
}

bool endingSignalHeld() { return held != 0; }

void noteBreakTaken() { breakTaken = true; }

void stopWaitingOnBreak() {
  if (breakFlag == 0 || breakTaken) return;
  breakTaken = true;
  throw BreakRequested{};
}

void setTerminalRescue(int inputFd, const termios* modes, int outputFd, bool resetRegion) {
  FatalSignalsBlocked blocked;
  rescue.inputFd = inputFd;
  rescue.haveModes = modes != nullptr;
  if (modes != nullptr) rescue.modes = *modes;
  rescue.resetRegion = resetRegion;
  kernel::reopenName(outputFd, rescue.outputPath, sizeof rescue.outputPath);
  rescue.active = true;
}

void clearTerminalRescue() {
  FatalSignalsBlocked blocked;
  rescue.active = false;
}

}  // namespace meridox
