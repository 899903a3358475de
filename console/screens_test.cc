/*
 * Runs the whole program on a fake platform and checks what it shows on the forward road, on the
 * hold road and when an error is trapped. Each test fills holdList if it wants a hold, calls
 * install(), adjusts the fake, and only then calls run(). Some checks read the final screen. Text
 * that a later clear wipes is caught by a hook during the job or read from the platform's trace.
 */
#include "console/screens.h"

#include <gtest/gtest.h>

#include <ostream>

#include "testing/installation_fixture.h"

namespace meridox {
namespace {

struct Row {
  std::string text;
  int colour;
};

struct RoadCase {
  const char* name;
  bool held;
  std::string exitLine;
  int exitColour;
  friend void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }
};

class ClosingScreenTest : public InstallationTest,
                          public ::testing::WithParamInterface<RoadCase> {};

TEST_P(ClosingScreenTest, LeavesTheBannerAndTheExitLine) {
  const RoadCase& c = GetParam();
  // A listed number is what turns the run to the hold road; without it the fax is forwarded.
  if (c.held) holdList = "555 010 0199\r\nEOF\r\n";
  install();
  EXPECT_EQ(run(), c.held ? 2 : 3);
  // A blank row has the colour in force when it was written: row 2 follows the yellow banner and
  // expects 14, while rows 4 to 7 come after the change to light green and expect 10.
  const std::vector<Row> rows = {{"                            MERIDOX V6.00 BETA", 14},
                                 {"", 14},
                                 {"", 10},
                                 {"", 10},
                                 {"", 10},
                                 {"", 10},
                                 {"", 10},
                                 {c.exitLine, c.exitColour}};
  for (int r = 1; r <= 8; ++r) {
    const Row& want = rows[r - 1];
    if (r != 3) {
      // row() gives an empty text even where a space was written, so the blank rows need the look
      // at their cells further down.
      EXPECT_EQ(fake.terminal().row(r), want.text) << "row " << r;
    }
    EXPECT_EQ(fake.terminal().cell(r, 1).colour, want.colour) << "row " << r;
  }
  EXPECT_FALSE(fake.terminal().row(3).empty());  // the maker line, our own words
  // Blank lines hold exactly one space in the colour of their moment.
  for (int r : {2, 4, 5, 6, 7}) EXPECT_EQ(fake.terminal().cell(r, 1).ch, ' ');
  // Also shows that the road's announcement was cleared away before the closing screen.
  for (int r = 9; r <= 25; ++r) EXPECT_EQ(fake.terminal().row(r), "") << "row " << r;
  // The exit line ends with a line end, which takes the cursor from row 8 to the start of row 9.
  EXPECT_EQ(fake.terminal().cursorRow(), 9);
  EXPECT_EQ(fake.terminal().cursorColumn(), 1);
  EXPECT_EQ(fake.terminal().colour(), 15);
  // Only the hold road pauses, and it does so once.
  EXPECT_EQ(fake.terminal().pauses(), c.held ? std::vector<int>{91} : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Roads, ClosingScreenTest,
                         ::testing::Values(RoadCase{"Forward", false, "EXITING WITH ERRORLEVEL 3",
                                                    11},
                                           RoadCase{"Hold", true, "EXITING WITH ERRORLEVEL 2", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

class RoadScreenTest : public InstallationTest {};

TEST_F(RoadScreenTest, ForwardRoadAnnouncesBeforeTheJobAndClearsAfterIt) {
  install();
  std::string rowAtJob;
  // No palette colour is -1, so the check below fails if the job never ran.
  int colourAtJob = -1;
  // The announcement is wiped once the job is over, so it has to be noted while the job runs.
  fake.interpreter().onJob([&](fake::FakePlatform& f) {
    rowAtJob = f.terminal().row(1);
    colourAtJob = f.terminal().cell(1, 1).colour;
  });
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(rowAtJob, "NO MATCH DETECTED");
  EXPECT_EQ(colourAtJob, 9);
  // Start-up, after the job, before the closing screen.
  std::string text = fake.terminal().consoleText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
  // The 20 characters are a clear, the 17 of the announcement, a line end and the next clear:
  // nothing else is written between the two clears.
  EXPECT_EQ(text.substr(0, 20), "\fNO MATCH DETECTED\n\f");
}

TEST_F(RoadScreenTest, HoldRoadPausesUnderItsAnnouncementAndABreakStopsIt) {
  holdList = "555 010 0199\r\n";
  install();
  // Has to be set before run(), which goes through the pause and returns only when the program has
  // ended.
  fake.terminal().breakDuringPause();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.terminal().row(1), "MATCH DETECTED");
  EXPECT_EQ(fake.terminal().cell(1, 1).colour, 12);
  EXPECT_EQ(fake.terminal().cell(2, 1).ch, ' ');
  // The announcement and its blank line take rows 1 and 2, so the break's text lands on row 3. Its
  // seven characters leave the cursor in column 8.
  EXPECT_EQ(fake.terminal().row(3), "*Break*");
  EXPECT_EQ(fake.terminal().cursorRow(), 3);
  EXPECT_EQ(fake.terminal().cursorColumn(), 8);  // no line end after the break's text
  // What the hold road did before its pause stays done.
  EXPECT_EQ(fake.files().fileBytes(logFilePath), kHoldRecord);
  // The status file is already gone when the pause begins, so a break does not bring it back.
  EXPECT_FALSE(fake.files().hasFile(statusFilePath));
  EXPECT_EQ(fake.terminal().typeAheadDiscards(), 1);
}

struct BlankCase {
  const char* name;
  bool held;
  bool failing;                    // the status file is missing: the trap's lines
  std::vector<std::string> lines;  // every screen line, blank ones as written
  friend void PrintTo(const BlankCase& c, std::ostream* out) { *out << c.name; }
};

class BlankLineTest : public InstallationTest, public ::testing::WithParamInterface<BlankCase> {};

// A blank screen line is the one-space text, wherever it stands.
TEST_P(BlankLineTest, EveryBlankLineIsOneSpace) {
  const BlankCase& c = GetParam();
  if (c.held) holdList = "555 010 0199\r\nEOF\r\n";
  install();
  // Comes after install(), which would otherwise put the file in place again.
  if (c.failing) fake.files().deleteForTest(statusFilePath);
  run();
  std::vector<std::string> lines;
  const std::vector<std::string> trace = fake.trace();
  // Looks at entries in pairs, and i + 1 < size() also holds for an empty trace, where size() - 1
  // would wrap round.
  for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
    // A write counts as a line only if its line end follows at once; text left without one is
    // passed over.
    if (trace[i].rfind("write ", 0) == 0 && trace[i + 1] == "lineEnd") {
      // Drops the six characters of "write ", so a blank line must come out as exactly one space.
      lines.push_back(trace[i].substr(6));
    }
  }
  // The maker line is our own words: only its place is checked.
  for (std::string& line : lines) {
    if (line.find("Written") != std::string::npos) line = "maker";
  }
  // The trace spans the whole run, so the announcement is expected here although the screen has
  // been cleared since.
  EXPECT_EQ(lines, c.lines);
}

const std::string kBanner = "                            MERIDOX V6.00 BETA";

// The trap case expects neither an announcement nor the banner, only the trap's message, one blank
// line and the exit line for status 1.
INSTANTIATE_TEST_SUITE_P(
    Screens, BlankLineTest,
    ::testing::Values(BlankCase{"Forward",
                                false,
                                false,
                                {"NO MATCH DETECTED", kBanner, " ", "maker", " ", " ", " ", " ",
                                 "EXITING WITH ERRORLEVEL 3"}},
                      BlankCase{"Hold",
                                true,
                                false,
                                {"MATCH DETECTED", " ", kBanner, " ", "maker", " ", " ", " ", " ",
                                 "EXITING WITH ERRORLEVEL 2"}},
                      BlankCase{"Trap",
                                false,
                                true,
                                {"File Not Found ERROR.....Check configuration file", " ",
                                 "EXITING WITH ERRORLEVEL 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox
