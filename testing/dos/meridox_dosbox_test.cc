// MERIDOX.EXE end to end in a headless DOSBox, each case on a C: drive of
// its own, started from a batch file as a BGFAX receive batch would start
// it; and the cases Linux can run beside the same case on the Linux host,
// whose files must agree byte for byte where the bytes are fixed.
//
// The batch records the ERRORLEVEL as one file per level (a redirection on an
// IF line creates its file even when the test fails), and DOSTEST.COM records
// the screen from video memory, the vectors and the free memory, the ticks
// and the keys left in the BIOS buffer. Keys and breaks come from KEYS.COM,
// resident, after a number of timer ticks; HOG.COM takes memory away.
//
// The cases need the DOS build and DOSBox: scripts/test-dos names the build
// in MERIDOX_DOS_BUILD (and may name the Linux program in
// MERIDOX_LINUX_PROGRAM). Without it they are skipped. MERIDOX_KEEP=1 keeps
// a failed case's trees.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_run.h"
#include "testing/dos/dos_installation.h"
#include "testing/dos/dosbox_session.h"
#include "testing/made_up_installation.h"
#include "testing/test_support.h"

#ifndef MERIDOX_BINARY
#error "MERIDOX_BINARY must name the Linux program the differential runs by default"
#endif

namespace meridox::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWhySkipped =
    "needs the MS-DOS build and DOSBox: scripts/test-dos builds MERIDOX.EXE and the tests' DOS "
    "programs and names them in MERIDOX_DOS_BUILD";
constexpr auto kSessionTimeout = 60s;

constexpr const char* kMissing = "<missing>";  // test::readFile's answer for no file
constexpr const char* kTitle = "                            MERIDOX V6.00 BETA";
constexpr const char* kMakers = "                 Written and kept up by the meridox developers";
constexpr const char* kFileNotFound = "File Not Found ERROR.....Check configuration file";
constexpr const char* kRow25 = "ROW 25 BELONGS TO THE CALLER";  // DOSTEST MARK
constexpr const char* kJob = "BGFAX /SEND RCV0042.FAX     5550123\r\n";
constexpr const char* kArgs = "/SEND RCV0042.FAX 5550123";
constexpr const char* kForwarded = " from 555 010 0199 was forwarded \r\n";
constexpr const char* kHeld = " from 555 010 0199 was not forwarded\r\n";
constexpr const char* kHeldSender = "5550000\r\n555 010 0199\r\nEOF\r\n";
constexpr long kMostHeld = 96 * 1024;  // conventional memory meridox may hold while the job runs
constexpr long kPauseTicks = 91;
constexpr int kLevels[] = {1, 2, 3, 4, 255};

// Text-mode attributes: a colour on black.
constexpr int kGrey = 0x07;
constexpr int kLightBlue = 0x09;
constexpr int kLightGreen = 0x0A;
constexpr int kLightCyan = 0x0B;
constexpr int kLightRed = 0x0C;
constexpr int kMagenta = 0x05;
constexpr int kYellow = 0x0E;

struct ScreenRow {
  std::string text;              ///< from column 1; the rest of the row blank
  std::optional<int> attribute;  ///< of each of the text's cells; nullopt: any
};
/// Rows 1 to 24 by number; a row not named must be blank.
using Screen = std::map<int, ScreenRow>;

struct Position {
  int row, column;  // from 1
  bool operator==(const Position&) const = default;
};

struct FileIs {
  std::string name;                  ///< from the root, "IN/SEND.BAT"
  std::optional<std::string> bytes;  ///< nullopt: no such file
};

struct TickRange {
  long least, most;
};

