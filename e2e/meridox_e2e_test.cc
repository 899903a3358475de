// The real program, run in fresh installations under a real pseudo-terminal,
// its screen read back through a terminal emulator.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/scratch_installation.h"
#include "e2e/text_shape.h"
#include "e2e/virtual_screen.h"
#include "testing/made_up_installation.h"
#include "testing/posix_pty_session.h"

#ifndef MERIDOX_BINARY
#error "MERIDOX_BINARY must name the program under test"
#endif

namespace meridox::e2e {

// Runs the program once per table entry in a new scratch installation and compares what it leaves
// behind with what the entry expects. The entry first adjusts the installation, which is then laid
// out; the program starts on a pseudo-terminal whose output feeds a virtual screen, and the
// screen's replies are typed back. Where the entry asks for a key, it is sent during the pause.
// After the end come the checks of screen, run time, log record, recorded calls, exit status and
// directory contents. The PrintTo overloads make failure messages readable.
void PrintTo(const Position& position, std::ostream* out) {
  *out << "row " << position.row << " column " << position.column;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Ending;
using test::Launch;
using test::PtySession;
using SteadyClock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;
using Seconds = std::chrono::duration<double>;

// Bounds a single wait, not the whole test: a run that waits for the pause and then for the end
// may use it twice.
constexpr auto kTimeout = 20s;
// Enough for the program to be inside its pause before the key comes.
constexpr auto kSettleInPause = 300ms;
// A key ends the pause at once; this much allows for a loaded machine.
constexpr Seconds kKeyToEnd = 1.5s;

// Text-mode colour numbers, as the program names them.
constexpr int kAnyColour = -3;
// The numbers are sums of bits: 1 blue, 2 green, 4 red, 8 bright. Magenta is 4+1 and light red
// 8+4, unlike the ANSI order, where red is 1.
constexpr int kMagenta = 5;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

// The leading blanks count: rows and piped lines are compared with them in place, and only
// trailing blanks are trimmed from piped lines.
constexpr const char* kTitle = "                            MERIDOX V6.00 BETA";
constexpr const char* kMakers = "                 Written and kept up by the meridox developers";
constexpr const char* kFileNotFound = "File Not Found ERROR.....Check configuration file";
constexpr const char* kJob = "BGFAX /SEND RCV0042.FAX     5550123\r\n";
// {inbound} is replaced with the run's own inbound path before comparing, because that path is
// known only once the installation exists.
constexpr const char* kBgfaxCall = "BGFAX [/SEND] [RCV0042.FAX] [5550123] in {inbound}";

// meridox, then what a receive script might do next: read a line from the
// terminal. $1 gets meridox's status as soon as it ends, $2 the line, $3 the
// terminal's modes before and after.
constexpr const char* kThenRead =
    "stty -g > \"$3\"; \"$0\"; s=$?; echo $s > \"$1\"; stty -g >> \"$3\"; "
    "read -r k; printf 'got %s\\n' \"$k\" > \"$2\"; exit $s";

// A terminal used before: every row written, then meridox in the same process.
constexpr const char* kAfterFullScreen =
    "i=1; while [ $i -le 25 ]; do printf '\\033[%d;1Hold row %d' $i $i; i=$((i+1)); done; "
    "printf '\\033[1;1H'; exec \"$0\"";

// What one screen row must show. A colour left at kAnyColour skips the colour check, so {25, text}
// tests the text alone.
struct Row {
  int row;
  std::optional<std::string> text;  ///< nullopt: any text, but not blank
  int colour = kAnyColour;          ///< of every visible character
};

// Rows 2 and 4 to 7 are not listed and so must be blank. That also proves that the earlier MATCH
// DETECTED line has been cleared from row 1.
std::vector<Row> closingScreen(const std::string& exitLine, int exitColour) {
  return {{1, kTitle, kYellow}, {3, kMakers, kLightGreen}, {8, exitLine, exitColour}};
}

std::vector<Row> withRow25(std::vector<Row> rows, const std::string& text) {
  rows.push_back({25, text});
  return rows;
}

// kOnUsedTerminal and kFromShellThenRead go through /bin/sh. In the first the shell is replaced by
// the program; in the second it outlives the program and reads the terminal after it.
enum class Start { kOnTerminal, kOnUsedTerminal, kFromShellThenRead, kOutputToPipe };
enum class Press { kNothing, kKeyInPause, kBreakInPause };
enum class Log { kUnchanged, kForwarded, kHeld };

// The table fills this with designated initialisers, so entries must name fields in declaration
// order. A field left out takes its default here or, having none, is value-initialised: a
// forgotten status would silently expect 0.
struct E2eCase {
  const char* name;
  std::function<void(ScratchInstallation&)> arrange = nullptr;
  Start start = Start::kOnTerminal;
  Press press = Press::kNothing;
  int status;
  std::vector<Row> rows;  ///< every other row, 25 included, stays blank
  Position cursor;
  Log log;
  bool statusFileLeft;
  std::vector<std::string> calls;  ///< what the stand-ins recorded
  // The exact contents of the start directory after the run, so an extra file fails the test just
  // as a lost one does.
  std::set<std::string> startFiles = {"MERIDOX.CFG"};
  // Compared only for kOutputToPipe; other runs ignore it.
  std::vector<std::string> pipedLines = {};
  Seconds shortest = 0s;  ///< of the whole run
  Seconds longest = kTimeout;
};

// Makes control and non-ASCII bytes readable in failure messages: an escape byte becomes \x1b and
// a line end \r\n.
std::string visible(const std::string& bytes) {
  std::string shown;
  // The byte must be unsigned. As a signed char, 0xe9 would be negative and would print as
  // ffffffe9 instead of e9.
  for (unsigned char byte : bytes) {
    if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

// Lists one level only, subdirectories included by name. A set makes the comparison independent of
// the order in which the file system returns entries. A missing directory throws.
std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // expanded again. The pattern must not be empty, since an empty one matches at every position
  // and the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Lines without their line end and trailing blanks.
std::vector<std::string> plainLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // For "ab \r" the last kept character is at index 1, so two characters remain. A blank line
    // finds nothing, and npos + 1 wraps to 0, which gives an empty string.
    lines.push_back(line.substr(0, line.find_last_not_of("\r ") + 1));
  }
  return lines;
}

// One failure per row, naming the cells that differ.
void expectRowColour(const VirtualScreen& screen, int row, int colour) {
  std::string wrong;
  for (int column = 1; column <= VirtualScreen::kColumns; ++column) {
    int got = screen.textColourAt({row, column});
    // The text colour of a blank cell cannot be seen, so only inked cells count.
    if (screen.isInked({row, column}) && got != colour) {
      wrong += " column " + std::to_string(column) + ": " + std::to_string(got);
    }
  }
  EXPECT_EQ(wrong, "") << "row " << row << " should be in colour " << colour;
}

// Walks over the whole screen rather than over the expected rows, so stray output on an unlisted
// row fails too. The first entry for a row wins; a second one for the same row would never be
// looked at.
void expectScreen(const VirtualScreen& screen, const std::vector<Row>& rows, Position cursor) {
  SCOPED_TRACE("the screen:\n" + screen.dump());
  for (int row = 1; row <= VirtualScreen::kRows; ++row) {
    auto want = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.row == row; });
    if (want == rows.end()) {
      EXPECT_EQ(screen.rowText(row), "") << "row " << row;
      continue;
    }
    if (want->text) {
      EXPECT_EQ(screen.rowText(row), *want->text) << "row " << row;
    } else {
      EXPECT_NE(screen.rowText(row), "") << "row " << row;
    }
    if (want->colour != kAnyColour) expectRowColour(screen, row, want->colour);
  }
  EXPECT_EQ(screen.cursor(), cursor);
}

