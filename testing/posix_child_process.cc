/*
 * Starts programs behind a shared pipe that serves as a gate, then gathers their output and
 * endings in one polling loop. start() forks a child that blocks reading the gate; release()
 * closes the parent's write end, and the resulting end of file frees the waiting children
 * together. waitForAll() alternates between reapEnded() and readOutputs() until both are finished
 * or time runs out. It does not open the gate itself, so without release() the waiting children
 * last until the timeout and are killed. A pid or output of -1 marks that part of a child as done.
 */
#include "testing/posix_child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace meridox::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The pointers lead into `strings`, which must outlive them unchanged; the closing null ends the
// array for execve.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The child leads its own session: the signal reaches what it started, too.
void killSession(int pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);  // still at the gate, before setsid
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Ending endingOf(int waitStatus) {
  Ending ending;
  if (WIFEXITED(waitStatus)) ending.exitStatus = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) ending.signal = WTERMSIG(waitStatus);
  return ending;
}

void failWithErrno(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void makeNonBlocking(int fd) {
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) failWithErrno("fcntl");
}

// The pointers are taken from the copy in launch_, not from the caller's Launch, so launch_ must
// stay declared before argv_ and envp_.
PreparedLaunch::PreparedLaunch(const Launch& launch)
    : launch_(launch), argv_(pointersTo(launch_.argv)), envp_(pointersTo(launch_.env)) {}

// Between fork and exec only async-signal-safe calls.
void PreparedLaunch::exec() const {
  // What the test runner ignores or blocks must not reach the program.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD}) {
    ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(launch_.workingDirectory.c_str()) < 0) ::_exit(126);
  ::execve(argv_[0], argv_.data(), envp_.data());
  ::_exit(127);
}

ChildGroup::ChildGroup() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) failWithErrno("pipe2");
  gateRead_ = ends[0];
  gateWrite_ = ends[1];
}

// Killing comes before the gate is closed; the other way round, waiting children would see end of
// file and run.
ChildGroup::~ChildGroup() {
  killRunning();
  for (Child& child : children_) {
    if (child.output >= 0) ::close(child.output);
  }
  if (gateWrite_ >= 0) ::close(gateWrite_);
  ::close(gateRead_);
}

std::size_t ChildGroup::start(const Launch& launch) {
  const PreparedLaunch prepared(launch);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) failWithErrno("pipe2");
  const int pid = ::fork();
  if (pid < 0) failWithErrno("fork");
  if (pid == 0) {
    ::setsid();
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) ::_exit(126);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    // The gate opens once every copy of its write end is closed.
    if (gateWrite_ >= 0) ::close(gateWrite_);
    // No byte is ever sent: read returns 0 once the gate closes, and only an interrupted read is
    // retried.
    char byte;
    while (::read(gateRead_, &byte, 1) < 0 && errno == EINTR) {
    }
    prepared.exec();
  }
  ::close(ends[1]);
  makeNonBlocking(ends[0]);
  children_.push_back(Child{pid, ends[0], {}});
  return children_.size() - 1;
}

void ChildGroup::release() {
  if (gateWrite_ >= 0) ::close(gateWrite_);
  gateWrite_ = -1;
}

bool ChildGroup::readOutputs(milliseconds wait) {
  // With no output left open, poll on an empty list simply sleeps for `wait`, which keeps
  // waitForAll() from spinning.
  std::vector<pollfd> fds;
  std::vector<Child*> owners;
  for (Child& child : children_) {
    if (child.output < 0) continue;
    fds.push_back({child.output, POLLIN, 0});
    owners.push_back(&child);
  }
  ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  char buffer[4096];
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      owners[i]->result.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::close(owners[i]->output);
      owners[i]->output = -1;
    }
  }
  return std::any_of(children_.begin(), children_.end(),
                     [](const Child& child) { return child.output >= 0; });
}

bool ChildGroup::reapEnded() {
  bool allEnded = true;
  for (Child& child : children_) {
    if (child.pid < 0) continue;
    int status = 0;
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
      child.result.ending = endingOf(status);
      // The system may reuse a reaped pid, so it must not be signalled or waited for again.
      child.pid = -1;
    } else {
      allEnded = false;
    }
  }
  return allEnded;
}

void ChildGroup::killRunning() {
  for (Child& child : children_) {
    if (child.pid < 0) continue;
    killSession(child.pid);
    child.pid = -1;
  }
}

std::vector<ChildResult> ChildGroup::waitForAll(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::optional<Clock::time_point> quietUntil;
  for (;;) {
    const bool allEnded = reapEnded();
    const bool outputOpen = readOutputs(milliseconds{10});
    const auto now = Clock::now();
    if (!allEnded) {
      if (now < deadline) continue;
      killRunning();
      // Killed children keep an empty ending, and a quiet time of now ends the loop after the read
      // just done.
      quietUntil = now;
    }
    if (!outputOpen) break;
    // With a 10 s timeout and the last end seen at 2 s, open pipes are read until 2.5 s; with the
    // last end at 9.8 s, until 10 s.
    if (!quietUntil) quietUntil = std::min(deadline, now + kQuietAfterEnd);
    if (now >= *quietUntil) break;
  }
  std::vector<ChildResult> results;
  for (Child& child : children_) results.push_back(child.result);
  return results;
}

}  // namespace meridox::test
