/*
 * Runs the log report over logs built by hand on a fake platform and compares its text, its
 * spreadsheet table and its status. A test installs settings, adds a hold list and logs, then
 * calls run(), which can be repeated in one test because it clears the output and returns to the
 * start directory first. The status is 0 when there is nothing to act on, 1 when the report has
 * findings, and 2 when the settings or a log cannot be read. Separate tests cover how a field
 * becomes a spreadsheet cell and how the command line is parsed.
 */
#include "check/log/log_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "check/log/log_command.h"
#include "forward/activity_log.h"
#include "platform/run_error.h"
#include "platform/wildcards.h"
#include "testing/csv_cell.h"
#include "testing/fake_platform.h"
#include "testing/made_up_installation.h"

namespace meridox::check {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds a log line with the program's own logRecord, so the tests follow the format it writes.
// The time is fixed, so records differ just in sender, outcome, date and fax name. A one-letter
// sender with the default name makes records that average 80 bytes with their line end, which the
// byte positions below rest on. The name matters where a record is matched with a fax set aside.
std::string record(const std::string& sender, bool forwarded, const std::string& date,
                   const std::string& name = "RCV0042.FAX") {
  return logRecord(FaxReceipt{name, sender},
                   forwarded ? ScreenOutcome::kForward : ScreenOutcome::kHold, "14:03:27", date);
}

// An installation in the double: started in /start, at home in /home.
class LogReportTest : public ::testing::Test {
 protected:
  // Writes the settings file, one setting to a line, where the position gives the meaning: the
  // fourth line is the hold list, the fifth the log, the eighth the inbound directory and the
  // ninth the home directory. A relative log name leads to two logs, /start/FAX.LOG and
  // /home/FAX.LOG, while an absolute one leads to a single file. The hold list is left to each
  // test, since its absence is a case of its own.
  void install(const std::string& logSetting = "FAX.LOG") {
    std::string config;
    for (const std::string& line :
         {std::string("MERIDOX"), std::string(""), std::string("STATUS.RCV"),
          std::string("HOLD.LST"), logSetting, std::string("DEST"), std::string(""),
          std::string("/in/"), std::string("/home/")}) {
      // The settings are lines ended by CR LF, so an empty setting still needs its line: dropping
      // one would shift the meaning of those after it.
      config += line + "\r\n";
    }
    fake.files().addFile("/start/MERIDOX.CFG", config);
    fake.files().addDirectory("/in");
    fake.files().addDirectory("/home");
  }

  // Calls the report as the tool would and hands back its status. The text stays in out and err
  // until the next call, so a test that runs twice must check the first text before it runs again.
  int run(const LogReportOptions& options = {}) {
    out.str("");
    err.str("");
    // A report enters the home directory and stays there, so without this a second run would look
    // for its settings and the relative log in /home.
    fake.files().setCwd("/start");
    // Turns a name into a full path from the current directory. The same relative log name
    // therefore gives a different path before and after the home directory is entered, and two
    // equal results show that there is just one log.
    const FullName fullName = [this](const std::string& path) {
      return fake.files().normalize(path);
    };
    // An empty answer means an ordinary file. Otherwise the answer is the description the report
    // puts in its message, such as "a FIFO".
    const NotAFile notAFile = [this](const std::string& full) {
      auto it = notFiles.find(full);
      return it == notFiles.end() ? std::string() : it->second;
    };
    // The overload without a lister knows nothing of the folders of faxes set aside, so it counts
    // by the log alone.
    if (!listFolders)
      return reportLog(fake.platform().files, fullName, notAFile, options, out, err);
    // As a deletion lists them: the files right in the pattern's folder.
    const ListMatching listMatching = [this](const std::string& pattern) {
      const std::string folder = pattern.substr(0, pattern.rfind('/'));
      std::vector<std::string> found;
      for (const std::string& file : fake.files().filesUnder(folder)) {
        const std::string name = file.substr(folder.size() + 1);
        // A slash left in the name means the file lies in a deeper folder. It is passed over, so a
        // fax in a subfolder is not counted for the folder above it.
        if (name.find('/') == std::string::npos &&
            matchesWildcards(pattern.substr(folder.size() + 1), name)) {
          found.push_back(file);
        }
      }
      return found;
    };
    return reportLog(fake.platform().files, fullName, notAFile, listMatching, options, out, err);
  }

  // Set to false to take the overload of reportLog that gets no lister.
  bool listFolders = true;

