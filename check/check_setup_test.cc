/*
 * Runs the setup check on small installations laid out in a test tree and compares the report's
 * findings, sections and exit status with what a run there would do. A test first changes the
 * fixture's fields, then calls install(), then spoils files, modes or environment variables, and
 * last calls check() or checkSetup(). That order matters because changes to the fields have to be
 * in place when the settings are written. The table-driven tests share that path and write "@" for
 * the tree's root, which placed() fills in just before the comparison. The last tests go through
 * checkMain() to cover arguments, colour and the promise that a check leaves the tree as it was.
 */
#include "check/check_setup.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <sstream>

#include "platform/platform.h"
#include "testing/child_run.h"
#include "testing/setup_fixture.h"
#include "testing/test_support.h"

namespace meridox::check {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// "@" stands for the root of the made-up installation.
std::string placed(std::string text, const std::string& root) {
  // The search resumes from the position left by the last replacement, so several marks in one
  // text are filled in from left to right: with the root "/tmp/t", "deletes @/in/SEND.BAT" becomes
  // "deletes /tmp/t/in/SEND.BAT".
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, root);
    // Stepping over the inserted root keeps an "@" inside the root itself from being found again,
    // which would make the loop endless.
    at += root.size();
  }
  return text;
}

// One hold list and one status file, with what the report must say of them. PrintTo gives
// GoogleTest the case's name to show on a failure in place of a dump of the struct's bytes.
struct FaxCase {
  const char* name;
  std::string holdList;
  std::string status;
  // Compared with the problems of the whole report, not of the fax's section alone. That is why a
  // case whose fax is held with exit 2 can still list kRunEnd here: the failure comes from the
  // other road.
  std::set<Topic> problems;
  // The exit status of the check, not of the run it describes: a fax that is forwarded with exit 3
  // gives 0 here. In these cases 1 goes with an empty entry in the hold list and 2 with a run that
  // ends in an error.
  int exitStatus;
  std::vector<std::string> told;  ///< what the fax's section says, in order
  friend void PrintTo(const FaxCase& c, std::ostream* os) { *os << c.name; }
};

class FaxDecisionTest : public SetupTest, public ::testing::WithParamInterface<FaxCase> {};

// The fax's section is compared as a whole and in order, so a finding that is added, dropped or
// moved fails the case. The problems and the exit status are then taken from the whole report,
// which also covers the road the fax does not take.
TEST_P(FaxDecisionTest, TellsWhatARunWouldDoWithTheFax) {
  const FaxCase& c = GetParam();
  // The field has to be set before install(), which lays out the installation from the fixture's
  // fields.
  holdList = c.holdList;
  install();
  Report report = check(c.status);
  // The section is looked up by the start of its title; the next line then checks the full title,
  // with the path at which check() placed the given status text.
  const Section& fax = sectionOf(report, "The fax told by ");
  EXPECT_EQ(fax.title, "The fax told by " + tree.path("sample/STATUS.TXT"));
  std::vector<std::string> told;
  for (const Finding& finding : fax.findings) told.push_back(finding.text);
  std::vector<std::string> expected;
  for (const auto& line : c.told) expected.push_back(placed(line, tree.root()));
  EXPECT_THAT(told, ElementsAreArray(expected));
  // The rendered report is added to the failure message, since two sets of topics alone do not
  // show which finding was unexpected.
  EXPECT_EQ(problems(report), c.problems) << renderReport(report, false);
  EXPECT_EQ(report.exitStatus(), c.exitStatus);
}

// The last screen of a road that ends with `status`.
std::string closingScreen(int status) {
  // Only roads that finish show the two banner lines; the cases that fail spell out their shorter
  // screen themselves. The status is the run's own: closingScreen(3) ends with "EXITING WITH
  // ERRORLEVEL 3", as a forwarded fax does.
  return "the screen ends with \"                            MERIDOX V6.00 BETA\", \"           "
         "      Written and kept up by the meridox developers\", \"EXITING WITH ERRORLEVEL " +
         std::to_string(status) + "\"";
}

const char* const kListed = "5551234\r\n555 010 0199\r\nEOF\r\n";