struct DosCase {
  std::string name;
  int level;  ///< the ERRORLEVEL of every run, and Linux's exit status
  std::function<void(DosInstallation&)> setup = [](DosInstallation&) {};
  std::vector<std::string> before = {};  ///< batch lines before the first run
  std::vector<std::string> after = {};   ///< batch lines after each run's records
  int runs = 1;
  std::string cycles = "max";
  bool onLinux = true;
  std::vector<std::string> linuxEnvironment = {};  ///< beside PATH
  // What every run leaves on the screen: row 25 is always the caller's.
  Screen screen;
  std::optional<Position> cursor = {};
  // What the case leaves (the first run's ticks and keys).
  std::optional<std::string> log = {};  ///< its time stamps as "<stamp>"
  std::vector<FileIs> files = {};
  std::optional<std::string> currentDirectory = {};
  std::optional<TickRange> ticks = {};
  std::optional<std::vector<std::string>> keysLeft = {};
  bool vectorsAndMemoryKept = false;
  bool memoryHeldDuringJob = false;
};

void PrintTo(const DosCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const Position& at, std::ostream* out) {
  *out << "row " << at.row << " column " << at.column;
}

Screen closingScreen(const char* exitLine, int colour) {
  Screen rows = {{1, {kTitle, kYellow}}, {2, {" ", kYellow}}, {3, {kMakers, kLightGreen}}};
  for (int row = 4; row <= 7; ++row) rows[row] = {" ", kLightGreen};
  rows[8] = {exitLine, colour};
  return rows;
}

Screen trapScreen(std::initializer_list<const char*> lines, int colour = kGrey) {
  Screen rows;
  for (const char* line : lines) rows[static_cast<int>(rows.size()) + 1] = {line, colour};
  return rows;
}

std::string records(std::initializer_list<const char*> endings) {
  std::string text;
  for (const char* ending : endings) {
    text += std::string("Fax file ") + kFaxFileName + " received at <stamp>" + ending;
  }
  return text;
}

std::function<void(DosInstallation&)> holdList(std::string bytes) {
  return [bytes](DosInstallation& i) { i.files["HOME/HOLD.LST"] = bytes; };
}

// 5551000 on: numbers no sender has.
std::string unlistedEntries(int count) {
  std::string list;
  for (int n = 0; n < count; ++n) list += std::to_string(5551000 + n) + "\r\n";
  return list;
}

// 5550000 to 5550099 over and over.
std::string repeatingEntries(int count) {
  std::string list;
  for (int n = 0; n < count; ++n) list += std::to_string(5550000 + n % 100) + "\r\n";
  return list;
}

const Screen kForwardScreen = closingScreen("EXITING WITH ERRORLEVEL 3", kLightCyan);
const Screen kHoldScreen = closingScreen("EXITING WITH ERRORLEVEL 2", kMagenta);
const FileIs kStatusFileKept{"BGFAX/STATUS.TXT", statusFile()};
const FileIs kStatusFileGone{"BGFAX/STATUS.TXT", std::nullopt};
const FileIs kJobGone{"IN/SEND.BAT", std::nullopt};
const FileIs kJobKept{"IN/SEND.BAT", kJob};
const FileIs kNoSend{"IN/ARGS.TXT", std::nullopt};
const FileIs kFaxKept{std::string("IN/") + kFaxFileName, kFaxImage};