  // Holds the files, the trace of calls and the failures to come. All of it lasts for the whole
  // test, so call counts run on from one run() to the next.
  fake::FakePlatform fake;
  std::map<std::string, std::string> notFiles;  ///< what stands there instead of a file
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(LogReportTest, ReadsTheStartAndTheHomeLogOfARelativeNameAndSaysWhichIsWhich) {
  install();
  fake.files().addFile("/start/HOLD.LST", "555 010 0199\r\nEOF\r\n");
  fake.files().addFile("/start/FAX.LOG", record("555 010 0199", false, "12-21-2026"));
  fake.files().addFile("/home/FAX.LOG", record("ACME", true, "12-22-2026") +
                                            record("ACME", true, "12-21-2026") +
                                            "Disk Full......Free some disk space\r\n");
  EXPECT_EQ(run(), 0);
  std::string text = out.str();
  EXPECT_THAT(text,
              HasSubstr("The log of held faxes: /start/FAX.LOG (the setting \"FAX.LOG\" "
                        "from the start directory)\n  1 line: 1 record (0 forwarded, 1 held)"));
  EXPECT_THAT(text, HasSubstr("The log of forwarded faxes: /home/FAX.LOG (the setting "
                              "\"FAX.LOG\" from the home directory /home)\n  3 lines: 2 records "
                              "(2 forwarded, 0 held), 1 trap message"));
  // The days are those of both logs together: the row of 12-21 has one forward from the home log
  // and one held fax from the start log. The home log has 12-22 first, yet the table puts 12-21
  // before it.
  EXPECT_THAT(text, HasSubstr("  12-21-2026          1         1\n"
                              "  12-22-2026          1         0\n"
                              "  all days            2         1\n"));
  EXPECT_THAT(text, HasSubstr("Senders with the most faxes (2 of 2)\n"
                              "   forwarded      held  sender\n"
                              "           2         0  \"ACME\"\n"
                              "           0         1  \"555 010 0199\"\n"));
  EXPECT_THAT(text, HasSubstr("           1  \"Disk Full......Free some disk space\"\n"));
  EXPECT_THAT(text, HasSubstr("Result: the log holds only lines meridox writes\n"));
  EXPECT_EQ(err.str(), "");
  // It reads, and enters the home directory as a run would, and does nothing else.
  std::vector<std::string> calls;
  // A trace line is the operation, a space and its arguments, so cutting at the first space leaves
  // the operation alone. A write or a deletion would show here as a name outside the three
  // allowed.
  for (const std::string& call : fake.trace()) calls.push_back(call.substr(0, call.find(' ')));
  EXPECT_THAT(calls,
              ::testing::Each(::testing::AnyOf("checkName", "openForReading", "changeDirectory")));
  EXPECT_EQ(fake.files().cwd(), "/home");
}

// Days are ordered by year, then month, then day, and a day's records count
// together wherever they stand in the log.
TEST_F(LogReportTest, CountsEachDayInOneRowInTheCalendarsOrder) {
  // The dates are picked to tell wrong orders apart. Sorted as text, 01-01-2027 would come before
  // 12-31-2026; read with the day first, 05-01-2027 would come before 02-05-2027. The two records
  // of 01-05-2027 are parted by another day, so a count that merged just neighbours would give
  // that day two rows.
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/var/FAX.LOG",
                       record("A", true, "01-05-2027") + record("A", false, "02-05-2027") +
                           record("A", true, "01-05-2027") + record("A", true, "01-01-2027") +
                           record("A", false, "12-31-2026") + record("A", true, "12-31-2026") +
                           record("A", false, "02-05-2027") + record("A", true, "05-01-2027"));
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("  date        forwarded      held\n"
                                   "  12-31-2026          1         1\n"
                                   "  01-01-2027          1         0\n"
                                   "  01-05-2027          2         0\n"
                                   "  02-05-2027          0         2\n"
                                   "  05-01-2027          1         0\n"
                                   "  all days            5         3\n"));
}

// Each message with its own count, in the trap's order, and only those logged.
TEST_F(LogReportTest, CountsEachTrapMessage) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  std::string traps;
  // Disk Full comes first here and is also the most frequent, but is expected last in the table.
  // The order thus depends on neither first appearance nor count.
  for (std::string_view message :
       {"Disk Full......Free some disk space", "Out of Memory ERROR",
        "Disk Full......Free some disk space", "Internal Program ERROR....Contact authors",
        "Disk Full......Free some disk space"}) {
    traps += std::string(message) + "\r\n";
  }
  fake.files().addFile("/var/FAX.LOG", traps);
  EXPECT_EQ(run(), 0);
  // The expected text runs on to the next heading, so an extra row, such as a message with a count
  // of zero, would break the match.
  EXPECT_THAT(out.str(), HasSubstr("\nTrap messages\n"
                                   "           1  \"Out of Memory ERROR\"\n"
                                   "           1  \"Internal Program ERROR....Contact authors\"\n"
                                   "           3  \"Disk Full......Free some disk space\"\n"
                                   "\nNear misses"));
  // Adding a file under the same path replaces the log, so this run sees one message and none of
  // the earlier five.
  fake.files().addFile("/var/FAX.LOG", "Out of Memory ERROR\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("\nTrap messages\n"
                                   "           1  \"Out of Memory ERROR\"\n"
                                   "\nNear misses"));
  fake.files().addFile("/var/FAX.LOG", record("A", true, "12-22-2026"));
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("\nTrap messages\n  none\n"));
}

