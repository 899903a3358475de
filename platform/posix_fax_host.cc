#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/error_text.h"
#include "platform/fax_host.h"
#include "platform/kernel.h"
#include "platform/posix_descriptor.h"
#include "platform/posix_path.h"

namespace meridox {

namespace {

[[noreturn]] void fail(const std::string& what, int error = errno) { throw HostError(error, what); }

void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write " + path);
    // write may take only part of the bytes; the rest is offered again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Closing the descriptor releases the flock taken through it, so the lock lasts as long as this
// object.
class FileLock final : public Lock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { ::close(fd_); }

 private:
  int fd_;
};

// The child being waited for, for the handlers that pass signals on.
volatile sig_atomic_t waitedChild = 0;

extern "C" void passSignalOn(int signal) {
  // Without the guard, a pid of 0 would make kill signal the whole process group.
  if (waitedChild > 0) ::kill(static_cast<pid_t>(waitedChild), signal);
}

constexpr int kPassedSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Passes signals on for its own lifetime, then restores the earlier handlers. waitedChild is set
// before the handlers go in and cleared after they come out. It is one variable for the whole
// process, so two of these objects must not overlap.
class PassingSignals {
 public:
  explicit PassingSignals(pid_t child) {
    waitedChild = child;
    struct sigaction pass {};
    // SA_RESTART is not set, so a signal passed on can interrupt read and waitpid with EINTR; the
    // loops around them retry for that reason.
    pass.sa_handler = passSignalOn;
    sigemptyset(&pass.sa_mask);
    for (std::size_t i = 0; i < std::size(kPassedSignals); ++i) {
      ::sigaction(kPassedSignals[i], &pass, &saved_[i]);
    }
  }
  PassingSignals(const PassingSignals&) = delete;
  PassingSignals& operator=(const PassingSignals&) = delete;
  ~PassingSignals() {
    for (std::size_t i = 0; i < std::size(kPassedSignals); ++i) {
      ::sigaction(kPassedSignals[i], &saved_[i], nullptr);
    }
    waitedChild = 0;
  }

 private:
  struct sigaction saved_[std::size(kPassedSignals)]{};
};

mode_t currentUmask() {
  // umask hands back the old mask only in exchange for a new one, so the mask is 0 until the next
  // call restores it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class PosixFaxHost final : public FaxHost {
 public:
  Kind kindOf(const std::string& path) override {
    struct stat st;
    // stat follows links, so a dangling one counts as missing. Other failures, such as a refused
    // directory search, give kOther, because the file may exist all the same.
    if (::stat(path.c_str(), &st) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? Kind::kMissing : Kind::kOther;
    }
    if (S_ISREG(st.st_mode)) return Kind::kFile;
    return S_ISDIR(st.st_mode) ? Kind::kDirectory : Kind::kOther;
  }

  std::string readFile(const std::string& path) override {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open " + path);
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot read " + path);
      if (n == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Writes the bytes to a temporary file and gives it its final name only when complete, so no
  // reader finds a half-written file at `path`. Returns false, leaving the existing file alone,
  // when the name is taken.
  bool publishNew(const std::string& path, std::string_view bytes) override {
    const std::size_t slash = path.rfind('/');
    // The temporary file sits in the target's own directory because a hard link cannot cross file
    // systems: "in/a.tif" gives "in/.meridox-new.XXXXXX".
    std::string temporary =
        (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + ".meridox-new.XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("cannot create a file beside " + path);
    try {
      writeAll(fd.get(), bytes, temporary);
      // mkostemp creates the file with mode 0600; this gives it the mode of an ordinary new file,
      // 0644 under a umask of 022.
      if (::fchmod(fd.get(), 0666 & ~currentUmask()) != 0) fail("cannot set the mode of " + path);
      if (::fsync(fd.get()) != 0) fail("cannot write " + temporary);
      // link fails with EEXIST where rename would replace, so the check for a taken name and the
      // creation are one step.
      if (::link(temporary.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST) {
          ::unlink(temporary.c_str());
          return false;
        }
        fail("cannot create " + path);
      }
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
    ::unlink(temporary.c_str());
    return true;
  }

  bool linkOrCopy(const std::string& from, const std::string& to) override {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    // Another file system, or one without hard links, or a link the kernel
    // refuses (another owner's file): a copy says the same.
    return publishNew(to, readFile(from));
  }

  // Tries a rename that refuses to replace, then a link followed by an unlink where that rename is
  // unsupported, and finally a copy across file systems. In each case the old name goes last, so a
  // failure on the way leaves the file under at least one name.
  bool moveNew(const std::string& from, const std::string& to) override {
    if (kernel::renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno == EINVAL || errno == ENOSYS) {
      // No such rename here: a second name, then the old one goes.
      if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EXDEV) fail("cannot move " + from + " to " + to);
      } else {
        if (::unlink(from.c_str()) != 0) fail("cannot remove " + from);
        return true;
      }
    } else if (errno != EXDEV) {
      fail("cannot move " + from + " to " + to);
    }
    if (!publishNew(to, readFile(from))) return false;
    if (::unlink(from.c_str()) != 0) fail("cannot remove " + from);
    return true;
  }

  void makeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) == 0) return;
    // An existing directory is a success, so callers may repeat the call; a file of that name is
    // an error.
    if (errno == EEXIST && kindOf(path) == Kind::kDirectory) return;
    fail("cannot make the directory " + path);
  }

  bool removeFile(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    fail("cannot remove " + path);
  }

