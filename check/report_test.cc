/*
 * Checks that the exit status and the closing line follow the worst finding, and that the rendered
 * text has the right layout, prefixes and colours. The first test runs over a table of severities,
 * the second compares a whole report of two sections.
 */
#include "check/report.h"

#include <gtest/gtest.h>

namespace meridox::check {
namespace {

struct ReportCase {
  const char* name;
  std::vector<Severity> found;
  int exitStatus;
  const char* closing;
  // GoogleTest finds this by argument type and shows the case's name in its messages instead of
  // the raw bytes.
  friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, EndsWithTheWorstFinding) {
  Report report;
  report.beginSection("Section");
  for (Severity severity : GetParam().found) report.add(severity, Topic::kSummary, "x");
  EXPECT_EQ(report.exitStatus(), GetParam().exitStatus);
  std::string text = renderReport(report, false);
  // The text ends in a line feed, so the search starts one character before it and finds the feed
  // that ends the line above. What follows is the closing line with its own feed.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), GetParam().closing);
}

// In the last case the error stands between two warnings, so neither the first nor the last
// finding may decide the result. The names become parts of test names and so hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTest,
    ::testing::Values(
        ReportCase{"Nothing", {}, 0, "No problem found.\n"},
        ReportCase{"NotesOnly", {Severity::kInfo, Severity::kNote}, 0, "No problem found.\n"},
        ReportCase{"AWarning", {Severity::kNote, Severity::kWarning}, 1, "1 warning, no error.\n"},
        ReportCase{"AnError",
                   {Severity::kWarning, Severity::kError, Severity::kWarning},
                   2,
                   "1 error, 2 warnings: a run with this setup would end in an "
                   "error.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportRenderTest, PrefixesEachFindingAndColoursOnlyWhenAsked) {
  Report report;
  report.beginSection("Settings");
  report.info(Topic::kSetting, "1 reserved");
  report.note(Topic::kLogFile, "created");
  report.beginSection("Roads");
  report.warn(Topic::kLogElsewhere, "elsewhere");
  report.error(Topic::kRoadFailure, "fails");
  EXPECT_EQ(renderReport(report, false),
            "Settings\n  1 reserved\n  note: created\n\nRoads\n  warning: elsewhere\n"
            "  error: fails\n\n1 error, 1 warning: a run with this setup would end in an "
            "error.\n");
  // The same report in colour: the indent comes before the escape code, the reset before the line
  // feed, and notes stay plain.
  std::string coloured = renderReport(report, true);
  EXPECT_NE(coloured.find("  \x1b[33mwarning: elsewhere\x1b[0m\n"), std::string::npos);
  EXPECT_NE(coloured.find("  \x1b[1;31merror: fails\x1b[0m\n"), std::string::npos);
  EXPECT_NE(coloured.find("  note: created\n"), std::string::npos);
}

}  // namespace
}  // namespace meridox::check