// The record's stamp is local time in the run's zone, taken during the run.
void expectLog(const ScratchInstallation& installation, Log log, WallClock::time_point before,
               WallClock::time_point after) {
  const std::string bytes = ScratchInstallation::read(installation.logFile);
  if (log == Log::kUnchanged) {
    EXPECT_EQ(visible(bytes), visible(installation.logBefore));
    return;
  }
  const std::string& earlier = installation.logBefore;
  // Must stay an ASSERT: if the log has become shorter than it was, the function returns here,
  // before the next substr would throw for a start beyond the end.
  ASSERT_EQ(visible(bytes.substr(0, earlier.size())), visible(earlier)) << "earlier records stay";
  const std::string record = bytes.substr(earlier.size());
  // The # places match digits, which come back run together without the fixed digits of the fax
  // name and the number. The match covers everything after the earlier records, so a second record
  // would fail as well.
  const std::optional<std::string> digits = digitsIfShaped(
      record, "Fax file RCV0042.FAX received at ##:##:## on ##-##-#### from 555 010 0199 " +
                  std::string(log == Log::kForwarded ? "was forwarded " : "was not forwarded") +
                  "\r\n");
  ASSERT_TRUE(digits) << visible(record);
  // hh mm ss, then MM DD YYYY
  auto field = [&](std::size_t at, std::size_t length) {
    return std::stoi(digits->substr(at, length));
  };
  namespace chrono = std::chrono;
  // For 09:05:07 on 03-14-2024 the digits are 09050703142024: month 03 at 6, day 14 at 8, year
  // 2024 at 10, and the time in the first six.
  const chrono::year_month_day date{chrono::year{field(10, 4)},
                                    chrono::month{static_cast<unsigned>(field(6, 2))},
                                    chrono::day{static_cast<unsigned>(field(8, 2))}};
  const chrono::sys_seconds local = chrono::sys_days{date} + chrono::hours{field(0, 2)} +
                                    chrono::minutes{field(2, 2)} + chrono::seconds{field(4, 2)};
  // The local time was built as if it were UTC, so the zone offset has to come off to get the real
  // instant. With an offset of 3600, a stamp of 13:00:00 means 12:00:00 UTC.
  const std::time_t when = WallClock::to_time_t(local) - ScratchInstallation::kZoneOffsetSeconds;
  // One second either side: whole seconds, and the stamp rounds its hundredths.
  EXPECT_GE(when, WallClock::to_time_t(before) - 1) << visible(record);
  EXPECT_LE(when, WallClock::to_time_t(after) + 1) << visible(record);
}

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const E2eCase& c, std::ostream* out) { *out << c.name; }

