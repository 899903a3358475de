/*
 * Sets up and undoes the process-wide state that platform tests touch, and runs test code in
 * forked children. The scoped classes change or record state in the constructor and put it back in
 * the destructor, where errors are reported or ignored rather than thrown. Both child runners
 * fork, run the body, leave by _exit and turn the wait status into one number; runOnPty also wires
 * up a terminal and two pipes and collects what is left in them.
 */
#include "testing/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace meridox::test {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to be called straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

constexpr uid_t kNobody = 65534;

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "meridox-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = fs::canonical(pattern).string();
  // Tests that drop to another user still need to reach their files.
  fs::permissions(path_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back the access some tests take away, so everything can go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator opens a directory only when it advances, so access given here lets it descend.
    // Links are skipped because the change would reach their targets, perhaps outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

CurrentDirectory::CurrentDirectory(const std::string& path)
    : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (saved_ < 0 || ::chdir(path.c_str()) != 0) fail("chdir " + path);
}

CurrentDirectory::~CurrentDirectory() {
  if (::fchdir(saved_) != 0) std::perror("fchdir");
  ::close(saved_);
}

SavedVariable::SavedVariable(std::string name) : name_(std::move(name)) {
  if (const char* value = ::getenv(name_.c_str())) value_ = value;
}

SavedVariable::~SavedVariable() {
  if (value_) {
    ::setenv(name_.c_str(), value_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) fail("write " + path);
  }
  // The mode is set after the writing, and by chmod, so the umask does not alter it.
  if (::chmod(path.c_str(), mode) != 0) fail("chmod " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int openDescriptorCount() {
  int count = 0;
  // The iterator's own descriptor is counted too, so only compare one count with another.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string currentDirectory() { return fs::canonical(fs::current_path()).string(); }

int runInChild(const std::function<int()>& body) {
  // Buffered output would otherwise be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    ::alarm(10);
    int code = 98;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // A child ended by the 10 s alarm dies of SIGALRM, signal 14, which gives 128 + 14 = 142.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool dropPrivileges() {
  if (::geteuid() != 0) return true;
  // Groups go first and the user last, since without root the group ids could no longer be
  // changed. Setting real, effective and saved ids leaves no way back.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

int holdLock(const std::string& path, Keeper how) {
  // A write lock needs a descriptor open for writing; a read lock and flock do with one open for
  // reading.
  const int fd = ::open(path.c_str(), (how == Keeper::kWriteLock ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) fail("open " + path);
  if (how == Keeper::kFlock) {
    if (::flock(fd, LOCK_EX) != 0) fail("flock " + path);
    return fd;
  }
  // Zero start and length cover the whole file, however far it grows; l_pid must be 0 for the
  // F_OFD_ commands.
  struct flock whole {};
  whole.l_type = how == Keeper::kWriteLock ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLKW, &whole) != 0) fail("lock " + path);
  return fd;
}

int readByte(int fd, int timeoutMs) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) != 1) return -1;
  unsigned char byte = 0;
  // End of file and read errors also give -1, while a byte is 0 to 255.
  return ::read(fd, &byte, 1) == 1 ? byte : -1;
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write");
    done += static_cast<std::size_t>(n);
  }
}

namespace {

std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;  // EIO once the slave side is gone
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

PtyResult runOnPty(const PtyOptions& options, const std::function<int(int report)>& body) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) fail("posix_openpt");
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) fail("ptsname_r");
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) fail("open slave");
  termios modes{};
  if (::tcgetattr(slave, &modes) != 0) fail("tcgetattr");
  // Without output processing the bytes arrive exactly as written.
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag |= ICANON | ECHO | ISIG;
  if (options.ixon) {
    modes.c_iflag |= IXON;
  } else {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  }
  if (::tcsetattr(slave, TCSANOW, &modes) != 0) fail("tcsetattr");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  // With 0 rows the columns are 0 too, the terminal's way of saying that its size is unknown.
  size.ws_col = options.rows > 0 ? 80 : 0;
  if (::ioctl(slave, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");

  int report[2];
  int input[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) fail("pipe2");

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    ::alarm(10);
    ::dup2(options.inputFromPipe ? input[0] : slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    int code = 98;
    try {
      code = body(report[1]);
    } catch (...) {
    }
    // _exit does not flush stdio, so text the body printed would be lost.
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(slave);
  ::close(report[1]);
  ::close(input[0]);
  // The parent has closed its slave and its write end of the report pipe, so the drains below can
  // reach an end once the child is gone.
  if (options.parent) options.parent(child, options.inputFromPipe ? input[1] : master, report[0]);
  PtyResult result;
  int status = 0;
  // Draining starts after the child has ended, so output beyond what the terminal or pipe can
  // buffer has to be read by options.parent, or the child blocks until its alarm.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = drain(master);
  result.report = drain(report[0]);
  ::close(master);
  ::close(report[0]);
  ::close(input[1]);
  return result;
}

}  // namespace meridox::test
