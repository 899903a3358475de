/*
 * Checks how a run ends once a step has failed: exit status, screen rows, log bytes, current
 * directory and open files. TrapTest arranges a fake installation and goes through a whole run, so
 * the failing step decides what is already on the screen and whether the log is open.
 * LoggedMessageTest enters the trap directly, because the messages that go to the log first need
 * it open. Status 1 means the trap got through to its exit line; 255 means that something failed
 * inside it and the fatal report took over.
 */
#include "fail/error_trap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>

#include "testing/installation_fixture.h"

namespace meridox {
namespace {

constexpr const char* kFileNotFound = "File Not Found ERROR.....Check configuration file";
constexpr const char* kExit1 = "EXITING WITH ERRORLEVEL 1";
constexpr const char* kPathNotFound = "Path not found in module meridox at changeDirectory";
constexpr const char* kLogClosed = "Bad file name or number in module meridox at write";

struct TrapCase {
  const char* name;
  // Has to call install() itself, since some settings are changed before it and the files and
  // faults after it.
  std::function<void(InstallationTest&)> arrange;
  int status;
  std::vector<std::string> screen;  // rows from 1 on; the row after them is empty
  int colour;                       // of row 1's first character
  bool recordLogged;
  const char* cwdAfter;
  friend void PrintTo(const TrapCase& c, std::ostream* out) { *out << c.name; }
};

class TrapTest : public InstallationTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(TrapTest, ReportsReturnsHomeAndEnds) {
  const TrapCase& c = GetParam();
  c.arrange(*this);
  EXPECT_EQ(run(), c.status);
  // The blank line before the exit line reads as an empty row, as does the line end that opens a
  // fatal report. With a message on row 1 the closing text is therefore on row 3, without one on
  // row 2.
  for (std::size_t r = 0; r < c.screen.size(); ++r) {
    EXPECT_EQ(fake.terminal().row(static_cast<int>(r) + 1), c.screen[r]) << "row " << r + 1;
  }
  // Catches anything written after the expected closing text, such as an exit line below a fatal
  // report.
  EXPECT_EQ(fake.terminal().row(static_cast<int>(c.screen.size()) + 1), "");
  EXPECT_EQ(fake.terminal().cell(1, 1).colour, c.colour);
  EXPECT_EQ(fake.files().fileBytes(logFilePath), c.recordLogged ? kHoldRecord : "");
  EXPECT_EQ(fake.files().cwd(), c.cwdAfter);
  // Both endings close the channels, so no file may stay open whatever the status.
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

// Puts a number on the hold list, which sends the run down the road that logs a hold record. The
// cases call it before install().
void holdTheSender(InstallationTest& t) { t.holdList = "555 010 0199\r\n"; }

INSTANTIATE_TEST_SUITE_P(
    Failures, TrapTest,
    ::testing::Values(
        TrapCase{"MissingConfigEndsInFatalReport",
                 [](InstallationTest& t) {
                   t.install();
                   // Without a configuration the run never learns its home directory, so the trap
                   // reports the missing file and then fails at its own directory change. That
                   // gives two reports and 255 instead of the exit line.
                   t.fake.files().deleteForTest("/start/MERIDOX.CFG");
                 },
                 255,
                 {kFileNotFound, "", kPathNotFound},
                 7,
                 false,
                 "/start"},
        TrapCase{"ShortConfigHasNoMessage",
                 [](InstallationTest& t) {
                   t.install();
                   // The file opens but ends after eight lines. That failure has no trap message,
                   // so row 1 stays empty and the fatal report stands on row 2.
                   t.fake.files().addFile("/start/MERIDOX.CFG",
                                          "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n");
                 },
                 255,
                 {"", kPathNotFound},
                 7,
                 false,
                 "/start"},
        TrapCase{"MissingStatusFile",
                 [](InstallationTest& t) {
                   t.install();
                   t.fake.files().deleteForTest(t.statusFilePath);
                 },
                 1,
                 {kFileNotFound, "", kExit1},
                 7,
                 false,
                 "/home"},
        TrapCase{"MissingHoldListBeforeAShortStatusFile",
                 [](InstallationTest& t) {
                   t.install();
                   t.fake.files().deleteForTest(t.holdListPath);
                   // Two files are wrong here. A file that ends too early has no message, so
                   // seeing the file-not-found text shows that the missing hold list is met first.
                   t.fake.files().addFile(t.statusFilePath, "only one line\r\n");
                 },
                 1,
                 {kFileNotFound, "", kExit1},
                 7,
                 false,
                 "/home"},
        TrapCase{"LogDirectoryMissing",
                 [](InstallationTest& t) {
                   // Set before install() so that the run is configured with it. Failing to open
                   // the log has no trap message, and the exit line follows on row 2.
                   t.logFilePath = "/nowhere/MERIDOX.LOG";
                   t.install();
                 },
                 1,
                 {"", kExit1},
                 7,
                 false,
                 "/home"},
        TrapCase{"NoMemoryForTheJobFindsTheLogClosed",
                 [](InstallationTest& t) {
                   t.install();
                   // Error 7 has a message for the log first, but the log is closed by the time
                   // the job runs. The write fails before the message reaches the screen and
                   // before the directory change, hence 255 with /in still current.
                   t.fake.fail(fake::Op::kRunBatchJob, 1, 7);
                 },
                 255,
                 {"NO MATCH DETECTED", "", kLogClosed},
                 9,
                 false,
                 "/in"},
        TrapCase{"HomeDirMissing",
                 [](InstallationTest& t) {
                   // The step that fails has no message, and the trap then fails on the same
                   // missing directory, so the run ends in the fatal report.
                   t.homeDir = "/nohome/";
                   holdTheSender(t);
                   t.install();
                 },
                 255,
                 {"", kPathNotFound},
                 7,
                 false,
                 "/start"},
        TrapCase{"OneCharacterHomeDirTrimsToNothing",
                 [](InstallationTest& t) {
                   // Losing its last character leaves this setting empty, and an empty path cannot
                   // be made current, in the trap either.
                   t.homeDir = "/";
                   holdTheSender(t);
                   t.install();
                 },
                 255,
                 {"", kPathNotFound},
                 7,
                 false,
                 "/start"},
        TrapCase{"HeldStatusFileReadOnly",
                 [](InstallationTest& t) {
                   holdTheSender(t);
                   t.install();
                   // The record reaches the log before the status file is written, so it stays
                   // there although the run then fails. The trap itself meets no trouble, hence
                   // status 1.
                   t.fake.files().setReadOnly(t.statusFilePath, true);
                 },
                 1,
                 {"", kExit1},
                 7,
                 true,
                 "/home"},
        TrapCase{"DiskFullAtTheHoldRecord",
                 [](InstallationTest& t) {
                   holdTheSender(t);
                   t.install();
                   // Error 61 is also reported to the log first, and the log is no longer open, so
                   // the trap's write fails in turn. The run was already in /home, which is why
                   // that directory is current without the trap's change.
                   t.fake.fail(fake::Op::kAppend, 1, 61);
                 },
                 255,
                 {"", kLogClosed},
                 7,
                 false,
                 "/home"},
        TrapCase{"TrapDirectoryChangeRefused",
                 [](InstallationTest& t) {
                   t.install();
                   t.fake.files().deleteForTest(t.statusFilePath);
                   // The missing status file stops the run before it changes directory, so the
                   // first change, the one made to fail, is the trap's own.
                   t.fake.fail(fake::Op::kChangeDirectory, 1, 75);
                 },
                 255,
                 {kFileNotFound, "", "Path/File access error in module meridox at changeDirectory"},
                 7,
                 false,
                 "/start"},
        // Memory is one more failure: in a step it is 14, which has no
        // message; inside the trap it ends in the fatal report.
        TrapCase{"OutOfMemoryInAStep",
                 [](InstallationTest& t) {
                   t.install();
                   // Here the first directory change belongs to a step. The trap's change is the
                   // second and succeeds, so the run still ends in /home with 1.
                   t.fake.exhaustMemory(fake::Op::kChangeDirectory, 1);
                 },
                 1,
                 {"NO MATCH DETECTED", "", kExit1},
                 9,
                 false,
                 "/home"},
        TrapCase{"OutOfMemoryInsideTheTrap",
                 [](InstallationTest& t) {
                   t.install();
                   t.fake.files().deleteForTest(t.statusFilePath);
                   // Deleting the status file again makes the trap's change the first one, so the
                   // memory failure strikes inside the trap.
                   t.fake.exhaustMemory(fake::Op::kChangeDirectory, 1);
                 },
                 255,
                 {kFileNotFound, "", "Out of string space in module meridox at changeDirectory"},
                 7,
                 false,
                 "/start"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure whose table row sends its message to the log and then to the screen.
struct LoggedCase {
  int number;
  const char* message;
  friend void PrintTo(const LoggedCase& c, std::ostream* out) { *out << c.number; }
};

class LoggedMessageTest : public InstallationTest,
                          public ::testing::WithParamInterface<LoggedCase> {
 public:
  // Enters the trap directly, with the log open as it is after start-up.
  int trapWithLogOpen(int number) {
    install();
    RunConfig config;
    config.homeDir = homeDir;
    RunContext context(fake.platform(), config);
    context.channels().openForAppend(kLogChannel, logFilePath,
                                     [](OutputFile&) { return std::optional<std::uint64_t>(); });
    ErrorTrap trap(context);
    trap.armErrorTrap();
    // The trap does not return: the end of the run arrives here as an Exited exception that
    // carries the status, so no return is needed after the try.
    try {
      trap.runErrorTrap(number);
    } catch (const Exited& exited) {
      EXPECT_TRUE(trap.trapActive());
      return exited.status;
    }
  }
};

TEST_P(LoggedMessageTest, GoesToTheLogThenTheScreen) {
  const LoggedCase& c = GetParam();
  EXPECT_EQ(trapWithLogOpen(c.number), 1);
  EXPECT_EQ(fake.files().fileBytes(logFilePath), std::string(c.message) + "\r\n");
  EXPECT_EQ(fake.terminal().row(1), c.message);
  EXPECT_EQ(fake.terminal().row(3), kExit1);
  EXPECT_EQ(fake.files().cwd(), "/home");
}

// The trap writes its line out before it shows the exit line, so a full disk
// never leaves "EXITING WITH ERRORLEVEL 1" above a status of 255.
TEST_P(LoggedMessageTest, AFullDiskForTheTrapsOwnLineEndsIn255WithoutTheExitLine) {
  const LoggedCase& c = GetParam();
  // The log line is buffered, so the write succeeds and the message still shows on row 1. The full
  // disk appears when the trap closes the channels, before the exit line.
  fake.fail(fake::Op::kAppend, 1, 61);
  EXPECT_EQ(trapWithLogOpen(c.number), 255);
  EXPECT_EQ(fake.terminal().row(1), c.message);
  EXPECT_EQ(fake.terminal().row(3), "Disk full in module meridox at close");
  EXPECT_EQ(fake.terminal().consoleText().find(kExit1), std::string::npos);
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LoggedMessageTest,
    ::testing::Values(LoggedCase{7, "Out of Memory ERROR"},
                      LoggedCase{51, "Internal Program ERROR....Contact authors"},
                      LoggedCase{61, "Disk Full......Free some disk space"}),
    [](const auto& info) { return "Error" + std::to_string(info.param.number); });

}  // namespace
}  // namespace meridox