const std::vector<DosCase>& cases() {
  static const std::vector<DosCase> kCases = {
      {.name = "Forward",
       .level = 3,
       .screen = kForwardScreen,
       .cursor = Position{9, 1},
       .log = records({kForwarded}),
       .files = {{"IN/JOB.TXT", kJob}, {"IN/ARGS.TXT", kArgs}, kStatusFileGone, kJobGone, kFaxKept},
       .currentDirectory = "C:\\HOME",
       .vectorsAndMemoryKept = true,
       .memoryHeldDuringJob = true},
      {.name = "Hold",
       .level = 2,
       .setup = holdList(kHeldSender),
       .screen = kHoldScreen,
       .cursor = Position{9, 1},
       .log = records({kHeld}),
       .files = {kStatusFileGone, kJobGone, kNoSend},
       .currentDirectory = "C:\\HOME",
       .ticks = TickRange{kPauseTicks, kPauseTicks + 30},
       .keysLeft = std::vector<std::string>{},
       .vectorsAndMemoryKept = true},
      {.name = "NoConfig",
       .level = 255,
       .setup = [](DosInstallation& i) { i.writeConfig = false; },
       .screen = {{1, {kFileNotFound, kGrey}},
                  {3, {"Path not found in module meridox at changeDirectory", kGrey}}},
       .cursor = Position{4, 1},
       .files = {{"HOME/MERIDOX.LOG", std::nullopt}, kStatusFileKept},
       .vectorsAndMemoryKept = true},
      {.name = "NoStatusFile",
       .level = 1,
       .setup = [](DosInstallation& i) { i.files.erase("BGFAX/STATUS.TXT"); },
       .screen = trapScreen({kFileNotFound, " ", "EXITING WITH ERRORLEVEL 1"}),
       .cursor = Position{4, 1},
       .log = ""},
      {.name = "NoHoldList",
       .level = 1,
       .setup = [](DosInstallation& i) { i.files.erase("HOME/HOLD.LST"); },
       .screen = trapScreen({kFileNotFound, " ", "EXITING WITH ERRORLEVEL 1"}),
       .cursor = Position{4, 1},
       .log = "",
       .files = {kStatusFileKept}},
      {.name = "ListEndsBeforeEof",
       .level = 1,
       .setup = holdList("5550000\r\n5551111"),
       .screen = trapScreen({" ", "EXITING WITH ERRORLEVEL 1"}),
       .cursor = Position{3, 1},
       .log = "",
       .files = {kStatusFileKept, kJobGone}},
      // DOSBox shows no file as read-only; one it cannot delete (immutable
      // here) it reports as not found, so the trap shows the 53 message where
      // DOS (75, the table of dos_errors_test.cc) and Linux show none. The
      // files agree.
      {.name = "ReadOnlyStatusFile",
       .level = 1,
       .setup =
           [](DosInstallation& i) {
             holdList(kHeldSender)(i);
             i.readOnly.push_back("BGFAX/STATUS.TXT");
           },
       .screen = trapScreen({kFileNotFound, " ", "EXITING WITH ERRORLEVEL 1"}),
       .cursor = Position{4, 1},
       .log = records({kHeld}),
       .files = {kStatusFileKept}},
      {.name = "MissingHomeDirectory",
       .level = 255,
       .setup =
           [](DosInstallation& i) {
             holdList(kHeldSender)(i);
             i.settings.homeDir = i.directory("NOWHERE");
           },
       .screen = {{2, {"Path not found in module meridox at changeDirectory", kGrey}}},
       .cursor = Position{3, 1},
       .log = "",
       .files = {kStatusFileKept}},
      {.name = "ComspecNamesNoProgram",
       .level = 1,
       .before = {"set COMSPEC=C:\\NONE.COM"},
       .after = {"set COMSPEC=Z:\\COMMAND.COM"},
       .linuxEnvironment = {"COMSPEC=/nonexistent/COMMAND.COM"},
       .screen = trapScreen({"NO MATCH DETECTED", " ", "EXITING WITH ERRORLEVEL 1"}, kLightBlue),
       .cursor = Position{4, 1},
       .log = "",
       .files = {kStatusFileKept, kJobKept, kNoSend},
       .vectorsAndMemoryKept = true},
      // Too little is left once HOG keeps all but 100 KiB and a setting of
      // 1.5 KiB (a large block, on top of the heap) keeps meridox from shrinking.
      {.name = "TooLittleMemoryForTheJob",
       .level = 255,
       .setup = [](DosInstallation& i) { i.firstLine = std::string(1500, 'R'); },
       .before = {"\\T\\HOG 100"},
       .onLinux = false,
       .screen = {{1, {"NO MATCH DETECTED", kLightBlue}},
                  {3, {"Bad file name or number in module meridox at write", kLightBlue}}},
       .cursor = Position{4, 1},
       .log = "",
       .files = {kStatusFileKept, kJobKept, kNoSend}},
      {.name = "FiveHundredUnlistedEntriesWithoutEof",
       .level = 3,
       .setup = holdList(unlistedEntries(500)),
       .screen = kForwardScreen,
       .log = records({kForwarded}),
       .files = {kStatusFileGone, kJobGone, kFaxKept}},
      {.name = "FourHundredNinetyNineUnlistedEntriesWithoutEof",
       .level = 1,
       .setup = holdList(unlistedEntries(499)),
       .screen = trapScreen({" ", "EXITING WITH ERRORLEVEL 1"}),
       .log = "",
       .files = {kStatusFileKept, kJobGone}},
      {.name = "CtrlZTailInTheLog",
       .level = 3,
       .setup = [](DosInstallation& i) { i.files["HOME/MERIDOX.LOG"] = "old\r\n\x1a\x1a\x1a"; },
       .screen = kForwardScreen,
       .log = "old\r\n" + records({kForwarded})},
      {.name = "KeyCutsThePauseShort",
       .level = 2,
       .setup = holdList(kHeldSender),
       .before = {"\\T\\KEYS 10"},
       .onLinux = false,
       .screen = kHoldScreen,
       .cursor = Position{9, 1},
       .log = records({kHeld}),
       .ticks = TickRange{8, 60},
       .keysLeft = std::vector<std::string>{"2D78"},
       .vectorsAndMemoryKept = true},
      {.name = "BreakDuringThePause",
       .level = 0,
       .setup = holdList(kHeldSender),
       .before = {"\\T\\KEYS 10 B"},
       .onLinux = false,
       .screen = {{1, {"MATCH DETECTED", kLightRed}},
                  {2, {" ", kLightRed}},
                  {3, {"*Break*", kLightRed}}},
       .cursor = Position{3, 8},
       .log = records({kHeld}),
       .files = {kStatusFileGone},
       .ticks = TickRange{8, 60},
       .keysLeft = std::vector<std::string>{},
       .vectorsAndMemoryKept = true},
      {.name = "BreakDuringTheJob",
       .level = 0,
       .setup = [](DosInstallation& i) { i.files["IN/SLOW.TXT"] = "slow"; },
       .before = {"\\T\\KEYS 6 B"},
       .onLinux = false,
       // The job's interpreter shows the line it runs; the stop follows it.
       .screen = {{1, {"NO MATCH DETECTED", kLightBlue}},
                  {2, {"C:\\IN>BGFAX /SEND RCV0042.FAX     5550123", std::nullopt}},
                  {3, {"*Break*", kLightBlue}}},
       .cursor = Position{3, 8},
       .log = "",
       .files = {{"IN/ARGS.TXT", kArgs}, kStatusFileKept, kJobKept},
       .ticks = TickRange{36, 80},
       .keysLeft = std::vector<std::string>{},
       .vectorsAndMemoryKept = true},
      // A slow processor, so that the break lands while the hold list is read.
      {.name = "BreakBetweenSteps",
       .level = 0,
       .setup = holdList(repeatingEntries(499) + "555 010 0199\r\nEOF\r\n"),
       .before = {"\\T\\KEYS 3 B"},
       .cycles = "fixed 300",
       .onLinux = false,
       .screen = {{1, {"*Break*", kGrey}}},
       .cursor = Position{1, 8},
       .log = "",
       .files = {kStatusFileKept, kJobGone},
       .vectorsAndMemoryKept = true},
      {.name = "TwoRunsInOneSession",
       .level = 3,
       .setup = [](DosInstallation& i) { i.files["BGFAX/STATUS.SAV"] = statusFile(); },
       .after = {"copy \\BGFAX\\STATUS.SAV \\BGFAX\\STATUS.TXT > NUL"},
       .runs = 2,
       .onLinux = false,
       .screen = kForwardScreen,
       .log = records({kForwarded, kForwarded}),
       .vectorsAndMemoryKept = true},
  };
  return kCases;
}

