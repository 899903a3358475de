/*
 * Builds a complete installation on disk for one test and reads back what a run left in it. The
 * constructor makes only the directories; a test then changes the public fields, and lay() writes
 * the files from them. The scripts in bin append their calls to one shared file, which
 * recordedCalls() returns line by line. environment() puts bin first in PATH, so that a run finds
 * these scripts. The destructor removes the tree.
 */
#include "e2e/scratch_installation.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "testing/child_run.h"
#include "testing/made_up_installation.h"

namespace meridox::e2e {

namespace fs = std::filesystem;

namespace {

// A name no other run has taken: create_directory tells whether this call
// made the directory.
fs::path makeRoot() {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "meridox-e2e.%08x", static_cast<unsigned>(entropy()));
    const fs::path root = fs::temp_directory_path() / name;
    // False means that the directory was there already, so the loop draws another number. Testing
    // for the name first would leave a gap in which another run could take it.
    if (fs::create_directory(root)) {
      fs::permissions(root, fs::perms::owner_all);
      // recordCall writes `pwd -P`, a path without links, and only a root free of links compares
      // equal to it.
      return fs::canonical(root);
    }
  }
  throw std::runtime_error("no unused name for a scratch installation");
}

// A file made by ofstream is not executable, so the mode is set afterwards.
void writeScript(const fs::path& path, const std::string& body) {
  ScratchInstallation::write(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Each argument in brackets, so that a stray blank or CR shows.
std::string recordCall(const std::string& name, const fs::path& calls) {
  // A call of BGFAX with the arguments "a b" and "c" gives `BGFAX [a b] [c] in /some/dir`. The
  // name lands in a printf format and the path in single quotes, so neither may hold a quote, nor
  // the name a percent sign.
  return "{ printf '" + name + "'; for arg in \"$@\"; do printf ' [%s]' \"$arg\"; done; " +
         "printf ' in %s\\n' \"$(pwd -P)\"; } >> '" + calls.string() + "'\n";
}

}  // namespace

ScratchInstallation::ScratchInstallation() : root(makeRoot()) {
  // create_directory makes one level only, which is enough as each of these lies directly under
  // root.
  for (const fs::path& dir : {start, home, inbound, bin, statusFile.parent_path()}) {
    fs::create_directory(dir);
  }
}

ScratchInstallation::~ScratchInstallation() {
  // A destructor must not throw, so a failed removal is dropped.
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::vector<std::string> ScratchInstallation::settings() const {
  return test::MadeUpSettings{statusFile.string(),  holdListFile.string(),  logSetting,
                              test::kForwardTarget, inbound.string() + "/", home.string() + "/"}
      .lines();
}

void ScratchInstallation::lay() {
  if (writeConfig) {
    std::string config;
    for (const std::string& line : settings()) config += line + "\r\n";
    write(start / "MERIDOX.CFG", config);
  }
  if (writeStatusFile) write(statusFile, test::statusFile());
  write(holdListFile, holdList);
  // An empty logBefore means no log file at all, not an empty one.
  if (!logBefore.empty()) write(logFile, logBefore);
  write(faxFile, test::kFaxImage);
  writeScript(bin / "BGFAX", recordCall("BGFAX", calls));
  // Keeps the job as it saw it: the program deletes it afterwards.
  writeScript(interpreter,
              recordCall("COMMAND", calls) + "cp SEND.BAT '" + jobSeen.string() + "'\n");
}

std::vector<std::string> ScratchInstallation::environment() const {
  // The stand-ins, then the few tools the tests' scripts call, and no
  // directory where the machine keeps its own BGFAX.
  const std::string tools = test::toolDirectory({"cp", "find", "mount", "sleep", "stty", "touch"});
  std::vector<std::string> env = {"PATH=" + bin.string() + ":" + tools, "HOME=" + home.string(),
                                  "TERM=xterm", "LC_ALL=C", std::string("TZ=") + kZone};
  if (useComspec) env.push_back("COMSPEC=" + interpreter.string());
  return env;
}

void ScratchInstallation::write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // The bytes may still be in the stream's buffer, so only the flush shows whether they could be
  // written.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string ScratchInstallation::read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchInstallation::exists(const fs::path& path) {
  std::error_code ignored;
  // Looks at the name itself and not at a link's target, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path, ignored));
}

std::vector<std::string> ScratchInstallation::recordedCalls() const {
  std::vector<std::string> lines;
  // No file means no calls. Without this test read() would return "<missing>", which would count
  // as one call.
  if (!exists(calls)) return lines;
  std::istringstream in(read(calls));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace meridox::e2e