// With an absolute setting the start and the home directory give the same full path. Read twice,
// the two records would count as 2 and 2 in the total; the expected row has 1 and 1, under one
// heading that names both kinds of fax.
TEST_F(LogReportTest, ReadsOneLogOnceWhenBothRoadsLeadToIt) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/var/FAX.LOG",
                       record("A", true, "12-22-2026") + record("B", false, "12-22-2026"));
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("The log of held and forwarded faxes: /var/FAX.LOG"));
  EXPECT_THAT(out.str(), HasSubstr("  all days            1         1\n"));
  EXPECT_THAT(out.str(), Not(HasSubstr("The log of forwarded faxes")));
}

TEST_F(LogReportTest, ListsWhatIsNotARecordByLineAndWhereTheNextRecordGoes) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  // The string holds a record, the start of a record cut off by a line end, another record and a
  // lone Ctrl-Z. The torn part is 12 bytes without its CR LF, which is the number the report
  // gives.
  fake.files().addFile("/var/FAX.LOG", record("A", true, "12-22-2026") + "Fax file RCV\r\n" +
                                           record("B", false, "12-22-2026") + "\x1a");
  EXPECT_EQ(run(), 1);
  EXPECT_THAT(out.str(),
              HasSubstr("  line 2: a torn line: a record broken off after 12 bytes: "
                        "\"Fax file RCV\\r\\n\"\n"
                        "  line 4: foreign text at the end of the file, without a line end: "
                        "\"\\x1A\"\n"));
  EXPECT_THAT(
      out.str(),
      HasSubstr("the next record goes over the Ctrl-Z at byte 175 (line 4), the last byte\n"));
  // The torn line and the Ctrl-Z are the two stretches, and they alone raise the status to 1.
  EXPECT_THAT(out.str(), HasSubstr("Result: 2 stretches not written by meridox, 0 near misses"));
}

TEST_F(LogReportTest, ReportsNearMissesAndEntriesOutOfReach) {
  install();
  fake.files().addFile("/start/HOLD.LST", "555 010 0199\r\nEOF\r\nJUNK CO\r\n");
  // The three records of one sender are out of date order, so "last 12-22-2026" has to be the
  // latest date and not that of the last line. The sender matches the hold entry in its digits but
  // not in its separators. JUNK CO matches its entry exactly, but that entry stands behind EOF,
  // where the list has already ended.
  fake.files().addFile("/home/FAX.LOG", record("555-010-0199", true, "12-20-2026") +
                                            record("555-010-0199", true, "12-22-2026") +
                                            record("555-010-0199", true, "12-21-2026") +
                                            record("JUNK CO", true, "12-22-2026"));
  EXPECT_EQ(run(), 1);
  EXPECT_THAT(out.str(),
              HasSubstr("  \"555-010-0199\": forwarded 3 times (last 12-22-2026); equals the hold "
                        "entry \"555 010 0199\" except for spelling (line 1 of the hold list)\n"
                        "  \"JUNK CO\": forwarded 1 time (last 12-22-2026); listed, but out of "
                        "reach: line 3 of the hold list comes after the end marker \"EOF\"\n"));
  EXPECT_THAT(out.str(), HasSubstr("  does not exist yet"));  // the start directory's log
}

// A log that does not exist is no failure: both paths it could have are named, each with the
// directory it comes from, and the status stays 0.
TEST_F(LogReportTest, SaysSoWhenNoLogExistsYet) {
  install();
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("/start/FAX.LOG (the setting \"FAX.LOG\" from the start "
                                   "directory)\n  does not exist yet"));
  EXPECT_THAT(out.str(), HasSubstr("/home/FAX.LOG (the setting \"FAX.LOG\" from the home "
                                   "directory /home)\n  does not exist yet"));
  EXPECT_THAT(out.str(), HasSubstr("Result: no log yet\n"));
}

// Without the hold list the log is still read and counted. Only the search for near misses falls
// away, and the report gives the reason in its place while the status stays 0.
TEST_F(LogReportTest, WarningsAboutTheSetupDoNotCount) {
  install();
  // No hold list: near misses cannot be looked for, and that is the setup's affair.
  fake.files().addFile("/start/FAX.LOG", record("A", false, "12-22-2026"));
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("not looked for: the hold list \"HOLD.LST\" cannot be read "
                                   "(error 53, there is no such file)"));
}

TEST_F(LogReportTest, AHomeThatCannotBeEnteredLeavesTheStartLog) {
  install();
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/start/FAX.LOG", record("A", false, "12-22-2026"));
  // The first attempt to change directory fails, and that is the one into the home directory. The
  // start log needs no such step, so it is still reported and the status stays 0.
  fake.fail(fake::Op::kChangeDirectory, 1, err::kPathNotFound);
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("The log of forwarded faxes: not looked for: the home "
                                   "directory \"/home\" cannot be entered (error 76"));
}

