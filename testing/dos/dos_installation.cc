/*
 * Builds a made-up installation on disk for a test case and later describes the files found in it.
 * The constructor only fills in settings and file contents in memory, so a case can alter them
 * before lay() writes them out. Files are keyed by slash-separated names relative to the root:
 * name() turns one into what the program sees, at() into its place on this machine. touchedFiles()
 * reads the tree back under names that do not depend on the layout.
 */
#include "testing/dos/dos_installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "testing/differential.h"
#include "testing/test_support.h"

namespace meridox::test {

namespace {

namespace fs = std::filesystem;

std::string upper(std::string text) {
  // toupper is undefined for negative values other than EOF, hence the unsigned char parameter.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

DosInstallation::DosInstallation(std::string root, DosLayout layout)
    : root_(std::move(root)), layout_(layout) {
  settings.statusFilePath = name("BGFAX/STATUS.TXT");
  settings.holdListPath = name("HOME/HOLD.LST");
  settings.logFilePath = name("HOME/MERIDOX.LOG");
  settings.inboundDir = directory("IN");
  settings.homeDir = directory("HOME");
  files = {{"HOME/HOLD.LST", "5551234\r\nEOF\r\n"},
           {"BGFAX/STATUS.TXT", statusFile()},
           {std::string("IN/") + kFaxFileName, kFaxImage}};
}

std::string DosInstallation::name(const std::string& relative) const {
  if (layout_ == DosLayout::kLinuxTree) return at(relative);
  std::string dos = "C:\\" + relative;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

std::string DosInstallation::directory(const std::string& relative) const {
  return name(relative) + (layout_ == DosLayout::kDosDrive ? "\\" : "/");
}

void DosInstallation::lay() {
  // Made even if no file goes into them: the batch files redirect into OUT, and a redirection does
  // not create its directory.
  for (const char* dir : {"HOME", "BGFAX", "IN", "OUT"}) fs::create_directories(at(dir));
  if (writeConfig) {
    std::vector<std::string> lines = settings.lines();
    // Replaces the first line that settings.lines() gives, which therefore must not be empty.
    lines.front() = firstLine;
    std::string config;
    for (const std::string& line : lines) config += line + "\r\n";
    writeFile(at("HOME/MERIDOX.CFG"), config);
  }
  for (const auto& [relative, bytes] : files) {
    // A case may add a file outside the four directories above.
    fs::create_directories(fs::path(at(relative)).parent_path());
    writeFile(at(relative), bytes);
  }
  // Comes after the writing, since a protected file could no longer be filled. Each name must
  // exist by now, or chmod fails and this throws.
  for (const std::string& relative : readOnly) {
    if (::chmod(at(relative).c_str(), 0444) != 0) {
      throw std::runtime_error("cannot make " + relative + " read-only");
    }
    if (layout_ == DosLayout::kLinuxTree) continue;
    immutable_.push_back(
        std::make_unique<ScopedAttribute>(at(relative), FileAttribute::kImmutable));
    if (!immutable_.back()->set()) {
      throw std::runtime_error("cannot make " + relative + " immutable (needs root, and a " +
                               "file system that keeps the attribute)");
    }
  }
}

std::string DosInstallation::touchedFiles() const {
  // .SEND.LCK is the Linux host's lock on the inbound directory; DOS runs
  // one program at a time and needs none.
  static const std::vector<std::string> kNotTouched = {"MERIDOX.CFG", "BGFAX.COM", "MEM.TXT",
                                                       "SLOW.TXT", ".SEND.LCK"};
  std::map<std::string, std::string> touched;
  for (const auto& [path, bytes] : contents(root_)) {
    const std::string relative = upper(fs::relative(path, root_).string());
    const std::string top = relative.substr(0, relative.find('/'));
    // Without a slash, find gives npos and top is the whole name, so files directly in the root
    // are skipped. "IN/SEND.BAT" gives top "IN" and stays.
    if (top == relative || top == "OUT" || top == "T" || top == "BIN") continue;
    const std::string base = relative.substr(relative.rfind('/') + 1);
    if (std::find(kNotTouched.begin(), kNotTouched.end(), base) != kNotTouched.end()) continue;
    // described() cuts root_.size() characters off each name, so the root goes back in front of
    // the capitalised one; the output then reads "/IN/SEND.BAT: ...".
    touched[root_ + "/" + relative] = bytes;
  }
  return described(touched, root_);
}

}  // namespace meridox::test
