/*
 * Runs the whole check on small setups and compares what it reports. Each table case changes the
 * fixture, which then installs the setup and checks it; the topics of the problems, the exit
 * status and, where given, a piece of one message must match. Two separate tests cover the exact
 * listing of the settings and the outcome when the file holds just one. Changes to the fixture
 * have to be made before install().
 */
#include "check/config_check.h"

#include <gmock/gmock.h>

#include <functional>

#include "testing/setup_fixture.h"

namespace meridox::check {
namespace {

using ::testing::HasSubstr;

// Puts the line end after the last line as well. Passing "\n" builds a file in which each line
// feed is bare.
std::string crlf(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// One setup and what the check must say about it. A case that leaves `says` empty tests only the
// topics and the exit status, and its `topic` is then unused.
struct ConfigCase {
  const char* name;
  std::function<void(SetupTest&)> arrange;
  // Compared as a whole set, so an unexpected extra topic fails the case just as a missing one
  // does.
  std::set<Topic> problems;
  // In this table 0 goes with no problems, and each case that expects 2 also lists kRunEnd.
  int exitStatus;
  Topic topic = Topic::kSummary;  ///< whose text must hold `says`
  const char* says = "";
  // GoogleTest finds this by argument-dependent lookup and prints the case by its name.
  friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigCheckTest : public SetupTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigCheckTest, FindsWhatLooksWrong) {
  const ConfigCase& c = GetParam();
  c.arrange(*this);
  install();
  Report report = check();
  // The rendered report is printed only on a mismatch, to show which findings caused it.
  EXPECT_EQ(problems(report), c.problems) << renderReport(report, false);
  EXPECT_EQ(report.exitStatus(), c.exitStatus);
  if (*c.says) {
    EXPECT_THAT(textOf(report, c.topic), HasSubstr(c.says));
  }
}

// The case names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Setups, ConfigCheckTest,
    ::testing::Values(
        ConfigCase{"Clean", [](SetupTest&) {}, {}, 0},
        ConfigCase{"CommaShiftsTheLaterSettings",
                   [](SetupTest& t) {
                     auto lines = t.settings();
                     lines[2] += "," + lines[3];
                     lines.erase(lines.begin() + 3);
                     t.config = crlf(lines);
                   },
                   {Topic::kShiftedSetting},
                   1,
                   Topic::kShiftedSetting,
                   "settings 4 to 9 are taken from lines 3 to 8, not from lines 4 to 9: a comma "
                   "on line 3 ends setting 3 (status file) there"},
        ConfigCase{"QuotedSettingOverTwoLines",
                   [](SetupTest& t) {
                     auto lines = t.settings();
                     lines[0] = "\"MERIDOX\r\nSETTINGS\"";
                     t.config = crlf(lines);
                   },
                   // The status file is not there, and no fax is made up for a moved setting.
                   {Topic::kShiftedSetting, Topic::kRunEnd},
                   2,
                   Topic::kShiftedSetting,
                   "settings 2 to 9 are taken from lines 3 to 10, not from lines 2 to 9: "
                   "setting 1 (reserved) runs over lines 1-2"},
        ConfigCase{"LineFeedOnlyRunsTheLinesTogether",
                   [](SetupTest& t) { t.config = crlf(t.settings(), "\n"); },
                   {Topic::kLineFeedOnly, Topic::kMissingSettings, Topic::kRunEnd},
                   2,
                   Topic::kMissingSettings,
                   "only 1 of 9 settings"},
        ConfigCase{"CtrlZBeforeTheEnd",
                   [](SetupTest& t) { t.config = t.configLines() + "\x1a" + "junk\r\n"; },
                   {Topic::kCtrlZ},
                   1,
                   Topic::kCtrlZ,
                   "a Ctrl-Z on line 10 ends the file for the reader: the 6 bytes after it"},
        ConfigCase{
            "CtrlZAtTheVeryEnd", [](SetupTest& t) { t.config = t.configLines() + "\x1a"; }, {}, 0},
        ConfigCase{"CtrlZCutsTheSettingsShort",
                   [](SetupTest& t) {
                     // The Ctrl-Z stands before the first character of setting 9, so only eight
                     // settings are read, and the ninth line counts as bytes after the end.
                     auto lines = t.settings();
                     lines[8] = "\x1a" + lines[8];
                     t.config = crlf(lines);
                   },
                   {Topic::kCtrlZ, Topic::kMissingSettings, Topic::kRunEnd},
                   2},
        ConfigCase{"EightLines",
                   [](SetupTest& t) {
                     // Dropping the last line removes the home directory, which is the setting the
                     // message must name.
                     auto lines = t.settings();
                     lines.pop_back();
                     t.config = crlf(lines);
                   },
                   {Topic::kMissingSettings, Topic::kRunEnd},
                   2,
                   Topic::kMissingSettings,
                   "only 8 of 9 settings before the file ends: a run fails with error 62 (Input "
                   "past end of file) reading setting 9 (home directory)"},
        ConfigCase{"TwelveLines",
                   [](SetupTest& t) { t.config = t.configLines() + "one\r\ntwo\r\nthree\r\n"; },
                   {Topic::kTextAfterNinth},
                   1,
                   Topic::kTextAfterNinth,
                   "from line 10 on, is never read: \"one\\r\\ntwo\\r\\nthree\\r\\n\""},
        ConfigCase{"BlankLinesAfterTheNinthAreFine",
                   [](SetupTest& t) { t.config = t.configLines() + "\r\n  \r\n"; },
                   {},
                   0},
        ConfigCase{"InboundWithoutSlashLosesARealCharacter",
                   [](SetupTest& t) {
                     // Without its last character "in" becomes "i", a different name, and the case
                     // expects the run to fail. In the next case "home/x" becomes "home/", so only
                     // the warning remains.
                     t.inboundDir = t.tree.path("in");
                     t.tree.write("bgfax/STATUS.TXT",
                                  SetupTest::statusFile("RCV0042.FAX", "555 010 0198"));
                   },
                   {Topic::kNoTrailingSlash, Topic::kRunEnd},
                   2,
                   Topic::kNoTrailingSlash,
                   "does not end in \"/\": a run drops its last character and enters"},
        ConfigCase{"HomeWithoutSlashThatStillLeadsHome",
                   [](SetupTest& t) { t.homeDir = t.tree.path("home/x"); },
                   {Topic::kNoTrailingSlash},
                   1},
        ConfigCase{"NoConfigurationFile",
                   [](SetupTest& t) { t.writeConfig = false; },
                   {Topic::kConfigUnreadable, Topic::kRunEnd},
                   2,
                   Topic::kRunEnd,
                   "a run ends in error 53 (File not found) while opening "},
        ConfigCase{"BackslashInAName",
                   [](SetupTest& t) { t.statusFilePath = t.tree.path("bgfax\\STATUS.TXT"); },
                   {Topic::kBackslashPath},
                   1},
        ConfigCase{
            "NoDestination", [](SetupTest& t) { t.forwardTarget = ""; }, {Topic::kEmptyTarget}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, ShowsEachSettingWithItsLineAndExactBytes) {
  // Set before settings() is called, so that the lines built there hold the tab, which the listing
  // must show as \t.
  forwardTarget = "5550123\t";
  auto lines = settings();
  lines[0] = "  \"MERIDOX\r\nSETTINGS\"  ";
  config = crlf(lines);
  install();
  std::vector<std::string> shown;
  for (const Finding& finding : check().about(Topic::kSetting)) shown.push_back(finding.text);
  // Stops the test on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_EQ(shown[0], "1 reserved           lines 1-2   \"MERIDOX\\r\\nSETTINGS\"");
  EXPECT_EQ(shown[5], "6 forward to         line 7      \"5550123\\t\"");
  EXPECT_EQ(shown[8], "9 home directory     line 10     \"" + homeDir + "\"");
}

TEST_F(SetupTest, FewerThanNineSettingsLeaveTheTrapWithoutAHome) {
  // Only setting 1 is there, so the home directory, setting 9, stays empty when the run fails on
  // setting 2.
  config = "MERIDOX SETTINGS\r\n";
  install();
  Report report = check();
  EXPECT_THAT(textOf(report, Topic::kRunEnd),
              HasSubstr("no home directory is set: error 76 (Path not found)), so it ends with "
                        "the fatal report and exit 255"));
  // Nothing is told about roads a run never reaches.
  EXPECT_FALSE(report.has(Topic::kDecision));
  EXPECT_FALSE(report.has(Topic::kJobLine));
}

}  // namespace
}  // namespace meridox::check
