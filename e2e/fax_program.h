#pragma once

// The fax server programs built here (meridox-receive, BGFAX) run as the
// server runs them, as root, with stand-ins for what they start: each in a
// mount namespace of its own where a test may place files of its own over
// the machine's (the fax server setting, the mail system's sendmail), so
// that no run reaches the machine's own.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/posix_child_process.h"

namespace meridox::e2e {

/// What to start.
struct FaxProgramLaunch {
  std::vector<std::string> argv;  ///< argv[0] is the program's path
  std::vector<std::string> env;   ///< the whole environment
  std::string directory;
  std::string outputFile;  ///< where its standard output and error go
  /// The fax server setting's text in the program's namespace; nullopt:
  /// the program sees none.
  std::optional<std::string> setting;
  /// The program that stands at /usr/sbin/sendmail in its namespace, where
  /// nothing else of the machine's /usr/sbin is; nullopt: nothing there. A
  /// mail of a test never reaches the machine's mail system.
  std::optional<std::string> sendmail;
};

/// A program started; killed with what it started when it goes.
class FaxProgram {
 public:
  explicit FaxProgram(const FaxProgramLaunch& launch);
  ~FaxProgram();
  FaxProgram(const FaxProgram&) = delete;
  FaxProgram& operator=(const FaxProgram&) = delete;

  pid_t pid() const { return pid_; }
  /// Its end, waited for at most `timeout`; nullopt while it runs.
  std::optional<test::Ending> waitForEnd(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
};

/// Whether a namespace of its own can hold the setting here; why not when
/// it cannot (not root, no namespaces, or a setting that would hide /etc).
std::string whyNoSetting();

/// Waits at most `timeout` until `ready` holds; whether it did.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

}  // namespace meridox::e2e
