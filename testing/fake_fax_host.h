#pragma once

// The fax server side's host in memory, over the platform double's files, so
// that what the hook writes is what the settings and status readers read.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/fax_host.h"
#include "testing/fake_platform.h"

namespace meridox::fake {

class FakeFaxHost final : public FaxHost {
 public:
  /// Works on the files of `files`, which must outlive this object.
  explicit FakeFaxHost(FakePlatform& files) : files_(files) {}

  Kind kindOf(const std::string& path) override;
  /// std::system_error (ENOENT) for a missing file.
  std::string readFile(const std::string& path) override;
  bool publishNew(const std::string& path, std::string_view bytes) override;
  bool linkOrCopy(const std::string& from, const std::string& to) override;
  bool moveNew(const std::string& from, const std::string& to) override;
  void makeDirectory(const std::string& path) override;
  bool removeFile(const std::string& path) override;
  /// /scratch/1, /scratch/2...; their removal takes the files put there.
  std::string makeScratchDirectory() override;
  void removeScratchDirectory(const std::string& path) override;
  /// Noted as "lock PATH", and "unlock PATH" when it goes.
  std::unique_ptr<Lock> lockFile(const std::string& path) override;
  /// The programs `installed` holds, in /usr/bin.
  std::string findProgram(const std::string& name) override;
  /// Noted as "run ARGV... in DIR", then answered by `programs`.
  ProgramEnd runProgram(const ProgramStart& start) override;
  std::string programDirectory() override { return "/usr/bin"; }
  std::string currentDirectory() override { return files_.files().cwd(); }
  bool hasEnvironment(const std::string& name) override { return environment.count(name) > 0; }
  long long secondsNow() override { return seconds; }
  /// Noted as "log IDENT: LINE" ("error IDENT: LINE" for an error).
  void log(std::string_view ident, std::string_view line, bool error) override;

  std::function<ProgramEnd(const ProgramStart&)> programs;
  std::set<std::string> installed;
  std::set<std::string> environment;
  long long seconds = 0;
  /// Every call noted, in order.
  std::vector<std::string> calls;
  /// The log lines alone.
  std::vector<std::string> logged;

 private:
  bool taken(const std::string& path) const;
  void needParent(const std::string& path) const;

  FakePlatform& files_;
  int scratchCount_ = 0;
  std::vector<std::string> scratchFiles_;
};

}  // namespace meridox::fake
