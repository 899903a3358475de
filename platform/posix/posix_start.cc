#include "platform/posix/posix_start.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/posix_path.h"

namespace meridox {

namespace {

// Where a loop over every descriptor number stops, where the kernel cannot
// mark them all at once.
constexpr long kMostDescriptors = 65536;

// What the child needs between fork and exec, made before fork: it may not
// allocate.
struct ChildPlan {
  explicit ChildPlan(const ProgramLaunch& what) : launch(what) {}
  const ProgramLaunch& launch;
  std::vector<char*> argv;
  std::vector<std::string> placeNames;
  std::vector<char*> places;  // where an exec is tried, in order
  bool searching = false;
  std::vector<char*> scriptArgv;  // /bin/sh, the place, the arguments
  int report = -1;
  int descriptorLimit = 0;
};

void resetHandlers(const ProgramLaunch& launch) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  // Ours run in this process no more: a signal let through before the exec
  // takes its default action.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0) continue;
    if (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN) {
      ::sigaction(signal, &byDefault, nullptr);
    }
  }
  for (int signal : launch.defaultSignals) ::sigaction(signal, &byDefault, nullptr);
}

int placeDescriptors(const ChildPlan& plan) {
  const ProgramLaunch& launch = plan.launch;
  if (launch.inputFromNull) {
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) return errno;
  }
  for (const auto& [from, to] : launch.moves) {
    if (::dup2(from, to) < 0) return errno;
  }
  // Nothing of ours but what is placed or kept goes with it, whatever we
  // were left open.
  if (!kernel::closeOnExecFrom(STDERR_FILENO + 1)) {
    for (int fd = STDERR_FILENO + 1; fd < plan.descriptorLimit; ++fd) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  for (const auto& move : launch.moves) {
    if (move.second > STDERR_FILENO && ::fcntl(move.second, F_SETFD, 0) != 0) return errno;
  }
  if (launch.kept >= 0 && ::fcntl(launch.kept, F_SETFD, 0) != 0) return errno;
  return 0;
}

// The exec, by the C library's search where asked; its errno.
int execute(ChildPlan& plan) {
  int error = ENOENT;
  bool denied = false;
  for (char* place : plan.places) {
    if (place == nullptr) break;
    ::execve(place, plan.argv.data(), environ);
    error = errno;
    if (error == ENOEXEC && plan.launch.shellRunsUnknownFormats) {
      plan.scriptArgv[1] = place;
      ::execve(plan.scriptArgv[0], plan.scriptArgv.data(), environ);
      error = errno;
    }
    if (!plan.searching) return error;
    if (error == EACCES) {
      denied = true;
    } else if (!placeLacksIt(error)) {
      return error;
    }
  }
  return denied ? EACCES : error;
}

// In the child: only async-signal-safe calls. A failure to start is told
// through `report` as its errno.
[[noreturn]] void becomeProgram(ChildPlan& plan) {
  const ProgramLaunch& launch = plan.launch;
  resetHandlers(launch);
  int error = 0;
  if (launch.group == ProgramLaunch::Group::kOwnSession && ::setsid() < 0) error = errno;
  if (error == 0 && launch.group == ProgramLaunch::Group::kOwnGroup && ::setpgid(0, 0) != 0) {
    error = errno;
  }
  if (error == 0) error = placeDescriptors(plan);
  if (error == 0 && !launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) {
    ::sigprocmask(SIG_SETMASK, &launch.mask, nullptr);
    error = execute(plan);
  }
  const ssize_t ignored = ::write(plan.report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

LaunchResult startProgram(const ProgramLaunch& launch) {
  ChildPlan plan(launch);
  for (const std::string& word : launch.argv) plan.argv.push_back(const_cast<char*>(word.c_str()));
  plan.argv.push_back(nullptr);
  const std::string& name = launch.argv.front();
  plan.searching = launch.searchPath && name.find('/') == std::string::npos;
  if (!plan.searching) {
    plan.placeNames.push_back(name);
  } else if (!name.empty()) {
    searchPath(kLibraryPathRules, name, [&](const std::string& place) {
      plan.placeNames.push_back(place);
      return ENOENT;
    });
  }
  for (std::string& place : plan.placeNames) plan.places.push_back(place.data());
  plan.places.push_back(nullptr);
  static char shell[] = "/bin/sh";
  plan.scriptArgv = {shell, nullptr};
  plan.scriptArgv.insert(plan.scriptArgv.end(), plan.argv.begin() + 1, plan.argv.end());
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  plan.descriptorLimit =
      static_cast<int>(openMax > 0 && openMax < kMostDescriptors ? openMax : kMostDescriptors);

  LaunchResult result;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  Descriptor readReport(report[0]);
  Descriptor writeReport(report[1]);
  plan.report = writeReport.get();

  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t child = ::fork();
  if (child == 0) becomeProgram(plan);
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  writeReport.reset();
  if (child < 0) {
    result.error = forkError;
    return result;
  }
  int error = 0;
  const ssize_t got =
      retryInterrupted([&] { return ::read(readReport.get(), &error, sizeof error); });
  if (got == static_cast<ssize_t>(sizeof error)) {
    retryInterrupted([&] { return ::waitpid(child, nullptr, 0); });
    result.error = error;
    result.execFailed = true;
    return result;
  }
  result.pid = child;
  return result;
}

}  // namespace meridox