std::vector<DosCase> casesOnLinux() {
  std::vector<DosCase> some;
  for (const DosCase& c : cases()) {
    if (c.onLinux) some.push_back(c);
  }
  return some;
}

std::string caseName(const ::testing::TestParamInfo<DosCase>& info) { return info.param.name; }

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(" \r\n") + 1);
  return text.substr(std::min(text.size(), text.find_first_not_of(" \r\n")));
}

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
  return text;
}

std::string stamped(const std::string& bytes) {
  static const std::regex kStamp("[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}-[0-9]{2}-[0-9]{4}");
  return std::regex_replace(bytes, kStamp, "<stamp>");
}

// What is wrong with one run's screen, a line each; "" when nothing is.
std::string screenProblems(const DosCase& c, const DosScreen& screen) {
  std::ostringstream problems;
  if (!screen.text(25).starts_with(kRow25)) problems << "row 25 was changed\n";
  for (int row = 1; row < DosScreen::kRows; ++row) {
    const std::string text = screen.text(row);
    const auto wanted = c.screen.find(row);
    if (wanted == c.screen.end()) {
      if (text.find_first_not_of(' ') != std::string::npos) {
        problems << "row " << row << " should be blank\n";
      }
      continue;
    }
    const ScreenRow& want = wanted->second;
    if (!text.starts_with(want.text) ||
        text.find_first_not_of(' ', want.text.size()) != std::string::npos) {
      problems << "row " << row << ": wanted \"" << want.text << "\"\n";
    }
    const std::string attributes = screen.attributes(row).substr(0, want.text.size());
    if (want.attribute && attributes != std::string(want.text.size(), char(*want.attribute))) {
      problems << "row " << row << ": attributes " << hex(attributes) << ", wanted "
               << hex(std::string(1, char(*want.attribute))) << "\n";
    }
  }
  return problems.str();
}

