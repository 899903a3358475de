/*
 * Sets up a small installation in a directory tree, has it checked, and compares what the report
 * says about the forward and the hold road. Each row of the table changes a setting or a file
 * before the installation is made, then states the problem topics, the report's exit status and a
 * piece of text to expect. The rows turn mostly on which directory is current when a path is used,
 * since a relative path means another file once a run has moved. A last test takes the fixture's
 * settings unchanged and pins the full list of steps.
 */
#include "check/road_check.h"

#include <gmock/gmock.h>

#include <functional>

#include "check/setup_fixture.h"

namespace meridox::check {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A row must set arrange, because calling an empty std::function throws. The last two members may
// be left out, as JobAlreadyThere does.
struct RoadCase {
  const char* name;
  std::function<void(SetupTest&)> arrange;
  // Compared as a whole, so an unexpected topic fails the row as much as a missing one. Being a
  // set, it holds a topic once even if both roads report it.
  std::set<Topic> problems;
  // The report's status, not the run's: the row for a missing home directory expects 2 here, while
  // its text speaks of a run that ends with exit 255.
  int exitStatus;
  Topic topic = Topic::kRoadStep;  ///< whose text must hold `says`
  const char* says = "";           ///< "@" for the installation's root
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
  // instead of the struct's raw bytes.
  friend void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }
};

// SetupTest also serves TEST_F and so is a test fixture already; WithParamInterface adds GetParam
// without a second testing::Test base.
class RoadCheckTest : public SetupTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(RoadCheckTest, FollowsTheDirectoriesEachRoadUses) {
  const RoadCase& c = GetParam();
  // Comes before install() and check(), which take no arguments and see the row's changes only
  // through the fixture's members and the tree.
  c.arrange(*this);
  install();
  Report report = check();
  EXPECT_EQ(problems(report), c.problems) << renderReport(report, false);
  EXPECT_EQ(report.exitStatus(), c.exitStatus);
  std::string says = c.says;
  // The root is known only at run time, so "@/in/SEND.BAT" becomes the root followed by
  // "/in/SEND.BAT".
  for (std::size_t at = says.find('@'); at != std::string::npos; at = says.find('@', at)) {
    says.replace(at, 1, tree.root());
  }
  // An empty text is a substring of everything, so a row without one is judged by its topics and
  // exit status alone.
  EXPECT_THAT(textOf(report, c.topic), HasSubstr(says));
}

