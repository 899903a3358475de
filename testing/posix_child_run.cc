/*
 * Runs code and programs in forked children, as the user nobody when the tests run as root and as
 * the current user otherwise. Both runners take the same path: make a pipe, fork, drop rights in
 * the child, read the output to its end, then wait. The other functions let such a child reach
 * what it needs, through copies of programs, directories of tool links and a change of owner for a
 * test's files. Copies and links last as long as the process that made them.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "testing/child_run.h"

namespace meridox::test {

namespace {

// The entry lies in storage that the C library owns and a later passwd lookup may overwrite, so
// use it before making another.
const passwd* unprivileged() {
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr) throw std::runtime_error("no user nobody");
  return user;
}

// In a child only.
void dropToUnprivileged() {
  if (!runningAsRoot()) return;
  const passwd* user = unprivileged();
  // The order matters: after setuid the process no longer has the right to change its groups. A
  // failure ends the child rather than let it go on as root.
  if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) {
    ::_exit(99);
  }
}

// Reads until every write end is closed, so callers close their own end first. They also drain
// before waitFor: a child that fills the pipe would otherwise block in write while the parent
// waits for its end.
std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Folds both kinds of ending into one number, as shells do: exit 3 gives 3, death by signal 9
// gives 128 + 9 = 137. Gives -1 when waitpid itself fails.
int waitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Copies of programs in one directory of their own under the temporary
// directory, open to every user, which the process that made it removes.
class ProgramCopies {
 public:
  ProgramCopies() = default;
  ProgramCopies(const ProgramCopies&) = delete;
  ProgramCopies& operator=(const ProgramCopies&) = delete;
  ~ProgramCopies() {
    // A forked child that ends through exit() must not take the parent's copies.
    if (dir_.empty() || owner_ != ::getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Copies a program on the first request and returns the same copy afterwards. The reference
  // stays valid as more copies are added, since a std::map does not move its elements.
  const std::string& of(const std::string& path) {
    namespace fs = std::filesystem;
    if (auto found = copies_.find(path); found != copies_.end()) return found->second;
    if (dir_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "meridox-programs-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
      dir_ = pattern;
      owner_ = ::getpid();
      // mkdtemp makes the directory for its owner alone; without this the unprivileged user could
      // not enter it.
      fs::permissions(dir_, static_cast<fs::perms>(0755));
    }
    // One subdirectory per copy: two programs may share a name.
    const fs::path folder = fs::path(dir_) / std::to_string(copies_.size());
    fs::create_directory(folder);
    fs::permissions(folder, static_cast<fs::perms>(0755));
    const fs::path copy = folder / fs::path(path).filename();
    fs::copy_file(path, copy);
    fs::permissions(copy, static_cast<fs::perms>(0755));
    return copies_.emplace(path, copy.string()).first->second;
  }

 private:
  std::string dir_;
  pid_t owner_ = -1;
  std::map<std::string, std::string> copies_;
};

// Directories of links to the system's tools, one per set of names, which
// the process that made them removes.
class ToolDirectories {
 public:
  ToolDirectories() = default;
  ToolDirectories(const ToolDirectories&) = delete;
  ToolDirectories& operator=(const ToolDirectories&) = delete;
  ~ToolDirectories() {
    // owner_ is still -1 when no directory was made, which matches no process.
    if (owner_ != ::getpid()) return;
    std::error_code ignored;
    for (const auto& [tools, dir] : dirs_) std::filesystem::remove_all(dir, ignored);
  }

  const std::string& of(std::vector<std::string> tools) {
    namespace fs = std::filesystem;
    // Sorted, the names form one key whatever their order: {"id", "cat"} finds the directory made
    // for {"cat", "id"}.
    std::sort(tools.begin(), tools.end());
    if (auto found = dirs_.find(tools); found != dirs_.end()) return found->second;
    std::string pattern = (fs::temp_directory_path() / "meridox-tools-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    owner_ = ::getpid();
    const std::string& dir = dirs_.emplace(tools, pattern).first->second;
    fs::permissions(dir, static_cast<fs::perms>(0755));
    for (const std::string& tool : tools) {
      if (std::find(std::begin(kInstalled), std::end(kInstalled), tool) != std::end(kInstalled)) {
        throw std::invalid_argument(tool + " is this project's own: a test places its own");
      }
      fs::path found;
      for (const char* system : {"/usr/bin/", "/bin/"}) {
        std::error_code missing;
        if (fs::exists(system + tool, missing)) {
          // /usr/bin is tried before /bin, and the link leads to the fully resolved file, not to
          // another link.
          found = fs::canonical(system + tool);
          break;
        }
      }
      if (found.empty()) throw std::runtime_error("no " + tool + " in /usr/bin or /bin");
      fs::create_symlink(found, fs::path(dir) / tool);
    }
    return dir;
  }

 private:
  // What this project installs, or hands faxes to, by name.
  static constexpr const char* kInstalled[] = {"BGFAX",         "meridox", "meridox-receive",
                                               "meridox-check", "sendfax", "faxspool"};
  pid_t owner_ = -1;
  std::map<std::vector<std::string>, std::string> dirs_;
};

}  // namespace

bool runningAsRoot() { return ::geteuid() == 0; }

std::string toolDirectory(const std::vector<std::string>& tools) {
  // Built on the first call and destroyed at normal process exit, which is when the directories
  // go.
  static ToolDirectories dirs;
  return dirs.of(tools);
}

std::string ownUserName() {
  const passwd* own = ::getpwuid(::geteuid());
  return own != nullptr ? own->pw_name : "user " + std::to_string(::geteuid());
}

std::string ownGroupName() {
  const group* own = ::getgrgid(::getegid());
  return own != nullptr ? own->gr_name : "group " + std::to_string(::getegid());
}

std::string reachableProgram(const std::string& path) {
  // Without root the child keeps the current user, so the program can be run where it is.
  if (!runningAsRoot()) return path;
  static ProgramCopies copies;
  return copies.of(path);
}

void handOverToUnprivileged(const std::string& root, const std::vector<std::string>& kept) {
  if (!runningAsRoot()) return;
  const passwd* user = unprivileged();
  auto give = [&](const std::string& path) {
    // Compares path strings, so an entry in `kept` must be spelled as `root` plus the rest of the
    // path. A kept directory keeps only its own owner; what lies in it is still handed over.
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) return;
    // Changes a symbolic link itself, never the file it points to, which may lie outside `root`.
    if (::lchown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw std::runtime_error("lchown " + path);
    }
  };
  give(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    give(entry.path().string());
  }
}

std::string inUnprivilegedChild(const std::function<std::string()>& body,
                                std::size_t addressSpace) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  // Empties the stdio buffers, or a flush in the child would write the parent's pending text a
  // second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::alarm(30);
    ::close(pipeFds[0]);
    dropToUnprivileged();
    // Set after the fork, so the limit binds the child alone; 0 means none. A body that runs out
    // of memory and throws is caught below and ends with 98.
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(97);
    }
    int code = 0;
    try {
      std::string result = body();
      const char* at = result.data();
      std::size_t left = result.size();
      while (left > 0) {
        const ssize_t n = ::write(pipeFds[1], at, left);
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
      }
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  std::string result = drain(pipeFds[0]);
  ::close(pipeFds[0]);
  // Any status but 0 drops what was read, so callers see one fixed text for a throw, a signal or a
  // failed drop of rights.
  return waitFor(child) == 0 ? result : "<child failed>";
}

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& dir,
                      const std::vector<std::string>& env) {
  // execve takes pointers to non-const characters, so they point into copies that live until this
  // function returns.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = env;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& var : vars) envp.push_back(var.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  // The alarm outlasts execve: a program that hangs is ended by SIGALRM after 30 s unless it
  // handles or ignores it, and exitStatus is then 128 + 14 = 142.
  if (child == 0) {
    ::alarm(30);
    dropToUnprivileged();
    const int input = ::open("/dev/null", O_RDONLY);
    // The duplicates lose O_CLOEXEC and stay open in the program, while the original pipe ends
    // close at exec.
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(pipeFds[1], STDOUT_FILENO) < 0 ||
        ::dup2(pipeFds[1], STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    // Entered after the rights were dropped, so `dir` must be open to the unprivileged user.
    // execve then takes argp[0] as a path and does not search PATH.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ProgramRun run;
  run.output = drain(pipeFds[0]);
  ::close(pipeFds[0]);
  run.exitStatus = waitFor(child);
  return run;
}

}  // namespace meridox::test