class DosBoxTest : public ::testing::TestWithParam<DosCase> {
 protected:
  void SetUp() override {
    std::optional<DosBuild> build = DosBuild::fromEnvironment();
    if (!build) GTEST_SKIP() << kWhySkipped;
    build_ = *build;
    ASSERT_EQ(build_.missing(), "") << "MERIDOX_DOS_BUILD names no complete DOS build";
    dosbox_ = dosboxOnPath();
    ASSERT_NE(dosbox_, "") << "MERIDOX_DOS_BUILD is set, but no dosbox is on PATH";
  }

  void TearDown() override {
    if (!HasFailure() || std::getenv("MERIDOX_KEEP") == nullptr) return;
    std::string kept = (fs::temp_directory_path() / "meridox-dos-kept-XXXXXX").string();
    if (::mkdtemp(kept.data()) == nullptr) return;
    fs::copy(work_.path(), kept, fs::copy_options::recursive);
    std::cout << "  kept in " << kept << "\n";
  }

  /// Lays out the case's C: drive and runs its batch in a DOSBox of its own.
  void runInDosBox(const DosCase& c) {
    dos_ = std::make_unique<DosInstallation>(work_ / "dos", DosLayout::kDosDrive);
    fs::create_directories(dos_->root());
    c.setup(*dos_);
    dos_->lay();
    build_.install(dos_->root(), {"DOSTEST.COM", "KEYS.COM", "HOG.COM"});

    std::vector<std::string> batch = {"@echo off", "mount c " + dos_->root(), "c:", "cd \\HOME",
                                      "\\T\\DOSTEST MARK"};
    batch.insert(batch.end(), c.before.begin(), c.before.end());
    for (int run = 0; run < c.runs; ++run) {
      const std::string n = std::to_string(run);
      batch.push_back("\\T\\DOSTEST STATE \\OUT\\STATE" + n + ".BIN");
      batch.push_back("\\T\\DOSTEST TICKS \\OUT\\T" + n + "A.TXT");
      batch.push_back("\\T\\MERIDOX");
      for (int level : kLevels) {
        const std::string l = std::to_string(level);
        batch.push_back("if errorlevel " + l + " echo " + l + " > \\OUT\\RC" + n + "_" + l +
                        ".TXT");
      }
      batch.push_back("\\T\\DOSTEST TICKS \\OUT\\T" + n + "B.TXT");
      batch.push_back("\\T\\DOSTEST SCREEN \\OUT\\SCREEN" + n + ".BIN");
      batch.push_back("\\T\\DOSTEST KEYS \\OUT\\KEYS" + n + ".TXT");
      batch.insert(batch.end(), c.after.begin(), c.after.end());
    }
    batch.push_back("\\T\\DOSTEST STATE \\OUT\\STATE" + std::to_string(c.runs) + ".BIN");
    batch.push_back("cd > \\OUT\\CWD.TXT");
    batch.push_back("exit");

    const DosBoxEnd end = runDosBox(dosbox_, work_.path(), batch, c.cycles, kSessionTimeout);
    ASSERT_TRUE(end.ended) << "DOSBox still ran after " << kSessionTimeout.count()
                           << " s and was killed; it wrote:\n"
                           << end.output;
  }

