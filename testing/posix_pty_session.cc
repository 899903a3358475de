/*
 * Runs a child on the slave side of a pseudo-terminal and collects what it writes from the master
 * side, or from a pipe when the launch asks for one. The constructor sets the terminal up and
 * start forks. Output is read only while a caller is inside a pumping or waiting method, since
 * there is no reader thread. Once ending_ is set the child has been reaped, and its pid is neither
 * signalled nor waited for again.
 */
#include "testing/posix_pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace meridox::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void becomeChild(const char* slaveName, int pipeWrite, const PreparedLaunch& launch) {
  // TIOCSCTTY needs a session leader without a controlling terminal. This also makes the child's
  // pid its process group id, which killChild relies on.
  setsid();
  int slave = open(slaveName, O_RDWR);
  if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) _exit(126);
  dup2(slave, STDIN_FILENO);
  dup2(pipeWrite >= 0 ? pipeWrite : slave, STDOUT_FILENO);
  dup2(pipeWrite >= 0 ? pipeWrite : slave, STDERR_FILENO);
  // This descriptor has no close-on-exec flag, so it is closed by hand, unless open returned 0, 1
  // or 2 and it is itself a standard stream.
  if (slave > STDERR_FILENO) close(slave);
  launch.exec();
}

}  // namespace

PtySession::PtySession(int rows, int columns, std::function<void(std::string_view)> output)
    : output_(std::move(output)) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) failWithErrno("posix_openpt");
  if (grantpt(master_) < 0 || unlockpt(master_) < 0) failWithErrno("grantpt/unlockpt");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) failWithErrno("ptsname_r");
  slaveName_ = name;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_, TIOCSWINSZ, &size) < 0) failWithErrno("TIOCSWINSZ");
  makeNonBlocking(master_);
  // Held until the child has ended, so that the terminal counts as open from
  // the start and its last output can be read before it reports closing.
  slaveHeld_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveHeld_ < 0) failWithErrno("open the terminal's slave");
}

PtySession::~PtySession() {
  if (child_ > 0 && !ending_) killChild();
  releaseSlave();
  if (pipe_ >= 0) close(pipe_);
  if (master_ >= 0) close(master_);
}

void PtySession::start(const Launch& launch) {
  const PreparedLaunch prepared(launch);
  int ends[2] = {-1, -1};
  if (launch.outputToPipe && pipe2(ends, O_CLOEXEC) < 0) failWithErrno("pipe2");
  child_ = fork();
  if (child_ < 0) failWithErrno("fork");
  if (child_ == 0) {
    becomeChild(slaveName_.c_str(), ends[1], prepared);
  }
  if (launch.outputToPipe) {
    // While the parent kept this write end open, reading pipe_ would never reach end of file.
    close(ends[1]);
    pipe_ = ends[0];
    makeNonBlocking(pipe_);
  }
}

void PtySession::type(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0) {
      if (errno != EAGAIN && errno != EINTR) failWithErrno("write to the terminal");
      pollfd out{master_, POLLOUT, 0};
      poll(&out, 1, 50);
      continue;
    }
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtySession::pumpOnce(milliseconds wait) {
  pollfd fds[2];
  nfds_t count = 0;
  // Closed outputs are left out: poll returns at once for a hung-up terminal, which would turn the
  // wait into a busy loop.
  if (masterOpen_) fds[count++] = {master_, POLLIN, 0};
  if (pipe_ >= 0) fds[count++] = {pipe_, POLLIN, 0};
  if (count == 0) return false;
  poll(fds, count, static_cast<int>(wait.count()));
  char buffer[4096];
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      if (fds[i].fd == master_) {
        output_(std::string_view(buffer, static_cast<std::size_t>(got)));
      } else {
        piped_.append(buffer, static_cast<std::size_t>(got));
      }
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      // End of file, or EIO once no process holds the terminal any longer.
      if (fds[i].fd == master_) {
        masterOpen_ = false;
      } else {
        close(pipe_);
        pipe_ = -1;
      }
    }
  }
  return true;
}

void PtySession::reapIfEnded() {
  if (child_ <= 0 || ending_) return;
  int status = 0;
  if (waitpid(child_, &status, WNOHANG) != child_) return;
  ending_ = endingOf(status);
  releaseSlave();
}

void PtySession::releaseSlave() {
  if (slaveHeld_ >= 0) close(slaveHeld_);
  slaveHeld_ = -1;
}

bool PtySession::pumpUntil(const std::function<bool()>& done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    reapIfEnded();
    // After the child's end the loop goes on until both outputs are closed, so a condition met
    // only by its last bytes still counts.
    if (ending_ && !pumpOnce(milliseconds{0})) return done();
    if (Clock::now() >= deadline) return false;
    pumpOnce(milliseconds{10});
  }
  return true;
}

void PtySession::pumpFor(milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  // With 100 ms the predicate ends the loop at 100 ms, ahead of pumpUntil's own limit at 200 ms.
  // It returns sooner once the child has ended and both outputs are closed.
  pumpUntil([&] { return Clock::now() >= deadline; }, duration + milliseconds{100});
}

std::optional<Ending> PtySession::waitForEnd(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!ending_) {
    if (Clock::now() >= deadline) {
      killChild();
      return std::nullopt;
    }
    // Reading while waiting keeps the child from blocking on a full terminal or pipe buffer.
    pumpOnce(milliseconds{10});
    reapIfEnded();
  }
  // A process the child left behind can hold the terminal or pipe open, so this last reading is
  // bounded by the earlier of two times instead of waiting for both to close.
  const auto quiet = std::min(deadline, Clock::now() + kQuietAfterEnd);
  while ((masterOpen_ || pipe_ >= 0) && Clock::now() < quiet) pumpOnce(milliseconds{10});
  return ending_;
}

void PtySession::killChild() {
  // The child leads its own session and process group.
  kill(-child_, SIGKILL);
  int status = 0;
  waitpid(child_, &status, 0);
  ending_ = Ending{-1, SIGKILL};
  releaseSlave();
}

}  // namespace meridox::test