// The file ends after its sixth line. The log's name is the fifth, so the start log can be found,
// but the home directory would be the ninth, so the second log is reported as not looked for
// instead of the whole report failing.
TEST_F(LogReportTest, SettingsThatEndAfterTheLogsNameStillLeadToIt) {
  fake.files().addFile("/start/MERIDOX.CFG",
                       "M\r\n\r\nSTATUS.RCV\r\nHOLD.LST\r\nFAX.LOG\r\nDEST\r\n");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/start/FAX.LOG", record("A", false, "12-22-2026"));
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("/start/FAX.LOG (the setting \"FAX.LOG\" from the start "
                                   "directory)\n  1 line: 1 record (0 forwarded, 1 held)"));
  EXPECT_THAT(out.str(), HasSubstr("The log of forwarded faxes: not looked for: the settings end "
                                   "before the home directory's\n"));
}

// The same settings as install() writes, with a wildcard in the log's name. A pattern names no
// single file, so opening it has to fail with error 64.
const char* const kWildcardLog =
    "MERIDOX\r\n\r\nSTATUS.RCV\r\nHOLD.LST\r\nFAX*.LOG\r\nDEST\r\n\r\n/in/\r\n/home/\r\n";

// One way to break a working installation, with the part of the error text it must lead to.
// PrintTo makes googletest show the case's name where it would otherwise print the bytes of the
// object.
struct FailureCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> spoil;
  const char* message;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds the parameter to a fixture that already is a Test; TestWithParam would
// bring in Test a second time as a base.
class LogFailureTest : public LogReportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LogFailureTest, EndsWithTwo) {
  install();
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/start/FAX.LOG", record("A", false, "12-22-2026"));
  // The damage is done to an installation that would give status 0, so the 2 comes from the case
  // itself. It has to come after the files are added, since some cases delete or replace one of
  // them.
  GetParam().spoil(fake);
  EXPECT_EQ(run(), 2);
  EXPECT_THAT(err.str(), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Unreadable, LogFailureTest,
    ::testing::Values(
        FailureCase{"NoSettings",
                    [](fake::FakePlatform& f) { f.files().deleteForTest("/start/MERIDOX.CFG"); },
                    "the settings in /start/MERIDOX.CFG cannot be read (error 53"},
        FailureCase{
            "TooFewSettings",
            [](fake::FakePlatform& f) { f.files().addFile("/start/MERIDOX.CFG", "A\r\nB\r\n"); },
            "cannot be read (error 62"},
        FailureCase{"ALogThatIsADirectory",
                    [](fake::FakePlatform& f) {
                      // The file goes first, so that the directory alone stands under the log's
                      // name.
                      f.files().deleteForTest("/start/FAX.LOG");
                      f.files().addDirectory("/start/FAX.LOG");
                    },
                    "the log /start/FAX.LOG cannot be read (error 75, it is a directory or "
                    "access is refused)\n"},
        FailureCase{
            "AWildcardLogSetting",
            [](fake::FakePlatform& f) { f.files().addFile("/start/MERIDOX.CFG", kWildcardLog); },
            "the log /start/FAX*.LOG cannot be read (error 64, the name is not a valid "
            "file name)\n"},
        FailureCase{"ALockedLog",
                    // the settings, the hold list, then the log
                    [](fake::FakePlatform& f) {
                      f.fail(fake::Op::kOpenForReading, 3, err::kPermissionDenied);
                    },
                    "the log /start/FAX.LOG cannot be read (error 70"}));

TEST_F(LogReportTest, AReadThatFailsHalfwayEndsWithTwo) {
  install();
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/start/FAX.LOG",
                       record("A", false, "12-22-2026") + record("B", false, "12-22-2026"));
  // Small chunks spread the log over many reads: at 16 bytes each, the two records of 160 bytes
  // take at least ten. The last four reads of a run therefore fall within the log and not within
  // the settings or the hold list.
  fake.files().setReadChunk(16);
  // This run must succeed, because its number of reads is the measure for the next one. With
  // ASSERT the test stops here if it does not.
  ASSERT_EQ(run(), 0);
  // The same reads again, the log's last few of them failing.
  int reads = fake.calls(fake::Op::kRead);
  // Calls are counted over both runs. If one run makes 15 reads, the second makes numbers 16 to
  // 30, and failing from 2 * 15 - 3 = 27 on hits its last four. There is no home log, so these are
  // reads of the start log.
  fake.fail(fake::Op::kRead, 2 * reads - 3, err::kDeviceIoError, true);
  EXPECT_EQ(run(), 2);
  EXPECT_THAT(err.str(), HasSubstr("reading the log /start/FAX.LOG failed (error 57"));
}