  /// Lays out the case's tree for the Linux program and runs it once;
  /// returns its exit status.
  int runOnLinux(const DosCase& c) {
    linux_ = std::make_unique<DosInstallation>(work_ / "linux", DosLayout::kLinuxTree);
    fs::create_directories(linux_->root());
    c.setup(*linux_);
    linux_->lay();
    fs::create_directories(linux_->at("BIN"));
    writeFile(linux_->at("BIN/BGFAX"),
              "#!/bin/sh\nprintf \"%s\" \"$*\" > ARGS.TXT\ncat SEND.BAT > JOB.TXT\n", 0755);
    handOverToUnprivileged(linux_->root());
    std::vector<std::string> env = {"PATH=" + linux_->at("BIN") + ":/usr/bin:/bin"};
    env.insert(env.end(), c.linuxEnvironment.begin(), c.linuxEnvironment.end());
    const char* program = std::getenv("MERIDOX_LINUX_PROGRAM");
    const std::string meridox = program != nullptr && *program != '\0' ? program : MERIDOX_BINARY;
    return runProgram({reachableProgram(meridox)}, linux_->at("HOME"), env).exitStatus;
  }

  /// What the batch recorded in OUT; kMissing when it recorded nothing.
  std::string recorded(const std::string& name) const { return readFile(dos_->at("OUT/" + name)); }

  /// The ERRORLEVEL of run `run` (from 0), read from its one file per level.
  std::optional<int> levelOf(int run) const {
    int level = 0;
    for (int n : kLevels) {
      const std::string text =
          recorded("RC" + std::to_string(run) + "_" + std::to_string(n) + ".TXT");
      if (text == kMissing) return std::nullopt;
      if (!trimmed(text).empty()) level = n;
    }
    return level;
  }

  TempDir work_;
  DosBuild build_;
  std::string dosbox_;
  std::unique_ptr<DosInstallation> dos_;
  std::unique_ptr<DosInstallation> linux_;
};

using DosBoxCaseTest = DosBoxTest;

// Each judgement on its own: a record missing fails its judgement only.
void judgeScreen(const DosCase& c, const std::string& dump) {
  const std::optional<DosScreen> screen = DosScreen::of(dump);
  ASSERT_TRUE(screen) << "no screen recorded";
  EXPECT_EQ(screenProblems(c, *screen), "") << screen->dump();
  if (c.cursor) {
    EXPECT_EQ((Position{screen->cursorRow(), screen->cursorColumn()}), *c.cursor) << "cursor";
  }
}

void judgeLog(const std::string& log, const std::string& expected) {
  ASSERT_NE(log, kMissing) << "no log";
  EXPECT_EQ(stamped(log), expected);
}

void judgeTicks(const std::string& before, const std::string& after, TickRange range) {
  const std::optional<long> from = numberIn(before);
  const std::optional<long> to = numberIn(after);
  ASSERT_TRUE(from && to) << "no tick counts: \"" << before << "\", \"" << after << "\"";
  EXPECT_GE(*to - *from, range.least) << "ticks the run took";
  EXPECT_LE(*to - *from, range.most) << "ticks the run took";
}

void judgeKeys(const std::string& keys, const std::vector<std::string>& expected) {
  ASSERT_NE(keys, kMissing) << "no keys recorded";
  std::istringstream words(keys);
  std::vector<std::string> left;
  for (std::string word; words >> word;) left.push_back(word);
  EXPECT_EQ(left, expected) << "keys left in the BIOS buffer";
}

