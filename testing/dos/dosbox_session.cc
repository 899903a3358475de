/*
 * Sets up and runs one headless DOSBox session, then decodes the binary records left behind. The
 * environment names the build and the PATH to search; the programs are copied onto the drive, and
 * the batch goes into a generated configuration that DOSBox runs as a child process. The decoders
 * check a dump's exact size once, in their `of` functions, so later reads can index the bytes
 * without checks of their own.
 */
#include "testing/dos/dosbox_session.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/posix_child_process.h"
#include "testing/test_support.h"

namespace meridox::test {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kScreenBytes = DosScreen::kRows * DosScreen::kColumns * 2;
constexpr std::size_t kVectorBytes = 256 * 4;

// Goes through unsigned: where char is signed, a byte such as F0h would otherwise widen to a
// negative number and spoil the ORs in DosState::of.
std::uint8_t byteAt(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

std::optional<DosBuild> DosBuild::fromEnvironment() {
  std::string dir = variable("MERIDOX_DOS_BUILD");
  if (dir.empty()) return std::nullopt;
  return DosBuild{fs::absolute(dir).string()};
}

std::string DosBuild::missing() const {
  std::string missing;
  for (const std::string& file : {meridox(), tool("DOSTEST.COM"), tool("BGFAX.COM"),
                                  tool("KEYS.COM"), tool("HOG.COM"), tool("FLOOR.COM")}) {
    if (!fs::is_regular_file(file)) missing += (missing.empty() ? "" : ", ") + file;
  }
  return missing;
}

// IN must already exist, since only T is created here. fs::copy_file throws when the target
// exists, so the drive must be fresh and `tools` free of duplicates.
void DosBuild::install(const std::string& drive, const std::vector<std::string>& tools) const {
  fs::create_directories(drive + "/T");
  for (const std::string& name : tools) fs::copy_file(tool(name), drive + "/T/" + name);
  fs::copy_file(meridox(), drive + "/T/MERIDOX.EXE");
  fs::copy_file(tool("BGFAX.COM"), drive + "/IN/BGFAX.COM");
}

std::string dosboxOnPath() {
  std::string path = variable("PATH");
  // With "/a::/b" the entries end at 2, 3 and 6; the empty one is skipped, and `from` becomes 7,
  // past the size, which ends the loop.
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t end = path.find(':', from);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(from, end - from) + "/dosbox";
    if (end > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = end + 1;
  }
  return "";
}

DosBoxEnd runDosBox(const std::string& dosbox, const std::string& work,
                    const std::vector<std::string>& autoexec, const std::string& cycles,
                    std::chrono::seconds timeout) {
  const std::string conf = work + "/dosbox.conf";
  // [autoexec] comes last because the batch lines are appended straight after it.
  std::string text =
      "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncore=normal\ncycles=" + cycles +
      "\n[mixer]\nnosound=true\n[autoexec]\n";
  for (const std::string& line : autoexec) text += line + "\n";
  writeFile(conf, text);

  ChildGroup group;
  // Its own home, so that no configuration of the machine's is read or written.
  group.start({.argv = {dosbox, "-conf", conf, "-noconsole", "-exit"},
               .env = {"PATH=" + variable("PATH"), "HOME=" + work, "SDL_VIDEODRIVER=dummy",
                       "SDL_AUDIODRIVER=dummy"},
               .workingDirectory = work});
  group.release();
  // One child was started, so the front result is DOSBox's; an ending without a value is reported
  // as not ended.
  const ChildResult result = group.waitForAll(timeout).front();
  writeFile(work + "/dosbox.log", result.output);
  return {result.ending.has_value(), result.output};
}

std::optional<DosScreen> DosScreen::of(const std::string& dump) {
  if (dump.size() != kScreenBytes + 2) return std::nullopt;
  DosScreen screen;
  screen.cells_ = dump;
  return screen;
}

std::string DosScreen::text(int row) const {
  std::string text;
  for (int column = 0; column < kColumns; ++column) {
    // A cell is a character byte, then its attribute: row 2, column index 3 lies at (80 + 3) * 2 =
    // 166, its attribute at 167. `row` must be 1 to 25.
    text += cells_[static_cast<std::size_t>(((row - 1) * kColumns + column) * 2)];
  }
  return text;
}

std::string DosScreen::attributes(int row) const {
  std::string attributes;
  for (int column = 0; column < kColumns; ++column) {
    attributes += cells_[static_cast<std::size_t>(((row - 1) * kColumns + column) * 2 + 1)];
  }
  return attributes;
}

int DosScreen::cursorRow() const { return byteAt(cells_, kScreenBytes) + 1; }
int DosScreen::cursorColumn() const { return byteAt(cells_, kScreenBytes + 1) + 1; }

std::string DosScreen::dump() const {
  std::string dump;
  for (int row = 1; row <= kRows; ++row) {
    std::string line = text(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (row < 10) dump += ' ';
    dump.append(std::to_string(row)).append("|").append(line).append("\n");
  }
  return dump + "cursor at row " + std::to_string(cursorRow()) + " column " +
         std::to_string(cursorColumn()) + "\n";
}

std::optional<DosState> DosState::of(const std::string& dump) {
  if (dump.size() != kVectorBytes + 2) return std::nullopt;
  DosState state;
  for (std::size_t v = 0; v < 256; ++v) {
    std::uint32_t vector = 0;
    // Little-endian, so the highest byte is taken first: 34 12 00 F0 becomes F0001234h, segment
    // F000h above offset 1234h.
    for (std::size_t i = 4; i-- > 0;) vector = vector << 8 | byteAt(dump, 4 * v + i);
    state.vectors.push_back(vector);
  }
  state.freeParagraphs =
      static_cast<unsigned>(byteAt(dump, kVectorBytes) | byteAt(dump, kVectorBytes + 1) << 8);
  return state;
}

std::optional<long> numberIn(const std::string& text) {
  const std::size_t from = text.find_first_not_of(" \r\n");
  const std::size_t to = text.find_last_not_of(" \r\n");
  // Blank text leaves here before the subtraction counts; up to ten digits pass, enough for any
  // 32-bit tick count.
  if (from == std::string::npos || to - from > 9) return std::nullopt;
  const std::string digits = text.substr(from, to - from + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stol(digits);
}

}  // namespace meridox::test