TEST_F(LogReportTest, WritesOneTableForASpreadsheet) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  // The two records of "B,C" on one day share a row although another day stands between them. Rows
  // go by date and then by sender, so "Q" with its quotes comes before A, as a quote sorts below
  // the letters. The junk line gets no row, but it still makes the status 1.
  fake.files().addFile("/var/FAX.LOG", record("B,C", true, "01-02-2027") +
                                           record("\"Q\"", false, "12-22-2026") +
                                           record("B,C", false, "01-02-2027") +
                                           record("A", true, "12-22-2026") + "junk\r\n");
  LogReportOptions options;
  options.csv = true;
  EXPECT_EQ(run(options), 1);
  EXPECT_EQ(out.str(),
            "date,sender,forwarded,held,set aside\n"
            "12-22-2026,\"\"\"Q\"\"\",0,1,0\n"
            "12-22-2026,A,1,0,0\n"
            "01-02-2027,\"B,C\",1,1,0\n");
}

// The hook sets aside in the inbound directory's FAILED what did not get
// through, each fax with its status text, which names it as its record does:
// a "forwarded" record of a fax in UNSENT/ or UNKNOWN/ counts as set aside,
// one of QUEUED/ reached the server and counts as forwarded.
TEST_F(LogReportTest, CountsAForwardThatWasSetAsideAsWhatItIs) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "a\r\nEOF\r\n");
  // A file in the folders of faxes set aside, with what its text says.
  struct Aside {
    const char* path;  // below /in/FAILED
    const char* fax;   // the name its status text gives; nullptr: no status text
  };
  const Aside asides[] = {
      {"UNSENT/0AAAAA1.RCV", "0AAAAA1.TIF"},     // forwarded, then refused
      {"UNSENT/0AAAAA1.TIF", nullptr},           // the fax itself is no status text
      {"UNKNOWN/0AAAAA2.RCV-1", "0AAAAA2.TIF"},  // a taken name got -1
      {"QUEUED/0AAAAA3.RCV", "0AAAAA3.TIF"},     // handed over, and logged after all
      {"QUEUED/0AAAAA4.RCV", "0AAAAA4.TIF"},     // handed over, no record
      {"UNSENT/0AAAAA5.RCV", "0AAAAA5.TIF"},     // held: its record is no forward
      {"UNSENT/BROKEN.RCV", ""},                 // empty: no name to look for
      {"0AAAAA6.RCV", "0AAAAA6.TIF"},            // in no folder of a fate
  };
  for (const Aside& aside : asides) {
    // Three kinds of content: an image for a file that is no status text, nothing at all for the
    // broken one, and otherwise a status text that names the fax. The report must match by that
    // name and not by the file's own, as 0AAAAA2.RCV-1 shows.
    fake.files().addFile(std::string("/in/FAILED/") + aside.path,
                         aside.fax == nullptr ? "fax image"
                         : *aside.fax == '\0' ? ""
                                              : test::statusFile(aside.fax, "X"));
  }
  const std::string day = "12-22-2026";
  // Faxes 1, 2, 3 and 6 are logged as forwarded and 5 as held. Fax 4 has no record, so it appears
  // in the folder's count but in none of the tables by day or sender.
  fake.files().addFile("/var/FAX.LOG", record("A", true, day, "0AAAAA1.TIF") +
                                           record("A", true, day, "0AAAAA2.TIF") +
                                           record("B", true, day, "0AAAAA3.TIF") +
                                           record("C", false, day, "0AAAAA5.TIF") +
                                           record("B", true, day, "0AAAAA6.TIF"));
  EXPECT_EQ(run(), 1);
  EXPECT_THAT(out.str(), HasSubstr("  5 lines: 5 records (4 forwarded, 1 held)"));
  // UNSENT holds three faxes, 1, 5 and the broken one, but only fax 1 has a forwarded record. With
  // fax 2 in UNKNOWN that makes the 2 records that move to the set aside column.
  EXPECT_THAT(out.str(), HasSubstr("\nFaxes set aside in /in/FAILED\n"
                                   "       faxes  logged as forwarded  folder\n"
                                   "           2                    1  QUEUED/ (handed over)\n"
                                   "           3                    1  UNSENT/ (not handed over)\n"
                                   "           1                    1  UNKNOWN/ (not known to be "
                                   "handed over)\n"
                                   "  2 \"forwarded\" records of faxes in UNSENT/ and UNKNOWN/ "
                                   "count below as set aside, not as forwarded\n"
                                   "  1 status text there cannot be read as a run reads one: its "
                                   "fax is counted, but not looked for in the log\n"));
  // Of the 4 forwarded records, faxes 1 and 2 move over, which leaves 3 and 6. Fax 6 stays because
  // its status text lies in FAILED itself, in none of the three folders.
  EXPECT_THAT(out.str(), HasSubstr("  date        forwarded      held set aside\n"
                                   "  12-22-2026          2         1         2\n"
                                   "  all days            2         1         2\n"));
  EXPECT_THAT(out.str(), HasSubstr("   forwarded      held set aside  sender\n"
                                   "           2         0         0  \"B\"\n"
                                   "           0         0         2  \"A\"\n"
                                   "           0         1         0  \"C\"\n"));
  // The hold list forwarded them all the same: a near miss is a near miss.
  EXPECT_THAT(out.str(), HasSubstr("\"A\": forwarded 2 times"));
  // The 4 faxes are the three in UNSENT and the one in UNKNOWN, whether or not they have a record.
  // Those in QUEUED were handed over and are left out.
  EXPECT_THAT(out.str(), HasSubstr("Result: 0 stretches not written by meridox, 1 near miss, 4 "
                                   "faxes in UNSENT/ and UNKNOWN/ to see to\n"));
  LogReportOptions csv;
  csv.csv = true;
  EXPECT_EQ(run(csv), 1);
  EXPECT_EQ(out.str(),
            "date,sender,forwarded,held,set aside\n"
            "12-22-2026,A,0,0,2\n"
            "12-22-2026,B,2,0,0\n"
            "12-22-2026,C,0,1,0\n");
  // Without the folders the log's word stands.
  listFolders = false;
  // The status is still 1, now because of the near miss between the sender A and the hold entry a.
  EXPECT_EQ(run(), 1);
  EXPECT_THAT(out.str(), Not(HasSubstr("set aside")));
  EXPECT_THAT(out.str(), HasSubstr("  all days            4         1\n"));
}

