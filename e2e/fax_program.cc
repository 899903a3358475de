/*
 * Runs a program in a forked child whose private mount namespace covers parts of the machine's
 * file system with tmpfs, so a test's own files stand there instead. The child redirects its
 * streams, builds the namespace, then execs; a setup step that fails ends it with status 126. The
 * parent keeps only the pid, which waiting and destruction both use to reap the child. A probe
 * runs the same namespace setup in a throwaway child, to tell beforehand whether it can work.
 */
#include "e2e/fax_program.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "faxserver/fax_server.h"

namespace meridox::e2e {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The nearest directory above the setting that is there: a file system in
// memory over it holds the setting in the program's namespace.
fs::path mountPointForSetting() {
  // With an absolute setting path the climb ends at / at the latest.
  fs::path dir = fs::path(faxServerSettingPath()).parent_path();
  while (!fs::is_directory(dir)) dir = dir.parent_path();
  return dir;
}

// In the child, in its namespace: /usr/sbin holds `sendmail` alone, as
// sendmail, or nothing.
bool placeSendmail(const std::optional<std::string>& sendmail) {
  if (::mount("tmpfs", "/usr/sbin", "tmpfs", 0, "mode=0755") != 0) return false;
  if (!sendmail) return true;
  std::ofstream("/usr/sbin/sendmail") << *sendmail;
  // A file made by ofstream has no execute bit, so without this nothing could run it.
  return ::chmod("/usr/sbin/sendmail", 0755) == 0;
}

// In the child: a namespace where the setting is `text`, or none at all,
// and the mail system is `sendmail`.
bool placeSetting(const std::optional<std::string>& text,
                  const std::optional<std::string>& sendmail = std::nullopt) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // A new namespace may still share mount events with its parent; without this the tmpfs mounts
  // below could spread to the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (!placeSendmail(sendmail)) return false;
  // Nor does a probe of the fax server find the machine's HylaFAX client
  // settings.
  if (fs::is_directory("/etc/hylafax") &&
      ::mount("tmpfs", "/etc/hylafax", "tmpfs", 0, "mode=0755") != 0) {
    return false;
  }
  const fs::path over = mountPointForSetting();
  if (::mount("tmpfs", over.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
  if (!text) return true;
  const fs::path setting = faxServerSettingPath();
  std::error_code error;
  fs::create_directories(setting.parent_path(), error);
  std::ofstream(setting) << *text;
  return !error && fs::exists(setting);
}

}  // namespace

FaxProgram::FaxProgram(const FaxProgramLaunch& launch) {
  const test::PreparedLaunch prepared({launch.argv, launch.env, launch.directory, false});
  pid_ = ::fork();
  if (pid_ < 0) test::failWithErrno("fork");
  if (pid_ != 0) return;
  ::setsid();
  // Opened before placeSetting mounts anything, so the path is still looked up in the machine's
  // own tree.
  const int output = ::open(launch.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int input = ::open("/dev/null", O_RDONLY);
  if (output < 0 || input < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
      ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0 ||
      !placeSetting(launch.setting, launch.sendmail)) {
    ::_exit(126);
  }
  prepared.exec();
}

FaxProgram::~FaxProgram() {
  // After a reaped end pid_ is -1, and kill(-1) would signal every process it may. Otherwise the
  // group kill reaches what the setsid child started, and the second covers a child not yet past
  // setsid.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<test::Ending> FaxProgram::waitForEnd(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) throw std::logic_error("no program to wait for");
  const Clock::time_point until = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      // The reaped pid may be reused, so it is forgotten; another wait then throws.
      pid_ = -1;
      return test::endingOf(status);
    }
    if (got < 0 && errno != EINTR) test::failWithErrno("waitpid");
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string whyNoSetting() {
  if (::geteuid() != 0) return "needs root for a mount namespace that holds the fax server setting";
  const fs::path over = mountPointForSetting();
  // With a setting at /etc/a/b and no /etc/a, the climb stops at /etc, and a tmpfs there would
  // hide all of it.
  if (over == "/" || over == "/etc") {
    return "the fax server setting " + faxServerSettingPath() + " could be placed only by hiding " +
           over.string();
  }
  const pid_t child = ::fork();
  // unshare changes the calling process, so a child tries it and its mounts vanish with it.
  if (child == 0) ::_exit(placeSetting("hylafax\n") ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "no mount namespace of its own here";
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const Clock::time_point until = Clock::now() + timeout;
  while (!ready()) {
    // Checked after `ready`, so even a zero timeout asks once.
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace meridox::e2e
