/*
 * Checks the hand-over of a received fax to the batch job: the job's one line, the file names
 * refused, the order of the steps and what stays on disk when one fails. sendLine,
 * checkFaxFileName and deleteStatusFile are also called directly; the rest goes through whole runs
 * of a fake installation, which return 3 after a forward, 2 after a hold, and 1 or 255 after an
 * error. The fake's files, its list of jobs and its trace of calls then show how far the run came.
 */
#include "forward/relay.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/installation_fixture.h"

namespace meridox {
namespace {

TEST(SendLine, PadsTheNameToTheNextFourteenColumnStop) {
  struct Case {
    std::string name;
    std::string target;
    std::string line;
  };
  const std::string longTarget(500, '9');
  // The command takes 12 columns. With an 11-byte name the line is at 23, so 5 spaces bring it to
  // 28; with no name 2 spaces bring it to 14. "AB" ends exactly on 14 and gets a full 14 spaces,
  // so there is a gap before the target in every case. The target itself is neither padded nor
  // cut, even at 500 bytes.
  for (const Case& c : {
           Case{"RCV0042.FAX", "5550123", "BGFAX /SEND RCV0042.FAX     5550123\r\n"},
           Case{"RCV0042.F", "5550123", "BGFAX /SEND RCV0042.F       5550123\r\n"},
           Case{"AB", "5550123", "BGFAX /SEND AB              5550123\r\n"},
           Case{"", "5550123", "BGFAX /SEND   5550123\r\n"},
           Case{"RCV0042.FAX", "", "BGFAX /SEND RCV0042.FAX     \r\n"},
           Case{"RCV0042.FAX", longTarget, "BGFAX /SEND RCV0042.FAX     " + longTarget + "\r\n"},
       }) {
    EXPECT_EQ(sendLine(c.name, c.target), c.line) << "name '" << c.name << "'";
  }
}

TEST(CheckFaxFileName, RefusesInterpreterSyntax) {
  // The empty name passes because it has no byte to refuse.
  for (std::string safe : {"", "RCV0042.FAX", "a-b_c 1.TIF", "\xe9t\xe9.fax"}) {
    EXPECT_NO_THROW(checkFaxFileName(safe)) << safe;
  }
  // Path separators are refused along with shell syntax, so a name cannot carry a directory.
  for (std::string unsafe : {"A&B.FAX", "A|B", "A;B", "A>B", "$(X)", "A`B", "A\tB", "A\rB", "A%B",
                             "A/B", "A\\B", "A\"B", "A'B", "A*B"}) {
    // The exception is caught by hand so that its number can be compared, and a name let through
    // is reported by its text.
    try {
      checkFaxFileName(unsafe);
      ADD_FAILURE() << "let through: " << unsafe;
    } catch (const RunError& failure) {
      EXPECT_EQ(failure.number(), 64);
    }
  }
}

// The edge of the refused bytes: DEL (0x7F) is the last byte refused, 0x80
// the first of the high half, which a name may hold.
TEST(CheckFaxFileName, RefusesUpToDelAndTakesTheHighHalf) {
  struct Case {
    unsigned char byte;
    bool safe;
  };
  // 0x7E is refused although it is printable, because it is not among the listed characters. The
  // high bytes pass only because the check reads them as unsigned; as signed chars they would be
  // negative and fail the comparison with 0x80.
  for (const Case& c : {Case{0x00, false}, Case{0x1F, false}, Case{0x20, true}, Case{0x7E, false},
                        Case{0x7F, false}, Case{0x80, true}, Case{0x81, true}, Case{0xFF, true}}) {
    // Appending a single char keeps even 0x00 inside the name, where a C string would end at it.
    const std::string name = std::string("RCV") + static_cast<char>(c.byte) + ".FAX";
    int number = 0;
    try {
      checkFaxFileName(name);
    } catch (const RunError& failure) {
      number = failure.number();
    }
    // Zero stands for a name that was let through, as no exception set the number.
    EXPECT_EQ(number, c.safe ? 0 : 64) << "byte " << static_cast<int>(c.byte);
  }
}

class RelayFaxTest : public InstallationTest {};

TEST_F(RelayFaxTest, AnOldLongerJobLeavesNoBytesBehind) {
  install();
  // The new job is 37 bytes long, so an old file that was not emptied would leave 463 bytes of X
  // after it.
  fake.files().addFile("/in/SEND.BAT", std::string(500, 'X'));
  EXPECT_EQ(run(), 3);
  ASSERT_EQ(fake.interpreter().jobs().size(), 1u);
  EXPECT_EQ(fake.interpreter().jobs()[0].content, "BGFAX /SEND RCV0042.FAX     5550123\r\n");
}

TEST_F(RelayFaxTest, AnUnsafeFileNameHandsNothingOver) {
  // The name is checked as relayFax's first step, before any directory is entered or job created,
  // so the status file is still there and the log has no record.
  faxFileName = "A&rm -rf .";
  install();
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(fake.interpreter().jobs().empty());
  EXPECT_EQ(fake.calls(fake::Op::kCreateForWriting), 0);
  EXPECT_TRUE(fake.files().hasFile(statusFilePath));
  EXPECT_EQ(fake.files().fileBytes(logFilePath), "");
}

// A whole run at the edge: a name with DEL hands nothing over, one with 0x80
// goes into the job as it is.
struct NameEdgeCase {
  const char* name;
  char byte;
  int status;
  friend void PrintTo(const NameEdgeCase& c, std::ostream* out) { *out << c.name; }
};

class NameEdgeTest : public InstallationTest, public ::testing::WithParamInterface<NameEdgeCase> {};

TEST_P(NameEdgeTest, RefusesDelAndHandsOver0x80) {
  const NameEdgeCase& c = GetParam();
  faxFileName = std::string("RCV") + c.byte + ".FAX";
  install();
  EXPECT_EQ(run(), c.status);
  if (c.status == 1) {
    EXPECT_TRUE(fake.interpreter().jobs().empty());
    EXPECT_EQ(fake.calls(fake::Op::kCreateForWriting), 0);
    EXPECT_TRUE(fake.files().hasFile(statusFilePath));
  } else {
    ASSERT_EQ(fake.interpreter().jobs().size(), 1u);
    // Built with sendLine on purpose: what counts here is that the byte 0x80 reaches the job
    // unchanged, while the spacing is pinned by the SendLine test.
    EXPECT_EQ(fake.interpreter().jobs()[0].content, sendLine(faxFileName, forwardTarget));
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, NameEdgeTest,
                         ::testing::Values(NameEdgeCase{"Del", '\x7f', 1},
                                           NameEdgeCase{"FirstOfTheHighHalf", '\x80', 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayFaxTest, WildcardStatusPathCannotBeOpenedAtIntake) {
  // deleteStatusFile accepts a pattern, but intake has to read one particular file, so the run
  // fails before it gets to the hand-over.
  statusFilePath = "/bgfax/STATUS.*";
  install();
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.calls(fake::Op::kOpenForReading), 1);  // the settings only
  EXPECT_TRUE(fake.interpreter().jobs().empty());
}

TEST(DeleteStatusFile, DeletesEveryVisibleMatchOfAWildcard) {
  fake::FakePlatform fake;
  // Two names match and are visible. The others must survive: one starts with a dot, one has a
  // different name, and one lies inside a directory whose own name matches.
  for (const char* path : {"/bgfax/STATUS.TXT", "/bgfax/STATUS.OLD", "/bgfax/.STATUS.X",
                           "/bgfax/OTHER.TXT", "/bgfax/STATUS.DIR/inner"}) {
    fake.files().addFile(path, "x");
  }
  RunConfig config;
  config.statusFilePath = "/bgfax/STATUS.*";
  RunContext run(fake.platform(), config);
  deleteStatusFile(run);
  EXPECT_FALSE(fake.files().hasFile("/bgfax/STATUS.TXT"));
  EXPECT_FALSE(fake.files().hasFile("/bgfax/STATUS.OLD"));
  EXPECT_TRUE(fake.files().hasFile("/bgfax/.STATUS.X"));
  EXPECT_TRUE(fake.files().hasFile("/bgfax/OTHER.TXT"));
  EXPECT_TRUE(fake.files().hasFile("/bgfax/STATUS.DIR/inner"));
}

// A name given exactly is no wildcard's match: its leading dot hides nothing.
TEST(DeleteStatusFile, DeletesADotNameGivenExactlyOnBothRoads) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "hold" : "forward");
    // The empty TestBody makes the fixture a concrete class, so each pass can build an
    // installation of its own within one test.
    struct Run : InstallationTest {
      void TestBody() override {}
    } road;
    road.statusFilePath = "/bgfax/.STATUS.TXT";
    if (held) road.holdList = "555 010 0199\r\nEOF\r\n";
    road.install();
    EXPECT_EQ(road.run(), held ? 2 : 3);
    EXPECT_FALSE(road.fake.files().hasFile("/bgfax/.STATUS.TXT"));
    EXPECT_FALSE(road.fake.files().hasFile("/in/SEND.BAT"));
    EXPECT_EQ(road.fake.files().fileBytes(road.logFilePath),
              held ? InstallationTest::kHoldRecord : InstallationTest::kForwardRecord);
  }
}

// The screen is cleared of what the job printed before either deletion can
// fail and show the trap's lines.
TEST_F(RelayFaxTest, ClearsTheScreenAfterTheJobAndBeforeTheTwoDeletions) {
  install();
  EXPECT_EQ(run(), 3);
  std::vector<std::string> relay;
  for (const std::string& what : fake.trace()) {
    // rfind with position 0 tests whether the entry starts with the given text, as these entries
    // also carry a file name.
    if (what.rfind("runBatchJob", 0) == 0 || what == "clearTextArea" ||
        what.rfind("deleteMatching", 0) == 0) {
      relay.push_back(what);
    }
  }
  // relayFax makes the middle clearTextArea; the first and last come from other parts of the run.
  // The status file is deleted before the job, both after the screen is cleared.
  EXPECT_EQ(relay, (std::vector<std::string>{"clearTextArea", "runBatchJob SEND.BAT",
                                             "clearTextArea", "deleteMatching /bgfax/STATUS.TXT",
                                             "deleteMatching SEND.BAT", "clearTextArea"}));
}

// Makes the nth call of op fail with the error number, then tells whether the job ran and whether
// the job file and the status file are still on disk.
struct JobFailure {
  const char* name;
  fake::Op op;
  int nth;
  int number;
  bool jobRan;
  bool jobLeft;
  bool statusLeft;
  friend void PrintTo(const JobFailure& c, std::ostream* out) { *out << c.name; }
};

class RelayFailureTest : public InstallationTest,
                         public ::testing::WithParamInterface<JobFailure> {};

// Whatever fails, what was done before stays done and nothing after it runs.
TEST_P(RelayFailureTest, StopsWhereItFails) {
  const JobFailure& c = GetParam();
  install();
  fake.fail(c.op, c.nth, c.number);
  // In this table errors 7 and 61 end the run with 255 and the others with 1.
  EXPECT_EQ(run(), c.number == 7 || c.number == 61 ? 255 : 1);
  EXPECT_EQ(fake.interpreter().jobs().size(), c.jobRan ? 1u : 0u);
  EXPECT_EQ(fake.files().hasFile("/in/SEND.BAT"), c.jobLeft);
  EXPECT_EQ(fake.files().hasFile(statusFilePath), c.statusLeft);
  // The record is written only after both deletions, so none of these failures leaves one.
  EXPECT_EQ(fake.files().fileBytes(logFilePath), "");
}

// The cases follow the order of the hand-over. DiskFullAtClose fails at the first write to disk,
// when SEND.BAT already exists but has not been run, so the job is left. JobGoneAfterRun fails the
// second deletion, which is the job's, so the status file is already gone.
INSTANTIATE_TEST_SUITE_P(
    Steps, RelayFailureTest,
    ::testing::Values(
        JobFailure{"InboundMissing", fake::Op::kChangeDirectory, 1, 76, false, false, true},
        JobFailure{"JobNotCreated", fake::Op::kCreateForWriting, 1, 75, false, false, true},
        JobFailure{"DiskFullAtClose", fake::Op::kWriteAt, 1, 61, false, true, true},
        JobFailure{"NoMemoryForTheJob", fake::Op::kRunBatchJob, 1, 7, false, true, true},
        JobFailure{"InterpreterMissing", fake::Op::kRunBatchJob, 1, 5, false, true, true},
        JobFailure{"StatusFileReadOnly", fake::Op::kDeleteMatching, 1, 75, true, true, true},
        JobFailure{"JobGoneAfterRun", fake::Op::kDeleteMatching, 2, 53, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayFaxTest, StatusFileRemovedByTheJobIs53AfterTheHandOver) {
  install();
  // The job itself removes the status file, so the deletion that follows finds no match. The run
  // stops there, before the job file's turn, and SEND.BAT stays.
  fake.interpreter().onJob(
      [this](fake::FakePlatform& f) { f.files().deleteForTest(statusFilePath); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.interpreter().jobs().size(), 1u);
  EXPECT_TRUE(fake.files().hasFile("/in/SEND.BAT"));
  EXPECT_NE(fake.terminal().consoleText().find("File Not Found ERROR.....Check configuration file"),
            std::string::npos);
}

TEST_F(RelayFaxTest, EmptyInboundDirIs5OnTheForwardRoadOnly) {
  // The run stops before the inbound directory is entered, so the one change of directory counted
  // below is not relayFax's.
  inboundDir = "";
  install();
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.calls(fake::Op::kChangeDirectory), 1);  // the trap's own, to the home directory
  EXPECT_EQ(fake.files().cwd(), "/home");
}

TEST_F(RelayFaxTest, SerialisesTheJobPerInboundDirectory) {
  install();
  EXPECT_EQ(run(), 3);
  std::vector<std::string> trace = fake.trace();
  // Gives the place of an event's first occurrence in the trace.
  auto at = [&](const std::string& what) {
    return std::find(trace.begin(), trace.end(), what) - trace.begin();
  };
  // The lock is taken before SEND.BAT is created and released after it is deleted. Otherwise
  // another run using the same directory could replace the job before it ran, or delete it.
  EXPECT_LT(at("lockCurrentDirectory"), at("createForWriting SEND.BAT"));
  EXPECT_LT(at("deleteMatching SEND.BAT"), at("unlockDirectory /in"));
}

}  // namespace
}  // namespace meridox