// The program's terminal window: what it writes is drawn on the screen, and
// what the screen answers on its own is typed back.
struct TerminalWindow {
  TerminalWindow() {
    // Both members exist by the time this body runs, so a reply can safely reach the session from
    // the first byte on.
    screen.onReply([this](std::string_view reply) { session.type(reply); });
  }
  // The session is destroyed before the screen, so the handler that types into it is removed
  // first. Both callbacks hold this, which is also why the window cannot be copied.
  ~TerminalWindow() { screen.onReply(nullptr); }
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  // Must be declared before the session: the session's callback feeds the screen, which therefore
  // has to be built first and destroyed last.
  VirtualScreen screen;
  PtySession session{VirtualScreen::kRows, VirtualScreen::kColumns,
                     [this](std::string_view bytes) { screen.feed(bytes); }};
};

class MeridoxRun : public ::testing::TestWithParam<E2eCase> {};

TEST_P(MeridoxRun, EndsAsTheOperatorSees) {
  const E2eCase& c = GetParam();
  ScratchInstallation installation;
  // Has to come before lay(), because the arrange functions only set fields that describe the
  // installation.
  if (c.arrange) c.arrange(installation);
  installation.lay();
  // These helper files lie directly in the root, outside the inbound, home and start directories,
  // whose exact contents are checked at the end.
  const fs::path endedFile = installation.root / "meridox-status.txt";
  const fs::path keyFile = installation.root / "key.txt";
  const fs::path modesFile = installation.root / "modes.txt";

  Launch launch{{MERIDOX_BINARY},
                installation.environment(),
                installation.start.string(),
                c.start == Start::kOutputToPipe};
  if (c.start == Start::kOnUsedTerminal) {
    // With sh -c, the first argument after the script becomes $0, so the script's exec "$0" starts
    // the program.
    launch.argv = {"/bin/sh", "-c", kAfterFullScreen, MERIDOX_BINARY};
  }
  if (c.start == Start::kFromShellThenRead) {
    // $0 is the program, and $1 to $3 are the status, key and modes files, in the order the script
    // uses them.
    launch.argv = {
        "/bin/sh",         "-c", kThenRead, MERIDOX_BINARY, endedFile.string(), keyFile.string(),
        modesFile.string()};
  }
  TerminalWindow window;
  VirtualScreen& screen = window.screen;
  PtySession& session = window.session;
  // The wall clock brackets the stamp in the log record, while the steady clock measures durations
  // and is immune to clock changes. Both are read before the start so that the whole run falls
  // inside.
  const auto wallBefore = WallClock::now();
  const auto began = SteadyClock::now();
  session.start(launch);

  std::optional<SteadyClock::time_point> pressed;
  if (c.press != Press::kNothing) {
    // The comparison is for the whole row, so "NO MATCH DETECTED" does not count as the start of
    // the pause.
    ASSERT_TRUE(session.pumpUntil([&] { return screen.rowText(1) == "MATCH DETECTED"; }, kTimeout))
        << screen.dump();
    expectRowColour(screen, 1, kLightRed);
    session.pumpFor(kSettleInPause);
    pressed = SteadyClock::now();
    // \x03 is the byte Ctrl-C sends. The break case still expects a normal exit with status 0 and
    // no killing signal.
    session.type(c.press == Press::kKeyInPause ? "k" : "\x03");
  }

  std::optional<Ending> ending;
  if (c.start == Start::kFromShellThenRead) {
    // The shell is still waiting in read at this point, so the program's end shows only in its
    // status file. The redirection creates that file before the text is in it, so the contents are
    // not read until the shell has ended.
    ASSERT_TRUE(session.pumpUntil([&] { return ScratchInstallation::exists(endedFile); }, kTimeout))
        << screen.dump();
  } else {
    ending = session.waitForEnd(kTimeout);
    ASSERT_TRUE(ending) << "still running after " << kTimeout.count() << " s\n" << screen.dump();
  }
  // Taken before the extra pumping below, which would otherwise count towards the run time.
  const auto ended = SteadyClock::now();
  const auto wallAfter = WallClock::now();
  if (c.start == Start::kFromShellThenRead) session.pumpFor(100ms);  // the last output

  // Must precede the Return typed further down, whose echo could move the cursor.
  expectScreen(screen, c.rows, c.cursor);
  const Seconds took = ended - began;
  EXPECT_GE(took.count(), c.shortest.count());
  EXPECT_LE(took.count(), c.longest.count());
  if (pressed) {
    EXPECT_LT(Seconds(ended - *pressed).count(), kKeyToEnd.count());
  }

  if (c.start == Start::kFromShellThenRead) {
    // The key that ended the pause is still there for the next reader.
    session.type("\r");
    // The shell exits with the status it saved, so the file and the exit status checked below must
    // both agree with the entry.
    ending = session.waitForEnd(kTimeout);
    ASSERT_TRUE(ending) << screen.dump();
    EXPECT_EQ(ScratchInstallation::read(endedFile), std::to_string(c.status) + "\n");
    EXPECT_EQ(ScratchInstallation::read(keyFile), "got k\n");
    // The terminal is handed back with the modes it was found in.
    const std::vector<std::string> modes = plainLines(ScratchInstallation::read(modesFile));
    // Stops the test before the two lines are indexed if the script wrote fewer.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0], modes[1]);
  }
  EXPECT_EQ(ending->signal, 0);
  EXPECT_EQ(ending->exitStatus, c.status);

  if (c.start == Start::kOutputToPipe) {
    const std::string& piped = session.pipedOutput();
    // Plain text: no escape sequence, no control byte but the line ends.
    EXPECT_TRUE(std::all_of(piped.begin(), piped.end(), [](char ch) {
      return ch == '\n' || ch == '\r' || (ch >= ' ' && ch < 0x7f);
    })) << visible(piped);
    EXPECT_EQ(plainLines(piped), c.pipedLines) << visible(piped);
  }

  expectLog(installation, c.log, wallBefore, wallAfter);
  EXPECT_EQ(ScratchInstallation::exists(installation.statusFile), c.statusFileLeft);
  std::vector<std::string> calls;
  for (const std::string& call : c.calls) {
    // Only the copy is expanded; the entry itself is shared constant data.
    calls.push_back(replaceAll(call, "{inbound}", installation.inbound.string()));
  }
  EXPECT_EQ(installation.recordedCalls(), calls);
  // The job text is expected only when the hand-over goes through COMSPEC. In other runs no such
  // file may exist, which read() reports as "<missing>".
  EXPECT_EQ(visible(ScratchInstallation::read(installation.jobSeen)),
            visible(installation.useComspec ? kJob : "<missing>"));
  // Nothing is left behind or lost: SEND.BAT is gone, the fax stays, and a
  // hand-over leaves no more than the file of its lock.
  std::set<std::string> inbound = {"RCV0042.FAX"};
  // An entry without calls expects no hand-over, so there a lock file would be a failure.
  if (!c.calls.empty()) inbound.insert(installation.handOverLock.filename().string());
  EXPECT_EQ(namesIn(installation.inbound), inbound);
  EXPECT_EQ(ScratchInstallation::read(installation.faxFile), test::kFaxImage);
  EXPECT_EQ(namesIn(installation.home), (std::set<std::string>{"HOLD.LST", "MERIDOX.LOG"}));
  EXPECT_EQ(ScratchInstallation::read(installation.holdListFile), installation.holdList);
  EXPECT_EQ(namesIn(installation.start), c.startFiles);
}

