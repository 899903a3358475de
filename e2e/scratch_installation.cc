#include "e2e/scratch_installation.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace meridox::e2e {

namespace fs = std::filesystem;

namespace {

fs::path makeRoot() {
  std::string pattern = (fs::temp_directory_path() / "meridox-e2e.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return fs::canonical(pattern);
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void writeScript(const fs::path& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Each argument in brackets, so that a stray blank or CR shows.
std::string recordCall(const std::string& name, const fs::path& calls) {
  return "{ printf '" + name + "'; for arg in \"$@\"; do printf ' [%s]' \"$arg\"; done; " +
         "printf ' in %s\\n' \"$(pwd -P)\"; } >> '" + calls.string() + "'\n";
}

}  // namespace

ScratchInstallation::ScratchInstallation() : root(makeRoot()) {
  for (const fs::path& dir : {start, home, inbound, bin, statusFile.parent_path()}) {
    fs::create_directory(dir);
  }
}

ScratchInstallation::~ScratchInstallation() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::vector<std::string> ScratchInstallation::settings() const {
  return {"MERIDOX END-TO-END SETTINGS",
          "not used",
          statusFile.string(),
          holdListFile.string(),
          logSetting,
          "5550123",
          "not used either",
          inbound.string() + "/",
          home.string() + "/"};
}

void ScratchInstallation::lay() {
  if (writeConfig) {
    std::string config;
    for (const std::string& line : settings()) config += line + "\r\n";
    writeFile(start / "MERIDOX.CFG", config);
  }
  if (writeStatusFile) writeFile(statusFile, kStatusFile);
  writeFile(holdListFile, holdList);
  if (!logBefore.empty()) writeFile(logFile, logBefore);
  writeFile(faxFile, kFaxImage);
  writeScript(bin / "BGFAX", recordCall("BGFAX", calls));
  // Keeps the job as it saw it: the program deletes it afterwards.
  writeScript(interpreter,
              recordCall("COMMAND", calls) + "cp SEND.BAT '" + jobSeen.string() + "'\n");
}

std::vector<std::string> ScratchInstallation::environment() const {
  std::vector<std::string> env = {"PATH=" + bin.string() + ":/usr/bin:/bin",
                                  "HOME=" + home.string(), "TERM=xterm", "LC_ALL=C",
                                  std::string("TZ=") + kZone};
  if (useComspec) env.push_back("COMSPEC=" + interpreter.string());
  return env;
}

std::string ScratchInstallation::read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchInstallation::exists(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ScratchInstallation::recordedCalls() const {
  std::vector<std::string> lines;
  if (!exists(calls)) return lines;
  std::istringstream in(read(calls));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace meridox::e2e