// The columns can be counted in the case with the ID "EOF": "RECEIVED 2 PAGES 14400 BPS ECM" and
// two blanks fill 32 columns, the name takes 33 to 43, two blanks follow and the ID starts at 46.
// A line that ends early gives short or empty fields, not an error. In the job the number starts
// at column 29 whether the name is "FAX1" with 12 blanks or "RCV0042.FAX" with 5. The case names
// become test names, so they must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(
    Faxes, FaxDecisionTest,
    ::testing::Values(
        FaxCase{"Forwarded",
                kListed,
                SetupTest::statusFile("RCV0042.FAX", "555 010 0198"),
                {},
                0,
                {"fax file name \"RCV0042.FAX\" (columns 33-43 of the third item)",
                 "station ID    \"555 010 0198\" (columns 46-57)",
                 "forwarded: no entry a run compares holds this station ID",
                 "SEND.BAT \"BGFAX /SEND RCV0042.FAX     5550123\\r\\n\"",
                 "record \"Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 "
                 "0198 was forwarded \\r\\n\" for @/home/MERIDOX.LOG, which a run creates",
                 "deletes @/sample/STATUS.TXT", "deletes @/in/SEND.BAT", closingScreen(3),
                 "a run ends with exit 3 (forwarded)"}},
        FaxCase{"Held",
                kListed,
                SetupTest::statusFile("RCV0042.FAX", "555 010 0199"),
                {},
                0,
                {"fax file name \"RCV0042.FAX\" (columns 33-43 of the third item)",
                 "station ID    \"555 010 0199\" (columns 46-57)",
                 "held: line 2 of the hold list holds this station ID",
                 "record \"Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 "
                 "0199 was not forwarded\\r\\n\" for @/home/MERIDOX.LOG, which a run creates",
                 "deletes @/sample/STATUS.TXT", closingScreen(2), "a run ends with exit 2 (held)"}},
        FaxCase{"ShortNameIsPaddedToTheNextStop",
                kListed,
                "A\r\nB\r\nRECEIVED 2 PAGES 14400 BPS ECM  FAX1",
                {},
                0,
                {"fax file name \"FAX1\" (columns 33-43 of the third item)",
                 "station ID    \"\" (columns 46-57)",
                 "forwarded: no entry a run compares holds this station ID",
                 "SEND.BAT \"BGFAX /SEND FAX1            5550123\\r\\n\"",
                 "record \"Fax file FAX1 received at 14:03:27 on 06-15-1996 from  was forwarded "
                 "\\r\\n\" for @/home/MERIDOX.LOG, which a run creates",
                 "deletes @/sample/STATUS.TXT", "deletes @/in/SEND.BAT", closingScreen(3),
                 "a run ends with exit 3 (forwarded)"}},
        FaxCase{
            "ListWithoutEndMarker",
            "5551234\r\n",
            SetupTest::statusFile("RCV0042.FAX", "555 010 0198"),
            {Topic::kNoEndMarker, Topic::kRunEnd},
            2,
            {"fax file name \"RCV0042.FAX\" (columns 33-43 of the third item)",
             "station ID    \"555 010 0198\" (columns 46-57)", "creates @/home/MERIDOX.LOG, empty",
             "the screen ends with \"EXITING WITH ERRORLEVEL 1\"",
             "a run ends in error 62 (Input past end of file) while screening the station ID: the "
             "hold list ends before its end marker \"EOF\". It returns to @/home and ends with "
             "exit 1."}},
        FaxCase{"ListWithoutEndMarkerStillHoldsAListedSender",
                "555 010 0199\r\n",
                SetupTest::statusFile("RCV0042.FAX", "555 010 0199"),
                {Topic::kNoEndMarker, Topic::kRunEnd},  // the other road fails
                2,
                {"fax file name \"RCV0042.FAX\" (columns 33-43 of the third item)",
                 "station ID    \"555 010 0199\" (columns 46-57)",
                 "held: line 1 of the hold list holds this station ID",
                 "record \"Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 "
                 "0199 was not forwarded\\r\\n\" for @/home/MERIDOX.LOG, which a run creates",
                 "deletes @/sample/STATUS.TXT", closingScreen(2), "a run ends with exit 2 (held)"}},
        FaxCase{
            "FileNameTheJobRefuses",
            kListed,
            SetupTest::statusFile("RCV&42.FAX", "555 010 0198"),
            {Topic::kRunEnd},
            2,
            {"fax file name \"RCV&42.FAX \" (columns 33-43 of the third item)",
             "station ID    \"555 010 0198\" (columns 46-57)",
             "forwarded: no entry a run compares holds this station ID",
             "creates @/home/MERIDOX.LOG, empty",
             "the screen ends with \"NO MATCH DETECTED\", \"EXITING WITH ERRORLEVEL 1\"",
             "a run ends in error 64 (Bad file name) while checking the fax file name: the fax "
             "file name \"RCV&42.FAX \" holds a byte the job refuses; only letters, digits, \". - "
             "_\", blanks and bytes from 0x80 pass. It returns to @/home and ends with exit 1."}},
        FaxCase{"StationIdEqualToTheEndMarker",
                kListed,
                "A\r\nB\r\nRECEIVED 2 PAGES 14400 BPS ECM  RCV0042.FAX  EOF",
                {},
                0,
                {"fax file name \"RCV0042.FAX\" (columns 33-43 of the third item)",
                 "station ID    \"EOF\" (columns 46-57)",
                 "forwarded: no entry a run compares holds this station ID (one equal to the end "
                 "marker is never held)",
                 "SEND.BAT \"BGFAX /SEND RCV0042.FAX     5550123\\r\\n\"",
                 "record \"Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from EOF was "
                 "forwarded \\r\\n\" for @/home/MERIDOX.LOG, which a run creates",
                 "deletes @/sample/STATUS.TXT", "deletes @/in/SEND.BAT", closingScreen(3),
                 "a run ends with exit 3 (forwarded)"}},
        FaxCase{"StatusFileWithoutAThirdItem",
                kListed,
                "BGFAX STATUS\r\nLINE 2\r\n",
                {Topic::kRunEnd},
                2,
                {"creates @/home/MERIDOX.LOG, empty",
                 "the screen ends with \"EXITING WITH ERRORLEVEL 1\"",
                 "a run ends in error 62 (Input past end of file) while reading the status file: "
                 "@/sample/STATUS.TXT ends before its third item. It returns to @/home and ends "
                 "with exit 1."}},
        FaxCase{
            "NoStationIdMeetsABlankLine",
            "5551234\r\n\r\nEOF\r\n",
            "A\r\nB\r\nRECEIVED 2 PAGES",
            {Topic::kEmptyEntry},
            1,
            {"fax file name \"\" (columns 33-43 of the third item)",
             "station ID    \"\" (columns 46-57)",
             "held: line 2 of the hold list holds this station ID",
             "record \"Fax file  received at 14:03:27 on 06-15-1996 from  was not "
             "forwarded\\r\\n\" for @/home/MERIDOX.LOG, which a run creates",
             "deletes @/sample/STATUS.TXT", closingScreen(2), "a run ends with exit 2 (held)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers a failure late on the forward road: the file is found when it is opened but not when it
// is deleted, because the run has changed directory in between. The report must list what was done
// up to that point and stop there.
TEST_F(SetupTest, AFaxOnARoadThatFailsTellsHowFarTheRunGets) {
  // A relative name is resolved against the directory the run is in at that moment: start/ when
  // the status file is read, in/ when it is deleted.
  statusFilePath = "STATUS.TXT";  // deleted from the inbound directory, where it is not
  install();
  tree.write("start/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  Report report = check();
  const Section& fax = sectionOf(report, "The fax told by " + tree.path("start/STATUS.TXT"));
  std::vector<Topic> topics;
  // Topics are enough here, since the wording of these findings is covered by the table above. No
  // kDeletion may appear among them, because the first deletion is the step that fails.
  for (const Finding& finding : fax.findings) topics.push_back(finding.topic);
  // The fax is handed over before the failure; the job stays, the status file too.
  EXPECT_THAT(topics, ElementsAreArray({Topic::kCutField, Topic::kCutField, Topic::kDecision,
                                        Topic::kJobLine, Topic::kLogRecord, Topic::kScreen,
                                        Topic::kRunEnd}));
  // The last finding has to name the inbound path, not the one in start/ that was read, and has to
  // say that the fax is already with BGFAX.
  EXPECT_EQ(fax.findings.back().text,
            "a run ends in error 53 (File not found) while deleting " + tree.path("in/STATUS.TXT") +
                ": " + tree.path("in/STATUS.TXT") +
                " does not exist (the fax has been handed to BGFAX by then). It shows \"File Not "
                "Found ERROR.....Check configuration file\". It returns to " +
                tree.path("home") + " and ends with exit 1.");
  EXPECT_EQ(report.exitStatus(), 2);
}

TEST_F(SetupTest, AFailureAtStartUpComesBeforeAnyDecision) {
  // With no value in the field, install() leaves home/HOLD.LST out, so a run stops when it opens
  // the list and has nothing to compare the station ID with.
  holdList.reset();
  install();
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  const Section& fax = sectionOf(report, "The fax told by ");
  // Asked of the whole report, not just of the fax's section, so a decision told under another
  // road would fail the test too.
  EXPECT_FALSE(report.has(Topic::kDecision));
  EXPECT_THAT(textOf(report, Topic::kRunEnd),
              HasSubstr("a run ends in error 53 (File not found) while opening " +
                        tree.path("home/HOLD.LST")));
  EXPECT_EQ(fax.findings.back().topic, Topic::kRunEnd);
}

// The host's files, but the first reading of the hold list runs out of memory
// after its first bytes, as the check's own reading does with an entry too
// long to hold; the run's reading, later, gets the whole list.
class FilesShortOfMemory : public FileSystem {
 public:
  // The path must be spelled exactly as the check opens it, since openForReading() compares the
  // two strings as they are. A different spelling would let the first reading through whole, and
  // the test would no longer show a shortage of memory.
  FilesShortOfMemory(std::string holdList) : holdList_(std::move(holdList)) {}
  void checkName(const std::string& path) override { host_->checkName(path); }
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override {
    std::unique_ptr<InputFile> file = host_->openForReading(path, sharing);
    // The order of the two conditions matters: the counter moves only when the path is the hold
    // list. The first opening sees 0 and goes on to the short file; the second sees 1 and gets the
    // host's file unchanged. Other files do not use up the one short reading.
    if (path != holdList_ || opened_++ > 0) return file;
    class Short : public InputFile {
     public:
      // Takes over the host's open file, so it is closed when the short reader is destroyed.
      explicit Short(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
      std::size_t read(char* buffer, std::size_t) override {
        // The first call delivers real bytes and the next one throws, so the memory runs out in
        // the middle of the list and not while it is being opened.
        if (given_) throw std::bad_alloc();
        given_ = true;
        // The size passed by the caller is ignored, so its buffer must have room for at least 9
        // bytes. Nine is the first entry with its line end, 7 + 2, which leaves the entry that
        // decides the fax unread.
        return file_->read(buffer, 9);  // "5551234\r\n"
      }

     private:
      std::unique_ptr<InputFile> file_;
      bool given_ = false;
    };
    // The local class can be returned because callers see only the InputFile interface.
    return std::make_unique<Short>(std::move(file));
  }
  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
    return host_->openForAppend(path);
  }
  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override {
    return host_->createForWriting(path);
  }
  void deleteMatching(const std::string& pattern) override { host_->deleteMatching(pattern); }
  void changeDirectory(const std::string& path) override { host_->changeDirectory(path); }
  std::unique_ptr<Lock> lockCurrentDirectory() override { return host_->lockCurrentDirectory(); }
  std::unique_ptr<DirectoryMark> markCurrentDirectory() override {
    return host_->markCurrentDirectory();
  }
  void returnTo(const DirectoryMark& mark) override { host_->returnTo(mark); }

 private:
  // The calls other than the first opening of the hold list go to the host's file system, so the
  // check meets the real tree in all other respects.
  std::unique_ptr<FileSystem> host_ = makeHostFileSystem();
  std::string holdList_;
  // Counts openings of the hold list over the life of the object, so an object serves for one
  // check only; a second check with the same object would read the whole list at once.
  int opened_ = 0;
};

// Where the check cannot hold the list as far as the run reads it, the run's
// end tells the decision.
TEST_F(SetupTest, AListTheCheckCannotHoldIsDecidedByTheRunsEnd) {
  install();
  for (const auto& [sender, decision] : std::vector<std::pair<std::string, std::string>>{
           {"555 010 0199", "held: an entry of the hold list holds this station ID\n"},
           {"555 010 0198", "forwarded: no entry a run compares holds this station ID\n"}}) {
    tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", sender));
    CheckOptions options;
    options.startDir = tree.path("start");
    // A fixed clock of 14:03:27 on 06-15-1996, the same moment the expected log records carry, so
    // that the result does not depend on when the test runs.
    options.now = {1996, 6, 15, 14, 3, 27, 10};
    // Made anew on each pass, because the count of openings must start from 0 for the list to fall
    // short again.
    FilesShortOfMemory files(holdListPath);
    Report report = checkSetup(options, files, HostProbe());
    // Makes sure the shortage really took place; without this the decision below could come from
    // an ordinary reading of the list.
    EXPECT_THAT(textOf(report, Topic::kEntryTooLong), HasSubstr("too long to be held in memory"));
    EXPECT_EQ(textOf(report, Topic::kDecision), decision) << sender;
  }
}

// What a run would read but the check leaves unread, and what only a write
// can show.
TEST_F(SetupTest, ADeviceIsToldNotRead) {
  // The status file is the device itself, so the test would hang, not fail, if the check tried to
  // read it to its end.
  install();
  CheckOptions options;
  options.startDir = tree.path("start");
  options.statusFile = "/dev/zero";  // a run would read it for ever
  Report report = checkSetup(options);
  EXPECT_THAT(textOf(report, Topic::kNotRead),
              HasSubstr("a run reads /dev/zero, which is a character device: the check does not "
                        "read it"));
  // A status file that cannot be looked into counts as an error, because nothing can be said about
  // the fax.
  EXPECT_EQ(report.exitStatus(), 2);
}

TEST_F(SetupTest, AFifoHoldListIsToldNotRead) {
  // The regular hold list must be left out, since mkfifo() fails when the name is already taken.
  holdList.reset();
  install();
  ASSERT_EQ(::mkfifo(tree.path("home/HOLD.LST").c_str(), 0600), 0);
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  // Both findings are needed: one says that the check cannot list the entries, the other that a
  // run would read the FIFO. Opening a FIFO for reading normally waits for a writer, so a check
  // that opened it would stand still here.
  EXPECT_THAT(textOf(report, Topic::kHoldListUnreadable), HasSubstr("is a FIFO"));
  EXPECT_THAT(textOf(report, Topic::kNotRead), HasSubstr("which is a FIFO"));
}

TEST_F(SetupTest, ALogThatIsADeviceIsNotCheckableWithoutWriting) {
  // Writing to /dev/full fails as if the disk were full, but that shows only on a write. The check
  // can therefore give no more than a warning, exit 1, where a proven failure gives 2.
  logFilePath = "/dev/full";
  install();
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  EXPECT_THAT(textOf(report, Topic::kNotCheckable),
              HasSubstr("/dev/full is a character device: what a run's write there does shows "
                        "only when it writes"));
  EXPECT_EQ(report.exitStatus(), 1);
}

// What COMSPEC names, and why the system would not start it; "@" stands for
// the tree's root.
struct InterpreterCase {
  const char* name;
  // May be empty when the tree already has what the case needs, as for a missing file or a
  // directory; the test looks before it calls it.
  std::function<void(SetupTest&)> lay;
  const char* comspec;
  // Only the reason in brackets. The test builds the sentence around it, so each case states just
  // what sets it apart.
  std::string why;
  friend void PrintTo(const InterpreterCase& c, std::ostream* os) { *os << c.name; }
};

class InterpreterTest : public SetupTest, public ::testing::WithParamInterface<InterpreterCase> {};

// Sets the mode after writing, and replaces it as a whole, so the umask in force when the file was
// created does not show in the result.
void program(SetupTest& t, const std::string& name, const std::string& text,
             std::filesystem::perms perms) {
  t.tree.write(name, text);
  std::filesystem::permissions(t.tree.path(name), perms);
}

// A bad interpreter has to be told twice in the same words: once as a warning about COMSPEC and
// once as the reason the run ends.
TEST_P(InterpreterTest, TellsWhyTheJobCannotStart) {
  const InterpreterCase& c = GetParam();
  install();
  // Calling an empty std::function throws std::bad_function_call, so the cases without a layout
  // step must be passed over.
  if (c.lay) c.lay(*this);
  std::string comspec = placed(c.comspec, tree.root());
  ::setenv("COMSPEC", comspec.c_str(), 1);
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  // Built once and used in both comparisons, which keeps the warning and the run's end from
  // drifting apart in wording.
  std::string warning = "COMSPEC names \"" + comspec + "\", which cannot be run from " +
                        tree.path("in") + " (" + placed(c.why, tree.root()) +
                        "): the job cannot start";
  EXPECT_EQ(textOf(report, Topic::kInterpreter), warning + "\n");
  // Two lines, one for each road: the forward road fails with error 5 when it starts the job,
  // while the hold road starts no job and still ends with exit 2.
  EXPECT_EQ(textOf(report, Topic::kRunEnd),
            "a run ends in error 5 (Illegal function call) while starting the command "
            "interpreter for SEND.BAT: " +
                warning + ". It returns to " + tree.path("home") +
                " and ends with exit 1.\na run ends with exit 2 (held)\n");
  // The job was written before the interpreter failed, and stays.
  EXPECT_FALSE(report.has(Topic::kJobLine));
  EXPECT_EQ(report.exitStatus(), 2);
}

// Only the owner's bits, 0700 and 0600. With no execute bit at all the system refuses to start the
// file even for root, so the case "NotExecutable" does not depend on who runs the tests.
constexpr auto kRunnable = std::filesystem::perms::owner_all;
constexpr auto kReadable = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Each case stops at a different obstacle: the file is absent, lacks permission, is a directory,
// has no "#!" line, or its "#!" line leads nowhere. From "#! /nonexistent/sh -e" the report must
// name "/nonexistent/sh", without the leading blank and without the argument, and a line with only
// blanks and a tab names nothing. In the last case COMMAND lies in start/, but "./COMMAND" is
// joined to the inbound directory and gives "@/in/./COMMAND".
INSTANTIATE_TEST_SUITE_P(
    Comspec, InterpreterTest,
    ::testing::Values(
        InterpreterCase{"Missing", {}, "@/bin/NONE", "@/bin/NONE does not exist"},
        InterpreterCase{"NotExecutable",
                        [](SetupTest& t) { program(t, "bin/TEXT", "#!/bin/sh\n", kReadable); },
                        "@/bin/TEXT",
                        "@/bin/TEXT may not be run (no execute permission, or a file system "
                        "mounted without it)"},
        InterpreterCase{"ADirectory", {}, "@/bin", "@/bin is a directory"},
        InterpreterCase{"WithoutAHashBangLine",
                        [](SetupTest& t) { program(t, "bin/PLAIN", "exit 0\n", kRunnable); },
                        "@/bin/PLAIN",
                        "@/bin/PLAIN is no program the system can start: no \"#!\" line, and not "
                        "a binary of a known format"},
        InterpreterCase{
            "WithAMissingInterpreter",
            [](SetupTest& t) { program(t, "bin/SCRIPT", "#! /nonexistent/sh -e\n", kRunnable); },
            "@/bin/SCRIPT",
            "its interpreter /nonexistent/sh cannot be started: /nonexistent/sh does "
            "not exist"},
        InterpreterCase{"AHashBangLineWithoutAnInterpreter",
                        [](SetupTest& t) { program(t, "bin/SCRIPT", "#!  \t\n", kRunnable); },
                        "@/bin/SCRIPT", "@/bin/SCRIPT has a \"#!\" line that names no interpreter"},
        // Taken from the inbound directory, where the job starts.
        InterpreterCase{"RelativeAndOnlyBesideTheSettings",
                        [](SetupTest& t) { program(t, "start/COMMAND", "#!/bin/sh\n", kRunnable); },
                        "./COMMAND", "@/in/./COMMAND does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

// The job's shell looks for BGFAX along PATH, "." being the inbound directory.
TEST_F(SetupTest, TellsAJobWithoutBgfaxWhenNoInterpreterIsNamed) {
  install();
  ::unsetenv("COMSPEC");
  // Copied into a string, because the pointer from getenv() may no longer hold once PATH is set
  // again.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH is changed only for the length of the check and put back before the result is returned,
  // so the helper functions between the calls run with the usual value.
  auto told = [&](const std::string& searched) {
    ::setenv("PATH", searched.c_str(), 1);
    Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
    ::setenv("PATH", path.c_str(), 1);
    return textOf(report, Topic::kInterpreter);
  };
  // The closing line end belongs to the text, since textOf() ends each finding with one; a report
  // without such a finding gives an empty string.
  std::string missing =
      "COMSPEC is not set, so the job runs under /bin/sh, and no BGFAX is found "
      "on PATH from " +
      tree.path("in") + ": the job's call of BGFAX fails\n";
  EXPECT_EQ(told(tree.path("bin")), missing);
  // An empty file is enough: the check looks for an executable of that name and does not start it.
  program(*this, "bin/BGFAX", "", kRunnable);
  EXPECT_EQ(told(tree.path("bin")), "");
  // A BGFAX beside the settings must not count. The job starts in the inbound directory, so "." on
  // PATH means in/, and the answer stays the same as with no BGFAX at all.
  program(*this, "start/BGFAX", "", kRunnable);
  EXPECT_EQ(told(".:/nonexistent"), missing);
  program(*this, "in/BGFAX", "", kRunnable);
  // An empty entry in PATH stands for the current directory, so "/nonexistent::" finds the BGFAX
  // just placed in in/ although no "." is written.
  EXPECT_EQ(told("/nonexistent::"), "");
}

// Who else may write where the job runs: with COMSPEC set the setup
// directory, the inbound directory and its FAILED/ each keep SEND.BAT safe
// or not; without it only the inbound directory, for the faxes, is noted.
struct WritersCase {
  const char* name;
  // Decides what is at stake. With an interpreter named, SEND.BAT is opened by name and a swapped
  // file would be run; without one, only the faxes in the inbound directory can be tampered with.
  bool comspec;
  // Must hold a function, even one that does nothing, since the test calls it without looking.
  std::function<void(SetupTest&)> spoil;
  // A "~" in these lines is replaced as well, by the name of the user running the tests. The lines
  // start with "warning: " or "note: ", so the severity is compared along with the text.
  std::vector<std::string> told;  ///< "@" the tree's root, "%" this user's group
  int exitStatus;
  bool needsRoot = false;  ///< to give a directory to another user
  friend void PrintTo(const WritersCase& c, std::ostream* os) { *os << c.name; }
};

class DirectoryWritersTest : public SetupTest, public ::testing::WithParamInterface<WritersCase> {};

// Takes the mode as an octal number, including the bit above the nine permission bits, as in
// 01757. The mode is set outright, so the umask does not take the write bits away again.
void modeOf(SetupTest& t, const std::string& name, unsigned mode) {
  std::filesystem::permissions(t.tree.path(name), static_cast<std::filesystem::perms>(mode));
}

// Compares the findings about other writers in the order in which the report gives them, and the
// exit status, which tells a warning (1) from a note (0).
TEST_P(DirectoryWritersTest, WarnsWhereAnotherUserCouldSwapWhatTheRunWrites) {
  const WritersCase& c = GetParam();
  // Changing a directory's owner needs root, so the case is skipped, not failed, for an ordinary
  // user.
  if (c.needsRoot && !test::runningAsRoot()) {
    GTEST_SKIP() << "needs root, to give a directory away";
  }
  // Some cases point PATH at "." in their spoil step, so the variable is taken in hand before that
  // step runs.
  test::SavedVariable path("PATH");
  install();
  // Runs after install(), because the directories whose modes it changes have to be there, and
  // laying out the files has to be done by then.
  c.spoil(*this);
  if (!c.comspec) ::unsetenv("COMSPEC");
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  std::vector<std::string> told;
  // Only findings on this topic are gathered, so others, such as the one on free disk space, do
  // not disturb the exact comparison.
  for (const Finding& finding : report.about(Topic::kOthersMayWrite)) {
    told.push_back((finding.severity == Severity::kWarning ? "warning: " : "note: ") +
                   finding.text);
  }
  std::vector<std::string> expected;
  for (const std::string& line : c.told) {
    std::string text = placed(line, tree.root());
    // Group and user names differ from one machine to the next, so the cases hold marks and the
    // names of the account running the tests are filled in here.
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
      text.replace(at, 1, test::ownGroupName());
    }
    for (std::size_t at = text.find('~'); at != std::string::npos; at = text.find('~', at)) {
      text.replace(at, 1, test::ownUserName());
    }
    expected.push_back(text);
  }
  EXPECT_THAT(told, ElementsAreArray(expected)) << renderReport(report, false);
  EXPECT_EQ(report.exitStatus(), c.exitStatus) << renderReport(report, false);
}

// The middle part shared by the warnings. The cases start with a std::string because two plain
// character pointers cannot be joined with "+".
const char* const kByName =
    "COMSPEC is set, so the job's interpreter opens SEND.BAT by its name, and only the "
    "directories keep it safe: ";

// The advice follows from the mode. In 0757 the last digit lets anyone write, which gives "chmod
// o-w"; in 0775 it is the group, which gives "chmod g-w"; 0777 has both and gives "chmod go-w".
// Each warning also says what could be swapped in that directory: the job in the inbound
// directory, set-aside files in FAILED/, the settings in the setup directory.
INSTANTIATE_TEST_SUITE_P(
    Directories, DirectoryWritersTest,
    ::testing::Values(
        WritersCase{"NoneOthersCanWrite", true, [](SetupTest&) {}, {}, 0},
        WritersCase{"AnInboundDirectoryAnyoneMayWrite",
                    true,
                    [](SetupTest& t) { modeOf(t, "in", 0757); },
                    {std::string("warning: the inbound directory @/in can be changed by another "
                                 "user: anyone may write to it (mode 0757). ") +
                     kByName +
                     "another user could put their own commands in SEND.BAT's place between its "
                     "write and its run; meridox-receive refuses it. Run: chmod o-w @/in"},
                    1},
        WritersCase{"ASetupDirectoryItsGroupMayWrite",
                    true,
                    [](SetupTest& t) { modeOf(t, "start", 0775); },
                    {std::string("warning: the setup directory @/start can be changed by another "
                                 "user: its group % may write to it (mode 0775). ") +
                     kByName +
                     "another user could change the settings, the hold list or the files the "
                     "hook makes there; meridox-receive refuses it. Run: chmod g-w @/start"},
                    1},
        WritersCase{"ASetAsideFolderOfAnotherUserThatAnyoneMayWrite",
                    true,
                    [](SetupTest& t) {
                      t.tree.makeDirectory("in/FAILED");
                      // The leading 1 is the sticky bit, which keeps users from removing each
                      // other's files in a directory. The warning is expected all the same, and
                      // the mode is told as 1757.
                      modeOf(t, "in/FAILED", 01757);
                      // Gives the folder a second fault, a foreign owner, so the report has to
                      // join both reasons with "and" and offer two commands, chown and chmod.
                      test::handOverToUnprivileged(t.tree.path("in/FAILED"));
                    },
                    {std::string("warning: the set-aside folder @/in/FAILED can be changed by "
                                 "another user: it is owned by nobody (this check runs as ~) and "
                                 "anyone may write to it (mode 1757). ") +
                     kByName +
                     "another user could replace or redirect what is set aside there; "
                     "meridox-receive refuses it. Run: chown ~ @/in/FAILED; chmod o-w "
                     "@/in/FAILED"},
                    1,
                    true},
        WritersCase{"ASetAsideFolderThatIsALink",
                    true,
                    [](SetupTest& t) {
                      // The link leads to a directory that exists and has no bad mode, so the
                      // warning can come only from FAILED being a link. The remedy is then to
                      // remove the link, not to change a mode.
                      std::filesystem::create_directory_symlink(t.tree.path("home"),
                                                                t.tree.path("in/FAILED"));
                    },
                    {std::string("warning: the set-aside folder @/in/FAILED is a symbolic link "
                                 "to \"@/home\", which the hook does not follow. ") +
                     kByName +
                     "another user could replace or redirect what is set aside there; "
                     "meridox-receive refuses it. Remove the link (rm @/in/FAILED): the hook "
                     "makes FAILED/ itself."},
                    1},
        WritersCase{"AllThreeAtOnce",
                    true,
                    [](SetupTest& t) {
                      // FAILED/ has to be created before its mode can be set. The expected order
                      // is inbound, set-aside, setup, which differs from the order in which the
                      // modes are changed here, so it shows the report's own order.
                      t.tree.makeDirectory("in/FAILED");
                      modeOf(t, "start", 0777);
                      modeOf(t, "in", 0777);
                      modeOf(t, "in/FAILED", 0777);
                    },
                    {std::string("warning: the inbound directory @/in can be changed by another "
                                 "user: its group % may write to it and anyone may write to it "
                                 "(mode 0777). ") +
                         kByName +
                         "another user could put their own commands in SEND.BAT's place between "
                         "its write and its run; meridox-receive refuses it. Run: chmod go-w @/in",
                     std::string("warning: the set-aside folder @/in/FAILED can be changed by "
                                 "another user: its group % may write to it and anyone may write "
                                 "to it (mode 0777). ") +
                         kByName +
                         "another user could replace or redirect what is set aside there; "
                         "meridox-receive refuses it. Run: chmod go-w @/in/FAILED",
                     std::string("warning: the setup directory @/start can be changed by another "
                                 "user: its group % may write to it and anyone may write to it "
                                 "(mode 0777). ") +
                         kByName +
                         "another user could change the settings, the hold list or the files the "
                         "hook makes there; meridox-receive refuses it. Run: chmod go-w @/start"},
                    1},
        // One directory is told once, for the job it holds.
        WritersCase{"TheSetupDirectoryIsTheInboundDirectory",
                    true,
                    [](SetupTest& t) {
                      // The path is changed after install() has written the settings, so the
                      // configuration must be written again on the next line; otherwise it would
                      // still name in/.
                      t.inboundDir = t.tree.path("start/");
                      t.tree.write("start/MERIDOX.CFG", t.configLines());
                      // One mode now affects both roles of the directory, yet a single warning is
                      // expected, worded for the inbound directory because the job is the greater
                      // stake.
                      modeOf(t, "start", 0757);
                    },
                    {std::string("warning: the inbound directory @/start can be changed by another "
                                 "user: anyone may write to it (mode 0757). ") +
                     kByName +
                     "another user could put their own commands in SEND.BAT's place between its "
                     "write and its run; meridox-receive refuses it. Run: chmod o-w @/start"},
                    1},
        // The inbound directory is looked at where a run enters it.
        WritersCase{"AnInboundDirectoryThroughALink",
                    true,
                    [](SetupTest& t) {
                      // The real directory gets the bad mode and the link only leads to it. The
                      // report must name @/spool/in, since that is where the mode has to be
                      // changed.
                      t.tree.makeDirectory("spool/in");
                      modeOf(t, "spool/in", 0757);
                      // The link needs the name, so the directory goes first; remove() deletes a
                      // directory only when it is empty, which in/ still is at this point.
                      std::filesystem::remove(t.tree.path("in"));
                      // The relative target is resolved from the place of the link, the tree's
                      // root, and not from the directory of the test process.
                      std::filesystem::create_directory_symlink("spool/in", t.tree.path("in"));
                    },
                    {std::string("warning: the inbound directory @/spool/in can be changed by "
                                 "another user: anyone may write to it (mode 0757). ") +
                     kByName +
                     "another user could put their own commands in SEND.BAT's place between its "
                     "write and its run; meridox-receive refuses it. Run: chmod o-w @/spool/in"},
                    1},
        // The job runs what was written: only the faxes are at stake, and
        // only where they lie.
        WritersCase{"AnInboundDirectoryAnyoneMayWriteWithoutComspec",
                    false,
                    [](SetupTest& t) {
                      // All three directories are open to others, but a single note about in/ is
                      // expected: without COMSPEC the state of start/ and FAILED/ does not matter.
                      modeOf(t, "in", 0777);
                      modeOf(t, "start", 0777);
                      t.tree.makeDirectory("in/FAILED");
                      modeOf(t, "in/FAILED", 0777);
                      // With COMSPEC unset the check also looks for BGFAX on PATH. Placing one in
                      // in/ and searching "." keeps a finding about a missing BGFAX from mixing
                      // with the exit status of 0.
                      t.tree.write("in/BGFAX", "#!/bin/sh\n");
                      modeOf(t, "in/BGFAX", 0755);
                      ::setenv("PATH", ".", 1);
                    },
                    {"note: the inbound directory @/in can be changed by another user: its group "
                     "% may write to it and anyone may write to it (mode 0777). They could "
                     "replace or remove a fax there before BGFAX sends it. Run: chmod go-w @/in"},
                    0},
        WritersCase{"ASetupDirectoryAndFolderOthersMayWriteWithoutComspec",
                    false,
                    [](SetupTest& t) {
                      // The counterpart of the case before: in/ keeps its mode, so nothing may be
                      // reported although the other two directories are open.
                      modeOf(t, "start", 0777);
                      t.tree.makeDirectory("in/FAILED");
                      modeOf(t, "in/FAILED", 0777);
                      t.tree.write("in/BGFAX", "#!/bin/sh\n");
                      modeOf(t, "in/BGFAX", 0755);
                      ::setenv("PATH", ".", 1);
                    },
                    {},
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// A write's room shows only when it is made, for the plainest setup too.
TEST_F(SetupTest, TellsWhatOnlyAWriteCanShow) {
  install();
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  EXPECT_EQ(textOf(report, Topic::kNotCheckable),
            "whether the disk, a quota and the file-size limit leave room for what a run writes "
            "to " +
                tree.path("in/SEND.BAT") + ", " + tree.path("home/MERIDOX.LOG") + "\n");
  EXPECT_EQ(report.exitStatus(), 0);
}

// No status file yet, as while setting up: each road is run for a fax made
// up as BGFAX writes one, and a road that fails is an error of the setup.
struct MadeUpCase {
  const char* name;
  // Runs before install(), unlike the step of the same name in WritersCase, so that the changed
  // directories get into the settings.
  std::function<void(SetupTest&)> spoil;
  int exitStatus;
  // Only the last finding of the road, the one that says how the run ends; what comes before it is
  // not compared.
  std::string forwardEnd;  ///< "@" stands for the tree's root
  std::string holdEnd;
  friend void PrintTo(const MadeUpCase& c, std::ostream* os) { *os << c.name; }
};

class MadeUpFaxTest : public SetupTest, public ::testing::WithParamInterface<MadeUpCase> {};

TEST_P(MadeUpFaxTest, EachRoadIsToldForAFaxBgfaxHasNotWrittenYet) {
  const MadeUpCase& c = GetParam();
  if (c.spoil) c.spoil(*this);
  install();
  Report report = check();
  EXPECT_THAT(textOf(report, Topic::kStatusFile),
              HasSubstr(statusFilePath + " is not there now; BGFAX writes it before it starts "
                                         "meridox. Each road is told for a made-up fax "
                                         "\"RCV0001.FAX\""));
  const Section& forward =
      sectionOf(report, "The forward road: a made-up fax from \"NOT LISTED\", which is not listed");
  // Stops the test here if the section is empty, because back() on an empty list is undefined.
  ASSERT_FALSE(forward.findings.empty());
  EXPECT_EQ(forward.findings.back().text, placed(c.forwardEnd, tree.root()));
  const Section& hold =
      sectionOf(report, "The hold road: a made-up fax from \"5551234\", line 1 of the hold list");
  ASSERT_FALSE(hold.findings.empty());
  EXPECT_EQ(hold.findings.back().text, placed(c.holdEnd, tree.root()));
  EXPECT_EQ(report.exitStatus(), c.exitStatus) << renderReport(report, false);
}

// The setups show which road needs which directory. Without an inbound directory only the forward
// road fails, since a held fax writes no job there. Without a home directory both fail, and worse:
// the error trap has nowhere to return to, so the run ends with exit 255 instead of 1. Only the
// forward road adds that the fax is already with BGFAX. One failing road is enough for exit status
// 2.
INSTANTIATE_TEST_SUITE_P(
    Roads, MadeUpFaxTest,
    ::testing::Values(
        MadeUpCase{"BothRoadsEndWell",
                   {},
                   0,
                   "a run ends with exit 3 (forwarded)",
                   "a run ends with exit 2 (held)"},
        MadeUpCase{"NoInboundDirectory", [](SetupTest& t) { t.inboundDir = t.tree.path("noin/"); },
                   2,
                   "a run ends in error 76 (Path not found) while entering @/noin: the directory "
                   "@/noin does not exist. It returns to @/home and ends with exit 1.",
                   "a run ends with exit 2 (held)"},
        MadeUpCase{"NoHomeDirectory",
                   [](SetupTest& t) {
                     t.homeDir = t.tree.path("nohome/");
                     // The log normally lies in the home directory. Moving it to in/ leaves
                     // entering the home directory as the step that fails, and not the opening of
                     // the log.
                     t.logFilePath = t.tree.path("in/MERIDOX.LOG");
                   },
                   2,
                   "a run ends in error 76 (Path not found) while entering @/nohome: the "
                   "directory @/nohome does not exist (the fax has been handed to BGFAX by "
                   "then). Its error trap cannot return to the home directory (the directory "
                   "@/nohome does not exist: error 76 (Path not found)), so it ends with the "
                   "fatal report and exit 255.",
                   "a run ends in error 76 (Path not found) while entering @/nohome: the "
                   "directory @/nohome does not exist. Its error trap cannot return to the home "
                   "directory (the directory @/nohome does not exist: error 76 (Path not "
                   "found)), so it ends with the fatal report and exit 255."}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the configured file exists it is the fax itself: its section and its deletion are told
// under its own path, and the remark that the file is not there yet disappears.
TEST_F(SetupTest, TheConfiguredStatusFileOnceThereIsTheFax) {
  install();
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0199"));
  Report waiting = check();
  sectionOf(waiting, "The fax told by " + statusFilePath);
  EXPECT_THAT(textOf(waiting, Topic::kDeletion), HasSubstr("deletes " + statusFilePath));
  EXPECT_FALSE(waiting.has(Topic::kStatusFile));
}

// A setting moved by a comma names some other file than BGFAX's: no fax is
// made up for it, and a run now fails at the status file, before anything
// the moved settings would lead to.
TEST_F(SetupTest, ACommaBeforeTheStatusFileSettingIsToldAsARunNow) {
  std::vector<std::string> lines = settings();
  // The comma splits this line into two items, so settings 1 and 2 both come from it and the later
  // ones move up by one. Setting 3, the status file, is then read from the second line, "nothing
  // here is used", which is the name the run tries to open in start/.
  lines[0] = "MERIDOX SETTINGS, FRONT OFFICE";
  lines[1] = "nothing here is used";
  // Gives the optional a value before the loop appends to it; the lines then go in with their line
  // ends, and install() uses this text for the configuration.
  config = "";
  for (const std::string& line : lines) *config += line + "\r\n";
  install();
  // The fax waits at its usual place, yet the moved setting no longer leads there, so the check
  // must not pick it up.
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  Report report = check();
  EXPECT_THAT(textOf(report, Topic::kStatusFile),
              HasSubstr("setting 3 (status file) is not taken from its own line"));
  EXPECT_THAT(textOf(report, Topic::kRunEnd),
              HasSubstr("a run ends in error 53 (File not found) while opening " +
                        tree.path("start/nothing here is used") + ": " +
                        tree.path("start/nothing here is used") + " does not exist"));
  EXPECT_EQ(report.exitStatus(), 2);
}

TEST_F(SetupTest, TheStatusFileGivenStandsInForTheConfiguredOneToItsDeletion) {
  install();
  // The two files hold senders with opposite outcomes: the configured one is listed and would be
  // held, the given one is not. The decision "forwarded" thus proves which file was read.
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0001.FAX", "555 010 0199"));
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  EXPECT_THAT(textOf(report, Topic::kDecision), HasSubstr("forwarded"));
  std::vector<std::string> deleted;
  for (const Finding& finding : sectionOf(report, "The fax told by ").findings) {
    // Deletions are picked out in order: the status file goes first, then the job. The path must
    // be the given file's, with no mention of the one in bgfax/.
    if (finding.topic == Topic::kDeletion) deleted.push_back(finding.text);
  }
  EXPECT_THAT(deleted, ElementsAreArray({"deletes " + tree.path("sample/STATUS.TXT"),
                                         "deletes " + tree.path("in/SEND.BAT")}));
}

// Each road the setup can take is run: the fax's, and the other one with the
// fax's file name and a station ID that takes it.
TEST_F(SetupTest, RunsTheRoadTheFaxDoesNotTakeToo) {
  // The quotes keep the comma inside the first entry, so the list has two entries before its end
  // marker, and only the second can equal a station ID from a status file.
  holdList = "\"555 010,0199\"\r\n555 010 0199\r\nEOF\r\n";
  install();
  Report forwarded = check(statusFile("RCV0042.FAX", "555 010 0198"));
  // A comma cannot stand in a station ID cut from the status file: the next entry is taken.
  const Section& hold =
      sectionOf(forwarded, "The hold road: a fax from \"555 010 0199\", line 2 of the hold list");
  ASSERT_FALSE(hold.findings.empty());
  // The other road begins directly with its first effect. The cut fields and the decision are not
  // told again, because its station ID is chosen and not read.
  EXPECT_EQ(hold.findings.front().text,
            "record \"Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 0199 "
            "was not forwarded\\r\\n\" for " +
                tree.path("home/MERIDOX.LOG") + ", which a run creates");
  EXPECT_EQ(hold.findings.back().text, "a run ends with exit 2 (held)");

  // The same setup from the other side: the fax is held, so the forward road is the one added,
  // with the fax's own file name and a sender that matches no entry.
  Report held = check(statusFile("RCV0042.FAX", "555 010 0199"));
  const Section& forward =
      sectionOf(held, "The forward road: a fax from \"NOT LISTED\", which is not listed");
  ASSERT_FALSE(forward.findings.empty());
  EXPECT_EQ(forward.findings.front().text,
            "SEND.BAT \"BGFAX /SEND RCV0042.FAX     5550123\\r\\n\"");
  EXPECT_EQ(forward.findings.back().text, "a run ends with exit 3 (forwarded)");
}

TEST_F(SetupTest, NoOtherRoadWhenNoStationIdCanTakeIt) {
  // A list with nothing but its end marker holds no entry, and an ID equal to the marker is not
  // held, so no sender exists for the hold road and its section must be left out.
  holdList = "EOF\r\n";
  install();
  Report report = check(statusFile("RCV0042.FAX", "555 010 0198"));
  for (const Section& section : report.sections()) {
    EXPECT_EQ(section.title.find("The hold road"), std::string::npos);
  }
}

class CommandLineTest : public SetupTest {
 protected:
  // Empties both streams first, so a test that calls it several times sees only the last output.
  // The tree's root is passed as the caller's directory, and the clock is fixed as in the other
  // tests.
  int run(const std::vector<std::string>& args, bool colour = false) {
    out.str("");
    err.str("");
    return checkMain(args, tree.root(), colour, {1996, 6, 15, 14, 3, 27, 10}, out, err);
  }
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(CommandLineTest, HelpShowsTheUsage) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("Usage: meridox-check [--status FILE] [--] [DIR]"));
}

TEST_F(CommandLineTest, RefusesWhatItCannotUse) {
  // An unknown option, an option without its value, two directories and a repeated option. Each
  // must be refused with the usage on the error stream.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--colour"}, {"--status"}, {"a", "b"}, {"--status", "x", "--status", "y"}}) {
    EXPECT_EQ(run(args), kUsageStatus);
    EXPECT_THAT(err.str(), HasSubstr("Usage:"));
  }
}

TEST_F(CommandLineTest, TakesRelativeNamesFromTheCallersDirectory) {
  install();
  tree.write("sample/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  // Both names are relative and exist only below the tree's root, so the exit status of 0 shows
  // that they were resolved against the directory passed in and not against that of the test
  // process.
  EXPECT_EQ(run({"--status", "sample/STATUS.TXT", "start"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("how meridox reads the setup in " + tree.path("start") + "\n"));
  EXPECT_THAT(out.str(), HasSubstr("The fax told by " + tree.path("sample/STATUS.TXT")));
  EXPECT_THAT(out.str(), HasSubstr("No problem found."));
}

TEST_F(CommandLineTest, ColoursWarningsOnlyWhenAsked) {
  inboundDir = tree.path("in/x");  // trims to the inbound directory: a warning only
  install();
  EXPECT_EQ(run({"start"}, true), 1);
  // The escape sequence selects yellow and stands after the indent, so the two leading blanks are
  // the same with and without colour.
  EXPECT_THAT(out.str(), HasSubstr("  \x1b[33mwarning: setting 8 (inbound directory)"));
  EXPECT_EQ(run({"start"}, false), 1);
  // Looks for the escape byte anywhere in the output, which also catches a stray reset sequence
  // after the text.
  EXPECT_THAT(out.str(), Not(HasSubstr("\x1b")));
  EXPECT_THAT(out.str(), HasSubstr("  warning: setting 8 (inbound directory)"));
}

TEST_F(CommandLineTest, ChangesNoFileAndNoDirectory) {
  // Everything a run would touch is there to be touched: a waiting status
  // file, a job left over, a relative log a run would create, an old log.
  logFilePath = "LOCAL.LOG";
  install();
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  tree.write("held/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0199"));
  tree.write("in/SEND.BAT", "echo old job\r\n");
  tree.write("home/LOCAL.LOG", "Fax file OLD\r\n\x1a");
  // Read-only, so that an attempt to make the job writable or to replace it would show as a change
  // as well.
  std::filesystem::permissions(tree.path("in/SEND.BAT"), std::filesystem::perms::owner_read);
  std::string callerDir = std::filesystem::current_path().string();
  // Taken after the last file and mode have been set; anything laid out later would itself look
  // like a change made by the check.
  auto before = tree.snapshot();
  // Guards the comparison at the end: two empty snapshots would be equal and prove nothing.
  ASSERT_GT(before.size(), 10u);

  // The argument lists lead through the waiting fax, a fax to forward, one to hold, a status file
  // that is missing, another directory as the setup, and no arguments at all.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"start"},
                                             {"--status", "bgfax/STATUS.TXT", "start"},
                                             {"--status", "held/STATUS.TXT", "start"},
                                             {"--status", "missing", "start"},
                                             {"home"},
                                             {}}) {
    // The exit status is left aside, since some of these calls cannot succeed; what counts is that
    // failing ones leave no trace either.
    run(args);
  }
  EXPECT_EQ(tree.snapshot(), before);
  // A run changes directory several times, so the check has to leave the process where it was even
  // after following the roads to their ends.
  EXPECT_EQ(std::filesystem::current_path().string(), callerDir);
}

}  // namespace
}  // namespace meridox::check