  std::string makeScratchDirectory() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/meridox-pages.XXXXXX";
    // mkdtemp replaces the six X's in `path` itself, which is why the string must be writable and
    // is returned afterwards.
    if (::mkdtemp(path.data()) == nullptr) fail("cannot make a scratch directory in " + path);
    return path;
  }

  void removeScratchDirectory(const std::string& path) override {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  std::unique_ptr<Lock> lockFile(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file made earlier by another user may be one we can only read.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open the lock file " + path);
    // The object owns the descriptor before the wait begins, so a throw from the loop closes it.
    // The wait has no time limit.
    auto lock = std::make_unique<FileLock>(fd);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) fail("cannot lock " + path);
    }
    return lock;
  }

  std::string findProgram(const std::string& name) override {
    // A name with a slash is a path and is tested as it stands; only a bare name is searched for,
    // the same split that execvp makes.
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    return onPath(name);
  }

  ProgramEnd runProgram(const ProgramStart& start) override;

  std::string programDirectory() override {
    const std::string full = kernel::runningProgram();
    if (full.empty()) fail("cannot find this program's directory");
    return full.substr(0, full.rfind('/'));
  }

  std::string currentDirectory() override {
    std::error_code error;
    std::string cwd = std::filesystem::current_path(error).string();
    // The failure is held in `error`, not necessarily in errno, so its number is passed
    // explicitly.
    if (error) fail("cannot find the current directory", error.value());
    return cwd;
  }

  bool hasEnvironment(const std::string& name) override {
    return std::getenv(name.c_str()) != nullptr;
  }

  long long secondsNow() override { return static_cast<long long>(std::time(nullptr)); }

  void log(std::string_view ident, std::string_view line, bool error) override {
    // openlog may keep the pointer it is given, so this copy must live until closelog; it also
    // supplies the terminating null that a string_view lacks.
    const std::string name(ident);
    ::openlog(name.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(error ? LOG_ERR : LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
    ::closelog();
    const std::string text = name + ": " + std::string(line) + "\n";
    try {
      writeAll(STDERR_FILENO, text, "standard error");
    } catch (const std::system_error&) {
      // The system log has it; a closed standard error loses nothing more.
    }
  }
};

// In the child, between fork and exec: only async-signal-safe calls. A
// failure to start is told through `report` as its errno.
[[noreturn]] void becomeProgram(const ProgramStart& start, char* const argv[], int output,
                                int report) {
  // A signal ignored by this process would stay ignored across exec, so the program gets the
  // defaults back.
  for (int signal : kPassedSignals) ::signal(signal, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  int error = 0;
  if (start.detached && ::setsid() < 0) error = errno;
  if (error == 0 && start.detached) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) error = errno;
  }
  // The pipe ends are close-on-exec, but dup2 makes copies without that flag, so standard output
  // and standard error survive the exec.
  if (error == 0 && (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)) {
    error = errno;
  }
  // The change of directory comes before exec, so a relative program path containing a slash is
  // resolved from `start.directory`.
  if (error == 0 && !start.directory.empty() && ::chdir(start.directory.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) {
    ::execvp(argv[0], argv);
    error = errno;
  }
  const ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// Reads the program's output to its end, passing it on where asked and
// keeping its last `start.keepBytes`.
void collectOutput(const ProgramStart& start, int output, ProgramEnd& end) {
  struct sigaction ignore {
  }, savedPipe{};
  // With SIGPIPE ignored, writing to a closed standard output fails with EPIPE, which writeAll
  // throws and the loop catches; otherwise the signal would end this process.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &savedPipe);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (start.passOutputOn) {
      try {
        writeAll(STDOUT_FILENO, std::string_view(buffer, static_cast<std::size_t>(n)), "output");
      } catch (const std::system_error&) {
        // Our reader has gone; the text is still kept below.
      }
    }
    end.output.append(buffer, static_cast<std::size_t>(n));
    // Only the tail is kept: with keepBytes 99 and 99 bytes held, a read of 4 makes 103 and the
    // first 4 go.
    if (end.output.size() > start.keepBytes) {
      end.output.erase(0, end.output.size() - start.keepBytes);
    }
  }
  ::sigaction(SIGPIPE, &savedPipe, nullptr);
}

// Waits for the child, then tells whether it started at all (its report
// holds an errno only if exec failed) and how it ended.
void reap(const ProgramStart& start, pid_t child, int report, ProgramEnd& end) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("cannot wait for " + start.argv.front());
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    end.started = false;
    end.output = errorText(error);
    return;
  }
  end.started = true;
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
}

// Output is drained before the wait, since a child blocked on a full pipe would never exit. The
// result tells a failed start, an exit status and a fatal signal apart.
ProgramEnd PosixFaxHost::runProgram(const ProgramStart& start) {
  int output[2];
  int report[2];
  if (::pipe2(output, O_CLOEXEC) != 0) fail("cannot make a pipe");
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(output[0]);
    ::close(output[1]);
    fail("cannot make a pipe");
  }
  // Built before the fork because the child may not allocate memory; the pointers refer to the
  // strings in `start`, which outlives their use.
  std::vector<char*> argv;
  for (const std::string& word : start.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) becomeProgram(start, argv.data(), output[1], report[1]);
  // Saved because the closes that follow may change errno. Those closes are needed: while this
  // process held a write end, its reads would never reach the end.
  const int forkError = errno;
  ::close(output[1]);
  ::close(report[1]);
  Descriptor readOutput(output[0]);
  Descriptor readReport(report[0]);
  if (child < 0) fail("cannot start " + start.argv.front(), forkError);
  PassingSignals passing(child);
  ProgramEnd end;
  collectOutput(start, readOutput.get(), end);
  reap(start, child, readReport.get(), end);
  return end;
}

}  // namespace

FaxHost& hostFaxHost() {
  static PosixFaxHost host;
  return host;
}

}  // namespace meridox