// `dumps`: before the first run, then after each.
void judgeVectorsAndMemory(const std::vector<std::string>& dumps) {
  std::vector<DosState> states;
  for (const std::string& dump : dumps) {
    const std::optional<DosState> state = DosState::of(dump);
    ASSERT_TRUE(state) << "no vector table "
                       << (states.empty() ? "before the first run" : "after run ") << states.size();
    states.push_back(*state);
  }
  for (std::size_t n = 1; n < states.size(); ++n) {
    std::string changed;
    for (std::size_t v = 0; v < 256; ++v) {
      if (states[n].vectors[v] != states[0].vectors[v]) {
        changed.append(" ").append(hex(std::string(1, static_cast<char>(v)))).append("h");
      }
    }
    EXPECT_EQ(changed, "") << "vectors changed by run " << n;
    EXPECT_EQ(states[n].freeParagraphs, states[0].freeParagraphs)
        << "free memory in paragraphs after run " << n << ", and before the first";
  }
}

// What the stand-in BGFAX noted: the largest free block and its own, and
// what meridox holds meanwhile, in bytes.
void judgeMemoryDuringJob(const std::string& noted) {
  ASSERT_NE(noted, kMissing) << "the stand-in noted no memory";
  long free = -1, own = -1, held = -1;
  std::istringstream(noted) >> free >> own >> held;
  ASSERT_GE(held, 0) << "the stand-in's note: " << noted;
  std::cout << "memory: during the job: largest free block " << free / 1024
            << " KiB beside the job's own 64 KiB (" << (free + own) / 1024
            << " KiB for the job's program); meridox holds " << held << " bytes (" << held / 1024
            << " KiB)\n";
  ::testing::Test::RecordProperty("heldDuringJob", std::to_string(held));
  EXPECT_GT(held, 0) << "bytes meridox holds during the job";
  EXPECT_LE(held, kMostHeld) << "bytes meridox holds during the job";
}

TEST_P(DosBoxCaseTest, EndsAsTheReceiveBatchSeesIt) {
  const DosCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(runInDosBox(c));

  for (int run = 0; run < c.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    EXPECT_EQ(levelOf(run), c.level);
    judgeScreen(c, recorded("SCREEN" + std::to_string(run) + ".BIN"));
  }
  if (c.log) judgeLog(readFile(dos_->at("HOME/MERIDOX.LOG")), *c.log);
  for (const FileIs& file : c.files) {
    EXPECT_EQ(readFile(dos_->at(file.name)), file.bytes.value_or(kMissing)) << file.name;
  }
  if (c.currentDirectory) {
    EXPECT_EQ(trimmed(recorded("CWD.TXT")), *c.currentDirectory) << "current directory";
  }
  if (c.ticks) judgeTicks(recorded("T0A.TXT"), recorded("T0B.TXT"), *c.ticks);
  if (c.keysLeft) judgeKeys(recorded("KEYS0.TXT"), *c.keysLeft);
  if (c.vectorsAndMemoryKept) {
    std::vector<std::string> dumps;
    for (int n = 0; n <= c.runs; ++n)
      dumps.push_back(recorded("STATE" + std::to_string(n) + ".BIN"));
    judgeVectorsAndMemory(dumps);
  }
  if (c.memoryHeldDuringJob) judgeMemoryDuringJob(readFile(dos_->at("IN/MEM.TXT")));
}

INSTANTIATE_TEST_SUITE_P(Cases, DosBoxCaseTest, ::testing::ValuesIn(cases()), caseName);

// The same case on both hosts: the exit status, and every file the run may
// touch, its bytes (the log's time stamps masked) and which remain.
using DosLinuxDifferentialTest = DosBoxTest;

TEST_P(DosLinuxDifferentialTest, LeavesWhatTheLinuxProgramLeaves) {
  const DosCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(runInDosBox(c));
  const int status = runOnLinux(c);
  EXPECT_EQ(levelOf(0), c.level) << "DOS";
  EXPECT_EQ(status, c.level) << "Linux";
  EXPECT_EQ(dos_->touchedFiles(), linux_->touchedFiles());
}

INSTANTIATE_TEST_SUITE_P(Cases, DosLinuxDifferentialTest, ::testing::ValuesIn(casesOnLinux()),
                         caseName);

}  // namespace
}  // namespace meridox::test