// The closing lambda turns each row's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Setups, RoadCheckTest,
    ::testing::Values(
        RoadCase{"RelativeStatusFileIsDeletedFromOtherDirectories",
                 [](SetupTest& t) {
                   // Opened from start/, but deleted after the forward road has entered in/, where
                   // no such file exists.
                   t.statusFilePath = "STATUS.TXT";
                   t.tree.write("start/STATUS.TXT", "waiting");
                 },
                 {Topic::kRoadFailure},
                 2,
                 Topic::kRoadFailure,
                 "/in/STATUS.TXT, not the file read at start-up ("
                 "@/start/STATUS.TXT), and there is no such file (the fax has been handed to BGFAX "
                 "by then, and "
                 "@/in/SEND.BAT stays behind)"},
        RoadCase{"RelativeStatusFileWithCopiesElsewhere",
                 [](SetupTest& t) {
                   t.statusFilePath = "STATUS.TXT";
                   // The forward road deletes from in/ and the hold road from home/. With a copy
                   // in both, each deletion succeeds on the wrong file, which gives a warning and
                   // status 1 instead of a failure.
                   t.tree.write("in/STATUS.TXT", "old");
                   t.tree.write("home/STATUS.TXT", "old");
                 },
                 {Topic::kDeletesAnotherFile},
                 1,
                 Topic::kDeletesAnotherFile,
                 "not the status file it read at start-up"},
        RoadCase{"RelativeLogIsReopenedInTheHomeDirectory",
                 [](SetupTest& t) { t.logFilePath = "MERIDOX.LOG"; },
                 {Topic::kLogElsewhere},
                 1,
                 Topic::kLogElsewhere,
                 "/home/MERIDOX.LOG, not to the log opened at start-up"},
        RoadCase{"MissingInboundDirectory",
                 [](SetupTest& t) { t.inboundDir = t.tree.path("gone/"); },
                 {Topic::kRoadFailure},
                 2,
                 Topic::kRoadFailure,
                 "error 76 (Path not found) while entering the inbound directory"},
        RoadCase{"MissingHomeDirectoryEndsThroughTheFatalReport",
                 [](SetupTest& t) { t.homeDir = t.tree.path("gone/"); },
                 {Topic::kRoadFailure},
                 2,
                 Topic::kRoadFailure,
                 "gone does not exist: error 76 (Path not found)), so it ends with the "
                 "fatal report and exit 255"},
        RoadCase{"RootAsHomeLeavesNothingAfterTheTrim",
                 [](SetupTest& t) { t.homeDir = "/"; },
                 {Topic::kRoadFailure},
                 2,
                 Topic::kRoadFailure,
                 "nothing is left of setting 9 (home directory) once its last character is "
                 "dropped"},
        RoadCase{"EmptyHomeCannotBeTrimmed",
                 [](SetupTest& t) { t.homeDir = ""; },
                 {Topic::kRoadFailure},
                 2,
                 Topic::kRoadFailure,
                 "error 5 (Illegal function call) while dropping the last character of the home "
                 "directory"},
        RoadCase{"RelativeHomeIsTakenFromTheInboundDirectoryOnTheForwardRoad",
                 [](SetupTest& t) {
                   // The directory exists below start/, but the forward road goes home from in/
                   // and so looks for in/h.
                   t.homeDir = "h/";
                   t.tree.makeDirectory("start/h");
                 },
                 {Topic::kRoadFailure},
                 2,
                 Topic::kRoadFailure,
                 "/in/h does not exist (the fax has been handed to BGFAX by then)"},
        RoadCase{"JobAlreadyThere",
                 [](SetupTest& t) { t.tree.write("in/SEND.BAT", "echo"); },
                 {Topic::kJobOverwritten},
                 1},
        RoadCase{"MissingLogDirectory",
                 [](SetupTest& t) { t.logFilePath = t.tree.path("gone/MERIDOX.LOG"); },
                 {Topic::kLogFile, Topic::kRoadFailure},
                 2,
                 Topic::kLogFile,
                 "error 76 (Path not found) while opening the log: the directory"},
        RoadCase{"MissingStatusDirectory",
                 [](SetupTest& t) { t.statusFilePath = t.tree.path("gone/STATUS.TXT"); },
                 {Topic::kStatusFile},
                 2,
                 Topic::kStatusFile,
                 "error 76 (Path not found) while opening the status file"},
        RoadCase{"HiddenStatusFileIsNeverDeleted",
                 [](SetupTest& t) { t.statusFilePath = t.tree.path("bgfax/.status"); },
                 {Topic::kRoadFailure},
                 2,
                 Topic::kRoadFailure,
                 "deleting skips hidden files"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, TellsEveryStepOfBothRoads) {
  install();
  Report report = check();
  std::vector<std::string> steps;
  for (const Finding& finding : report.about(Topic::kRoadStep)) steps.push_back(finding.text);
  std::string t = tree.root();
  // ElementsAre fixes order and count. The three openings at start-up are told once, the forward
  // road follows up to exit 3, then the hold road, which starts by entering the home directory.
  // The forward road deletes the status file before it writes its record, the hold road after.
  EXPECT_THAT(
      steps,
      ElementsAre("opens the log " + t + "/home/MERIDOX.LOG for appending",
                  "opens the status file " + t + "/bgfax/STATUS.TXT",
                  "opens the hold list " + t + "/home/HOLD.LST",
                  "enters " + t + "/in (the inbound directory setting less its last character)",
                  "writes " + t + "/in/SEND.BAT and has the command interpreter run it",
                  "deletes the status file " + t + "/bgfax/STATUS.TXT",
                  "deletes " + t + "/in/SEND.BAT",
                  "enters " + t + "/home (the home directory setting less its last character)",
                  "appends its record to " + t + "/home/MERIDOX.LOG", "ends with exit 3",
                  "enters " + t + "/home (the home directory setting less its last character)",
                  "appends its record to the log opened at start-up, " + t + "/home/MERIDOX.LOG",
                  "deletes the status file " + t + "/bgfax/STATUS.TXT", "ends with exit 2"));
}

}  // namespace
}  // namespace meridox::check