// The second line is the sender's number as it appears in the log record, so a match has to be
// found beyond the first line. EOF closes the list.
void holdTheSender(ScratchInstallation& installation) {
  installation.holdList = "5551234\r\n555 010 0199\r\nEOF\r\n";
}

// The piped lines mirror the closing screen: title, one blank, makers, four blanks, exit line,
// which are rows 1 to 8. NO MATCH DETECTED comes first there because a pipe keeps what a cleared
// screen loses. That run expects an empty screen, since nothing goes to the terminal. In the
// full-disk entry the call is still recorded, which shows that the hand-over precedes the log
// write.
const E2eCase kCases[] = {
    {.name = "ForwardedThroughTheShell",
     .status = 3,
     .rows = closingScreen("EXITING WITH ERRORLEVEL 3", kLightCyan),
     .cursor = {9, 1},
     .log = Log::kForwarded,
     .statusFileLeft = false,
     .calls = {kBgfaxCall}},
    {.name = "ForwardedThroughComspec",
     .arrange = [](ScratchInstallation& i) { i.useComspec = true; },
     .status = 3,
     .rows = closingScreen("EXITING WITH ERRORLEVEL 3", kLightCyan),
     .cursor = {9, 1},
     .log = Log::kForwarded,
     .statusFileLeft = false,
     .calls = {"COMMAND [/C] [SEND.BAT] in {inbound}"}},
    {.name = "ForwardedOnAUsedTerminalClearsTheTextAreaButNotRow25",
     .start = Start::kOnUsedTerminal,
     .status = 3,
     .rows = withRow25(closingScreen("EXITING WITH ERRORLEVEL 3", kLightCyan), "old row 25"),
     .cursor = {9, 1},
     .log = Log::kForwarded,
     .statusFileLeft = false,
     .calls = {kBgfaxCall}},
    {.name = "ForwardedWithARelativeLogWritesTheRecordInTheHomeDirectory",
     .arrange = [](ScratchInstallation& i) { i.logSetting = "MERIDOX.LOG"; },
     .status = 3,
     .rows = closingScreen("EXITING WITH ERRORLEVEL 3", kLightCyan),
     .cursor = {9, 1},
     .log = Log::kForwarded,
     .statusFileLeft = false,
     .calls = {kBgfaxCall},
     // Opened at the start, from the start directory, before any change.
     .startFiles = {"MERIDOX.CFG", "MERIDOX.LOG"}},
    {.name = "HeldPauseEndedByAKeyThatStaysForTheNextReader",
     .arrange = holdTheSender,
     .start = Start::kFromShellThenRead,
     .press = Press::kKeyInPause,
     .status = 2,
     .rows = closingScreen("EXITING WITH ERRORLEVEL 2", kMagenta),
     .cursor = {9, 1},
     .log = Log::kHeld,
     .statusFileLeft = false,
     .calls = {},
     .longest = 4s},
    {.name = "HeldPauseRunsFiveSecondsWithoutAKey",
     .arrange = holdTheSender,
     .status = 2,
     .rows = closingScreen("EXITING WITH ERRORLEVEL 2", kMagenta),
     .cursor = {9, 1},
     .log = Log::kHeld,
     .statusFileLeft = false,
     .calls = {},
     // 91 ticks of 65536/1193182 s: 4.998 s.
     .shortest = 4.95s,
     .longest = 8s},
    {.name = "BreakDuringThePauseStopsWithStatus0",
     .arrange = holdTheSender,
     .press = Press::kBreakInPause,
     .status = 0,
     .rows = {{1, "MATCH DETECTED", kLightRed}, {3, "*Break*"}},
     .cursor = {3, 8},
     // Logged and deleted before the pause: that stays done.
     .log = Log::kHeld,
     .statusFileLeft = false,
     .calls = {},
     .longest = 4s},
    {.name = "MissingConfigEndsInTheFatalReport",
     .arrange = [](ScratchInstallation& i) { i.writeConfig = false; },
     .status = 255,
     // No settings, so no home directory to return to.
     .rows = {{1, kFileNotFound}, {3, "Path not found in module meridox at changeDirectory"}},
     .cursor = {4, 1},
     .log = Log::kUnchanged,
     .statusFileLeft = true,
     .calls = {},
     .startFiles = {}},
    {.name = "MissingStatusFileEndsWithErrorlevel1",
     .arrange = [](ScratchInstallation& i) { i.writeStatusFile = false; },
     .status = 1,
     .rows = {{1, kFileNotFound}, {3, "EXITING WITH ERRORLEVEL 1"}},
     .cursor = {4, 1},
     .log = Log::kUnchanged,
     .statusFileLeft = false,
     .calls = {}},
    {.name = "FullDiskAtTheLogEndsInTheFatalReport",
     .arrange = [](ScratchInstallation& i) { i.logSetting = "/dev/full"; },
     .status = 255,
     // The failed close released the log, so the trap cannot log its message.
     .rows = {{2, "Bad file name or number in module meridox at write"}},
     .cursor = {3, 1},
     .log = Log::kUnchanged,
     .statusFileLeft = false,
     .calls = {kBgfaxCall}},
    {.name = "OutputToAPipeIsPlainLinesInOrder",
     .start = Start::kOutputToPipe,
     .status = 3,
     .rows = {},
     .cursor = {1, 1},
     .log = Log::kForwarded,
     .statusFileLeft = false,
     .calls = {kBgfaxCall},
     .pipedLines = {"NO MATCH DETECTED", kTitle, "", kMakers, "", "", "", "",
                    "EXITING WITH ERRORLEVEL 3"}},
};

// The entry's name becomes part of the test name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Runs, MeridoxRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox::e2e