// Only faxes handed over: nothing to see to, and every record as the log has it.
TEST_F(LogReportTest, FaxesHandedOverAloneLeaveTheCountsAndTheStatus) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/in/FAILED/QUEUED/0AAAAA4.RCV", test::statusFile("0AAAAA4.TIF", "X"));
  fake.files().addFile("/var/FAX.LOG", record("B", true, "12-22-2026", "0AAAAA3.TIF"));
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("           1                    0  QUEUED/ (handed over)\n"));
  EXPECT_THAT(out.str(), Not(HasSubstr("count below as set aside")));
  EXPECT_THAT(out.str(), HasSubstr("  date        forwarded      held\n"));
  EXPECT_THAT(out.str(), HasSubstr("Result: the log holds only lines meridox writes\n"));
}

// A station ID is chosen by the remote machine: in a spreadsheet it stays
// text, and the bytes it had can be read back from the cell.
TEST(CsvField, KeepsEveryFieldTextThatASpreadsheetShows) {
  struct Case {
    std::string field;
    std::string cell;
  };
  // Control bytes and DEL become \xHH and a backslash is doubled, so a line break needs no quotes;
  // a comma or a quote does. A field that could be read as a formula gets a leading apostrophe. A
  // sign followed by just digits and spaces stays bare, but "+1-555-0100" would be worked out as a
  // sum and is guarded. The tab in "\t=1" is escaped first, so that cell starts with a backslash
  // and needs no guard.
  const Case cases[] = {
      {"555 010 0199", "555 010 0199"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\r\nb", "a\\x0D\\x0Ab"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"esc\x1b[31m", "esc\\x1B[31m"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"\xe9t\xe9", "\xe9t\xe9"},  // the code page's letters stay
      {"+1 555 0100", "+1 555 0100"},
      {"-5550100", "-5550100"},
      {"=1+2", "'=1+2"},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"+1-555-0100", "'+1-555-0100"},
      {"-2+3", "'-2+3"},
      {"+", "'+"},
      {"- ", "'- "},
      {"\t=1", "\\x09=1"},
      {"1=2", "1=2"},
      {"=123", "'=123"},  // an equals sign is no sign of a number
      {"=x", "'=x"},
      {"-1", "-1"},
      {"+ 1", "+ 1"},
      {"'=x", "''=x"},  // a leading apostrophe is doubled, guard or not
      {"'quoted", "''quoted"},
      {"'", "''"},
      {"''", "'''"},
      {"'+1 555", "''+1 555"},
      {"it's", "it's"},
      {"',x", "\"'',x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(csvField(c.field), c.cell) << c.field;
}

// Every cell tells its field's bytes back, so no two fields share a cell.
TEST(CsvField, IsOneToOne) {
  // The fields come in families that a careless rule would merge: "=x" beside "'=x", a real line
  // break beside the text of its escape, a NUL byte beside "\x00" written out. Each must appear
  // once, since a repeated field would look like two fields sharing a cell.
  const std::string fields[] = {"=x",
                                "'=x",
                                "''=x",
                                "=123",
                                "'=123",
                                "-1",
                                "'-1",
                                "+ 1",
                                "'+ 1",
                                "+1 555 0100",
                                "'",
                                "''",
                                "",
                                "\\x3D",
                                "=",
                                "'quoted",
                                "\\",
                                "\\\\",
                                "a\r\nb",
                                "a\\x0D\\x0Ab",
                                "a,b",
                                "'a,b",
                                "\"",
                                "'\"",
                                "@SUM(A1)",
                                "'@SUM",
                                "-2+3",
                                "'-2+3",
                                "\t=1",
                                "\\t=1",
                                std::string("\0", 1),
                                "\\x00",
                                "\x7f",
                                "\xe9t\xe9"};
  std::map<std::string, std::string> byCell;
  for (const std::string& field : fields) {
    const std::string cell = csvField(field);
    EXPECT_EQ(test::fieldOfCsvCell(cell), field) << cell;
    // A cell already in the map is not inserted again; the entry found then holds the earlier
    // field, so the message can name both.
    auto [at, fresh] = byCell.emplace(cell, field);
    EXPECT_TRUE(fresh) << "\"" << field << "\" and \"" << at->second << "\" are both " << cell;
  }
}

// A device or a FIFO may never end: such a log is named and not read, and
// with a relative setting each of the two is.
TEST_F(LogReportTest, NamesALogThatIsNoFileAndReadsNone) {
  install();
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/start/FAX.LOG", record("A", false, "12-22-2026"));
  fake.files().addFile("/home/FAX.LOG", record("B", true, "12-22-2026"));
  // The keys are full paths, as the check gets them. Ordinary files stand at both paths, so a
  // report that skipped the check would read them without trouble and end with a different status.
  notFiles = {{"/start/FAX.LOG", "a FIFO"}, {"/home/FAX.LOG", "a character device"}};
  EXPECT_EQ(run(), 2);
  EXPECT_THAT(err.str(), HasSubstr("meridox-check: the log /start/FAX.LOG is a FIFO, not a file: "
                                   "it is not read\n"));
  // The second message shows that the first log refused does not end the search for the other.
  EXPECT_THAT(err.str(), HasSubstr("meridox-check: the log /home/FAX.LOG is a character device, "
                                   "not a file: it is not read\n"));
  for (const std::string& what : fake.trace()) {
    EXPECT_EQ(what.find("openForReading FAX.LOG"), std::string::npos) << what;
  }
  EXPECT_THAT(out.str(), HasSubstr("Result: a log cannot be read\n"));
}

// The table of one sender, whole: its heading, its column titles and its row.
TEST_F(LogReportTest, ListsASingleSender) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  fake.files().addFile("/var/FAX.LOG",
                       record("ACME", true, "12-22-2026") + record("ACME", false, "12-23-2026"));
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(out.str(), HasSubstr("\nSenders with the most faxes (1 of 1)\n"
                                   "   forwarded      held  sender\n"
                                   "           1         1  \"ACME\"\n"
                                   "\nTrap messages\n"));
  LogReportOptions none;
  // With a top of none the heading still tells how many senders there are, but the column titles
  // go along with the rows.
  none.top = 0;
  EXPECT_EQ(run(none), 0);
  EXPECT_THAT(out.str(), HasSubstr("\nSenders with the most faxes (0 of 1)\n\nTrap messages\n"));
}

// Senders that a leading apostrophe tells apart stay apart in the table.
TEST_F(LogReportTest, WritesSendersThatDifferByALeadingApostropheApart) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  // Doubling a leading apostrophe keeps these apart: "=x" gets the guard and becomes '=x, and the
  // sender who really sent '=x becomes ''=x. Without it both would have the same cell. The rows
  // are in the senders' byte order, apostrophe before equals sign and 1 before x.
  fake.files().addFile("/var/FAX.LOG", record("=x", true, "12-22-2026") +
                                           record("'=x", false, "12-22-2026") +
                                           record("=123", true, "12-22-2026"));
  LogReportOptions options;
  options.csv = true;
  EXPECT_EQ(run(options), 0);
  EXPECT_EQ(out.str(),
            "date,sender,forwarded,held,set aside\n"
            "12-22-2026,''=x,0,1,0\n"
            "12-22-2026,'=123,1,0,0\n"
            "12-22-2026,'=x,1,0,0\n");
}

// However much of a log is not records, a thousand of its stretches are
// listed; the rest are counted, and the report says so.
TEST_F(LogReportTest, ListsAThousandStretchesOfALogAndCountsTheRest) {
  install();
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  std::string junk;
  // Three more than the limit. Each line is a stretch of its own even when the one before it is
  // foreign text too.
  for (int i = 0; i < 1003; ++i) junk += "junk\r\n";
  fake.files().addFile("/start/FAX.LOG", junk);
  fake.files().addFile("/home/FAX.LOG", record("A", true, "12-22-2026") + "\n\n");
  EXPECT_EQ(run(), 1);
  const std::string text = out.str();
  std::size_t listed = 0;
  // The line break in the search text ties the match to the start of a report line, so totals such
  // as "  1003 lines:" are not counted as entries.
  for (std::size_t at = text.find("\n  line "); at != std::string::npos;
       at = text.find("\n  line ", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 1002u);  // 1000 of the start directory's log, both of the home's
  EXPECT_THAT(text, HasSubstr("  line 1000: foreign text: \"junk\\r\\n\"\n"
                              "  and 3 more stretches that are not lines meridox writes, counted "
                              "but not listed: at most 1000 are listed for a log\n"
                              "  1003 lines: 0 records (0 forwarded, 0 held), 0 trap messages, "
                              "1003 stretches that are not lines meridox writes\n"));
  EXPECT_THAT(text, Not(HasSubstr("line 1001:")));
  EXPECT_THAT(text, HasSubstr("  line 2: an empty line: \"\\n\"\n"
                              "  line 3: an empty line: \"\\n\"\n"
                              "  3 lines: 1 record"));
  // The result counts everything, listed or not: 1003 in the start log and the two empty lines in
  // the home log. The limit holds for each log by itself, so the first log's excess does not hide
  // entries of the second.
  EXPECT_THAT(text, HasSubstr("Result: 1005 stretches not written by meridox, 0 near misses\n"));
}

TEST_F(LogReportTest, ListsAsManyTopSendersAsAskedFor) {
  install("/var/FAX.LOG");
  fake.files().addFile("/start/HOLD.LST", "EOF\r\n");
  // B has two faxes and comes first; A and C have one each, and A takes the place that is left.
  // The blank line expected after A's row shows that C is cut off, while "2 of 3" still counts it.
  fake.files().addFile("/var/FAX.LOG",
                       record("A", true, "12-22-2026") + record("B", true, "12-22-2026") +
                           record("B", false, "12-22-2026") + record("C", true, "12-22-2026"));
  LogReportOptions options;
  options.top = 2;
  EXPECT_EQ(run(options), 0);
  EXPECT_THAT(out.str(), HasSubstr("Senders with the most faxes (2 of 3)\n"
                                   "   forwarded      held  sender\n"
                                   "           1         1  \"B\"\n"
                                   "           1         0  \"A\"\n\n"));
}

// A command line with what parsing must give. Where usable is false the values after it are not
// compared and are just filled in.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  bool usable;
  std::size_t top;
  std::string country;
  bool csv;
  const char* dir;
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class LogCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(LogCommandTest, ReadsTheOptions) {
  const CommandCase& c = GetParam();
  std::ostringstream err;
  std::optional<LogCommand> command = parseLogCommand(c.args, err);
  // Both sides must agree before the options are looked at. A refusal ends below with the usage
  // text as its proof, since there is no command to compare.
  ASSERT_EQ(command.has_value(), c.usable) << err.str();
  if (!command) {
    EXPECT_THAT(err.str(), HasSubstr("Usage: meridox-check --log"));
    return;
  }
  EXPECT_EQ(command->options.top, c.top);
  EXPECT_EQ(command->options.countryCode, c.country);
  EXPECT_EQ(command->options.csv, c.csv);
  // A command line without a directory compares as the empty string, which is how the cases write
  // it.
  EXPECT_EQ(command->dir.value_or(""), c.dir);
}

// The numbers are tried at their edges: 0 and SIZE_MAX are taken, while -1 and SIZE_MAX with a
// further 0 are refused instead of wrapping round to some other count. The options may come before
// or after --log, the plus sign of a country code is dropped, and the top is 10 unless given. An
// option that does not belong to the log report is refused, not ignored.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogCommandTest,
    ::testing::Values(
        CommandCase{"AloneMeansTheCurrentDirectory", {"--log"}, true, 10, "", false, ""},
        CommandCase{"EveryOption",
                    {"--top", "3", "--log", "/srv/fax", "--country", "+44", "--csv"},
                    true,
                    3,
                    "44",
                    true,
                    "/srv/fax"},
        CommandCase{"ATopOfNone", {"--log", "--top", "0"}, true, 0, "", false, ""},
        CommandCase{"TheLargestTop",
                    {"--log", "--top", std::to_string(SIZE_MAX)},
                    true,
                    SIZE_MAX,
                    "",
                    false,
                    ""},
        CommandCase{"ATopThatIsNoNumber", {"--log", "--top", "-1"}, false, 0, "", false, ""},
        CommandCase{
            "ACountryCodeThatIsNoNumber", {"--log", "--country", "US"}, false, 0, "", false, ""},
        CommandCase{"AMissingValue", {"--log", "--top"}, false, 0, "", false, ""},
        CommandCase{"ATopTooLargeToHold",
                    {"--log", "--top", std::to_string(SIZE_MAX) + "0"},
                    false,
                    0,
                    "",
                    false,
                    ""},
        CommandCase{"TwoDirectories", {"--log", "a", "b"}, false, 0, "", false, ""},
        CommandCase{"ASetupOption", {"--log", "--status", "S"}, false, 0, "", false, ""}));

}  // namespace
}  // namespace meridox::check
