/*
 * Runs sendFax against a fake platform and a fake fax host, and sendRequestOf on plain word lists.
 * The fixture lays one fax and a server setting; a test then scripts the server's program through
 * host.programs, calls sendFax and looks at the status, the last log line, the recorded calls and
 * where the fax ended up. Many tests loop over a table of cases on one fixture, so files, logs and
 * calls outlive a case, and each loop must lay out again or clear whatever its checks depend on.
 */
#include "send/send_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "faxserver/fax_server.h"
#include "faxserver/page_bundle.h"
#include "testing/fake_fax_host.h"

namespace meridox {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kSetting = "/etc/meridox/fax-server";

// BGFAX started by SEND.BAT in the inbound directory, with one fax there.
class SendCommandTest : public ::testing::Test {
 public:
  // With /fax/in as the current directory, tests pass the fax by its bare name, as a job line
  // does, and check it by its full path.
  SendCommandTest() {
    files.files().addDirectory("/fax/in");
    files.files().setCwd("/fax/in");
    files.files().addFile("/fax/in/0SPQ3ZK.TIF", "II*\0a TIFF");
    files.files().addFile(kSetting, "hylafax\n");
  }
  // The server's queueing program ends with `status`, saying `said`.
  void serverEnds(int status, std::string said = "") {
    // The closure replaces any program set before and keeps its own copies of `status` and `said`.
    // It must read the fax bytes during the call, because sendFax removes or renames the files
    // afterwards. Starting at 1 skips the program name; options and the destination name no file,
    // so `handed` gets just the fax or its pages, in argument order.
    host.programs = [this, status, said](const ProgramStart& start) {
      started.push_back(start.argv);
      for (std::size_t i = 1; i < start.argv.size(); ++i) {
        if (files.files().hasFile(start.argv[i]))
          handed.push_back(files.files().fileBytes(start.argv[i]));
      }
      EXPECT_TRUE(start.passOutputOn);
      EXPECT_EQ(start.timeLimit, kHandOverLimit) << "a program that never returns is stopped";
      EXPECT_EQ(start.sharedLock, nullptr) << "the setup's turn is not the server's";
      return ProgramEnd{true, status, 0, said};
    };
  }
  std::string logged() const { return host.logged.empty() ? "" : host.logged.back(); }

  // Must stay declared before `host`, which is built from it: members are constructed in the order
  // of their declaration.
  fake::FakePlatform files;
  fake::FakeFaxHost host{files};
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> handed;
};

TEST_F(SendCommandTest, HandsAHylafaxTiffToSendfaxAsItIsAndTakesItAwayOnceTheServerHasIt) {
  bool markedWhileHanded = false;
  serverEnds(0);
  // Copied before host.programs is replaced, so that the wrapper can look at the directory during
  // the run and still leave the recording and the exit status to the closure from serverEnds.
  const auto server = host.programs;
  host.programs = [&](const ProgramStart& start) {
    markedWhileHanded = files.files().hasFile("/fax/in/SENDING-0SPQ3ZK.TIF") &&
                        !files.files().hasFile("/fax/in/0SPQ3ZK.TIF");
    return server(start);
  };
  EXPECT_EQ(sendFax({"0SPQ3ZK.TIF", "5550123"}, host, kSetting), 0);
  EXPECT_THAT(started, ElementsAre(std::vector<std::string>{"sendfax", "-n", "-d", "5550123",
                                                            "SENDING-0SPQ3ZK.TIF"}));
  // The fixture's literal ends at its \0 once it is taken as a C string, so the fax is these three
  // bytes.
  EXPECT_THAT(handed, ElementsAre("II*"));
  EXPECT_TRUE(markedWhileHanded) << "while the server's program may have it, the name says so";
  EXPECT_FALSE(files.files().hasFile("/fax/in/0SPQ3ZK.TIF"));
  EXPECT_FALSE(files.files().hasFile("/fax/in/SENDING-0SPQ3ZK.TIF"))
      << "its going is the sign that the server has it";
  EXPECT_EQ(logged(),
            "log BGFAX: 0SPQ3ZK.TIF for \"5550123\" handed to hylafax; removed from the inbound "
            "directory");
}

TEST_F(SendCommandTest, HandsEachMgettyPageToFaxspoolAsAFileOfItsOwn) {
  struct Case {
    std::vector<FaxPage> pages;
    std::vector<std::string> argv;
  };
  // "-n" appears just when no page is fine: the single normal page gets it, while the pair of
  // normal and fine goes without, although the file names still tell the two apart. Page numbers
  // start at 001 in each fax. The scratch number rises from 1 to 3 because the three cases share
  // one host, so reordering or adding cases changes the expected paths.
  const Case cases[] = {
      {{{"one", true}, {"two", true}},
       {"faxspool", "5550123", "/scratch/1/page001-fine.g3", "/scratch/1/page002-fine.g3"}},
      {{{"one", false}}, {"faxspool", "-n", "5550123", "/scratch/2/page001-normal.g3"}},
      {{{"one", false}, {std::string(200000, 'x'), true}},
       {"faxspool", "5550123", "/scratch/3/page001-normal.g3", "/scratch/3/page002-fine.g3"}},
  };
  files.files().addFile(kSetting, "mgetty\n");
  for (const Case& c : cases) {
    started.clear();
    handed.clear();
    files.files().addFile("/fax/in/0SPQ3ZK.TAR", bundlePages(c.pages));
    serverEnds(0);
    EXPECT_EQ(sendFax({"0SPQ3ZK.TAR", "5550123"}, host, kSetting), 0);
    EXPECT_THAT(started, ElementsAre(c.argv));
    std::vector<std::string> bytes;
    for (const FaxPage& page : c.pages) bytes.push_back(page.bytes);
    // Compares whole contents in page order, so a page cut at a wrong offset or size shows up,
    // also for the page of 200000 bytes that follows a short one.
    EXPECT_EQ(handed, bytes);
    EXPECT_FALSE(files.files().hasFile(c.argv.back())) << "the scratch pages are gone";
    EXPECT_FALSE(files.files().hasFile("/fax/in/0SPQ3ZK.TAR"));
    EXPECT_FALSE(files.files().hasFile("/fax/in/SENDING-0SPQ3ZK.TAR"));
  }
}

TEST_F(SendCommandTest, SetsAsideEveryFaxItDoesNotHandOverAsSo) {
  struct Case {
    const char* what;
    const char* setting;
    SendRequest request;
    // Runs after the default server that exits with 0 is in place, so it can override that;
    // nullptr keeps the default, which these cases must never get as far as starting.
    std::function<void(SendCommandTest&)> serverPart;
    const char* told;
    bool ran;
  };
  // The cases follow the order in which sendFax can refuse only loosely: the setting is read
  // first, then the destination is checked, then the bundle is listed, then a held signal is
  // looked for, and last the program runs. A case must therefore be valid in all the earlier steps
  // to reach its own message. The first one also shows that the trailing newlines of the output
  // are trimmed before its last line is quoted.
  const Case cases[] = {
      {"the server refuses",
       "hylafax\n",
       {"0SPQ3ZK.TIF", "5550123"},
       [](SendCommandTest& t) { t.serverEnds(1, "sendfax: Unable to connect\n\n"); },
       "sendfax ended with exit status 1: \"sendfax: Unable to connect\"",
       true},
      {"no send program",
       "hylafax\n",
       {"0SPQ3ZK.TIF", "5550123"},
       [](SendCommandTest& t) { t.host.programs = nullptr; },
       "sendfax cannot be started: no such file or directory",
       true},
      {"no server named",
       "# none yet\n",
       {"0SPQ3ZK.TIF", "5550123"},
       nullptr,
       "the fax server setting /etc/meridox/fax-server: it names no server",
       false},
      {"no destination",
       "hylafax\n",
       {"0SPQ3ZK.TIF", ""},
       nullptr,
       "SEND.BAT names no destination",
       false},
      {"an option for a destination",
       "hylafax\n",
       {"0SPQ3ZK.TIF", "-h /etc/shadow"},
       nullptr,
       "a destination cannot begin with '-'",
       false},
      {"no bundle for mgetty",
       "mgetty\n",
       {"0SPQ3ZK.TIF", "5550123"},
       nullptr,
       "0SPQ3ZK.TIF is no bundle of fax pages: the bundle ends inside a header",
       false},
      {"a termination before the hand-over",
       "hylafax\n",
       {"0SPQ3ZK.TIF", "5550123"},
       [](SendCommandTest& t) { t.host.signalled = 15; },
       "stopped by signal 15 before the hand-over",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before moved the fax away, so it is laid afresh.
    files.files().addFile("/fax/in/0SPQ3ZK.TIF", "II*\0a TIFF");
    files.files().addFile(kSetting, c.setting);
    host.programs = nullptr;
    host.signalled = 0;
    started.clear();
    serverEnds(0);
    if (c.serverPart) c.serverPart(*this);
    // Without this, a case that logged nothing would be judged by the line of the one before, and
    // a "run " call from an earlier case would count for this one.
    host.logged.clear();
    host.calls.clear();
    EXPECT_EQ(sendFax(c.request, host, kSetting), 1);
    EXPECT_FALSE(files.files().hasFile("/fax/in/0SPQ3ZK.TIF"));
    EXPECT_FALSE(files.files().hasFile("/fax/in/SENDING-0SPQ3ZK.TIF"));
    EXPECT_TRUE(files.files().hasFile("/fax/in/FAILED/UNSENT/0SPQ3ZK.TIF"));
    EXPECT_THAT(logged(), HasSubstr(std::string("error BGFAX: 0SPQ3ZK.TIF for \"") +
                                    c.request.destination + "\" not handed over: " + c.told));
    EXPECT_THAT(logged(), HasSubstr("; the fax is moved to FAILED/UNSENT/0SPQ3ZK.TIF"));
    // Looks for the attempt, not for its success: a program that cannot be started has its "run "
    // call recorded as well, hence `ran` is true for that case.
    EXPECT_EQ(std::any_of(host.calls.begin(), host.calls.end(),
                          [](const std::string& call) { return call.rfind("run ", 0) == 0; }),
              c.ran);
    // A fax left here would let the next case find it in FAILED/UNSENT/ without having moved its
    // own.
    files.files().deleteForTest("/fax/in/FAILED/UNSENT/0SPQ3ZK.TIF");
  }
}

TEST_F(SendCommandTest, AProgramStoppedAtItsBoundOrEndedBySignalMayHaveQueuedTheFax) {
  struct Case {
    const char* setting;
    bool timedOut;
    int signal;
    const char* why;
  };
  // The first two cases carry a signal as well as timedOut, and the expected text names the time
  // limit: handOver tests timedOut before the signal. The 120 s in the text come from
  // kHandOverLimit and change with it.
  const Case cases[] = {
      {"hylafax\n", true, 15, "sendfax did not end within 120 s and was stopped"},
      {"mgetty\n", true, 9, "faxspool did not end within 120 s and was stopped"},
      {"hylafax\n", false, 9, "sendfax was ended by signal 9"},
      {"mgetty\n", false, 15, "faxspool was ended by signal 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string fax = c.setting[0] == 'h' ? "0SPQ3ZK.TIF" : "0SPQ3ZK.TAR";
    files.files().addFile(kSetting, c.setting);
    // The mgetty path needs a real bundle to get as far as running faxspool; the hylafax path
    // passes the file on without parsing it, so the same bytes serve both.
    files.files().addFile("/fax/in/" + fax, bundlePages({{"page", true}}));
    host.programs = [&c](const ProgramStart&) {
      ProgramEnd end{true, -1, c.signal, "queued, perhaps"};
      end.timedOut = c.timedOut;
      return end;
    };
    EXPECT_EQ(sendFax({fax, "5550123"}, host, kSetting), kNotKnownStatus);
    // Compared in full, which also shows that the program's output, "queued, perhaps", is not
    // quoted when the outcome is unknown.
    EXPECT_EQ(logged(), "error BGFAX: " + fax +
                            " for \"5550123\" not known to be handed over: " + c.why +
                            "; the server may have queued it, so look at its queue before "
                            "sending it again; the fax is moved to FAILED/UNKNOWN/" +
                            fax);
    EXPECT_TRUE(files.files().hasFile("/fax/in/FAILED/UNKNOWN/" + fax));
    EXPECT_FALSE(files.files().hasFile("/fax/in/SENDING-" + fax));
    // handOver's Scrap removes the scratch directory on every way out, including this one. Any
    // file still listed fails and is named.
    for (const std::string& page : files.files().filesUnder("/scratch")) {
      EXPECT_FALSE(files.files().hasFile(page)) << "no scratch page stays: " << page;
    }
    files.files().deleteForTest("/fax/in/FAILED/UNKNOWN/" + fax);
  }
}

TEST_F(SendCommandTest, AFaxThatCannotBeSetAsideKeepsANameThatTellsWhatIsKnown) {
  // FAILED cannot be made: a file has its name.
  files.files().addFile("/fax/in/FAILED", "in the way");
  struct Case {
    const char* what;
    ProgramEnd end;
    int status;
    const char* leftAs;
  };
  ProgramEnd cutOff{true, -1, 9, ""};
  // A refused fax has already been renamed to SENDING-, and leftAfter renames it back, since the
  // server is known not to have it. After a cut-off program that is not known, so notKnown leaves
  // the SENDING- name as the warning.
  const Case cases[] = {
      {"refused: back under its own name", {true, 1, 0, "refused"}, 1, "0SPQ3ZK.TIF"},
      {"cut off: as one being handed over", cutOff, kNotKnownStatus, "SENDING-0SPQ3ZK.TIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // moveNew does not replace an existing file, so a leftover of this name would make handOver
    // refuse before the program runs.
    files.files().deleteForTest("/fax/in/SENDING-0SPQ3ZK.TIF");
    files.files().addFile("/fax/in/0SPQ3ZK.TIF", "II*\0a TIFF");
    host.programs = [&c](const ProgramStart&) { return c.end; };
    EXPECT_EQ(sendFax({"0SPQ3ZK.TIF", "5550123"}, host, kSetting), c.status);
    EXPECT_TRUE(files.files().hasFile("/fax/in/" + std::string(c.leftAs)));
    EXPECT_THAT(logged(), HasSubstr("; the fax is left as " + std::string(c.leftAs) +
                                    ", as it cannot be moved: cannot make the directory FAILED"));
  }
}

TEST_F(SendCommandTest, AFaxOfAnotherUserIsNeitherHandedOverNorMoved) {
  // The rename to the SENDING- name throws in handOver, and run turns that into a refusal. Setting
  // the fax aside then fails for the same reason, and as the fax never left its own name, there is
  // nothing to rename back.
  host.owners["/fax/in/0SPQ3ZK.TIF"] = 2000;
  serverEnds(0);
  EXPECT_EQ(sendFax({"0SPQ3ZK.TIF", "5550123"}, host, kSetting), 1);
  EXPECT_TRUE(started.empty()) << "a fax it cannot mark as being handed over is not handed over";
  EXPECT_THAT(logged(), HasSubstr("not handed over: 0SPQ3ZK.TIF is not ours: operation not "
                                  "permitted; the fax is left as 0SPQ3ZK.TIF, as it cannot be "
                                  "moved: 0SPQ3ZK.TIF is not ours"));
  EXPECT_TRUE(files.files().hasFile("/fax/in/0SPQ3ZK.TIF"));
}

TEST_F(SendCommandTest, AFaxItsHookIsSettingAsideIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(SendCommandTest&)> lay;
    const char* told;
  };
  const Case cases[] = {
      {"the hook holds it", [](SendCommandTest& t) { t.host.faxLocked = true; },
       "error BGFAX: 0SPQ3ZK.TIF for \"5550123\" not handed over: its hook holds it, to set it "
       "aside"},
      {"the hook moved it",
       [](SendCommandTest& t) {
         // Acts at the moment the lock is asked for, when sendFax already has the fax open. The
         // name then leads to another file, which host_.names() must notice. `done` lives in the
         // closure, hence `mutable`, and keeps the swap to one time.
         t.host.onCall = [&t, done = false](const std::string& call) mutable {
           if (done || call.rfind("lock fax", 0) != 0) return;
           done = true;
           t.host.moveNew("/fax/in/0SPQ3ZK.TIF", "/fax/in/0SPQ3ZK.OLD", FaxHost::Place::kAnyFolder);
           t.files.files().addFile("/fax/in/0SPQ3ZK.TIF", "another file of that name");
         };
       },
       "error BGFAX: 0SPQ3ZK.TIF for \"5550123\" not handed over: it was moved meanwhile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.faxLocked = false;
    host.onCall = nullptr;
    files.files().addFile("/fax/in/0SPQ3ZK.TIF", "II*");
    serverEnds(0);
    c.lay(*this);
    EXPECT_EQ(sendFax({"0SPQ3ZK.TIF", "5550123"}, host, kSetting), 1);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(logged(), c.told);
    // In the second case this is the other file, which has taken over the name and must not be
    // moved in the fax's place.
    EXPECT_TRUE(files.files().hasFile("/fax/in/0SPQ3ZK.TIF")) << "nothing of it is touched";
    EXPECT_FALSE(files.files().hasFile("/fax/in/FAILED/UNSENT/0SPQ3ZK.TIF"));
  }
}

TEST_F(SendCommandTest, HoldsTheFaxsLockUntilItHasDoneWithIt) {
  serverEnds(1, "refused");
  EXPECT_EQ(sendFax({"0SPQ3ZK.TIF", "5550123"}, host, kSetting), 1);
  // Gives the index of the first call that begins with `prefix`, or the number of calls when none
  // does, so a missing call on the left of EXPECT_LT fails the check.
  const auto at = [this](const std::string& prefix) {
    return std::find_if(host.calls.begin(), host.calls.end(),
                        [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }) -
           host.calls.begin();
  };
  EXPECT_LT(at("lock fax 0SPQ3ZK.TIF"), at("move 0SPQ3ZK.TIF SENDING-0SPQ3ZK.TIF"));
  // The lock belongs to the Send object and is released when that is destroyed, after run has set
  // the fax aside.
  EXPECT_LT(at("move SENDING-0SPQ3ZK.TIF FAILED/UNSENT/0SPQ3ZK.TIF"), at("unlock fax 0SPQ3ZK.TIF"));
}

TEST_F(SendCommandTest, AMissingFaxIsToldAndNothingRuns) {
  serverEnds(0);
  // openFile finds nothing, so run returns before the lock and the setting, and with no fax to set
  // aside the message names no place for one.
  EXPECT_EQ(sendFax({"0NOFAX0.TIF", "5550123"}, host, kSetting), 1);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(logged(),
            "error BGFAX: 0NOFAX0.TIF for \"5550123\" not handed over: there is no "
            "such file in /fax/in");
}

TEST_F(SendCommandTest, HoldsTerminationsFromItsStart) {
  serverEnds(0);
  sendFax({"0SPQ3ZK.TIF", "5550123"}, host, kSetting);
  // Stops the test here when nothing was recorded, as front() on an empty vector is undefined.
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls.front(), "hold terminations");
}

TEST(SendRequestTest, ReadsTheJobLineAsAShellSplitsIt) {
  struct Case {
    std::vector<std::string> args;
    bool valid;
    const char* file;
    const char* destination;
  };
  // A lone "\r" is dropped as a word, which leaves an empty destination. That still parses, with
  // or without the CR: it is sendFax that refuses it, so that the fax gets set aside. The rejected
  // words differ from /SEND in a letter, in length or in the missing slash.
  const Case cases[] = {
      {{"/SEND", "0SPQ3ZK.TIF", "5550123"}, true, "0SPQ3ZK.TIF", "5550123"},
      {{"/SEND", "0SPQ3ZK.TIF", "5550123\r"}, true, "0SPQ3ZK.TIF", "5550123"},
      {{"/send", "0SPQ3ZK.TIF", "555", "010", "0199\r"}, true, "0SPQ3ZK.TIF", "555 010 0199"},
      {{"/Send", "0SPQ3ZK.TIF", "\r"}, true, "0SPQ3ZK.TIF", ""},
      {{"/SEND", "0SPQ3ZK.TIF"}, true, "0SPQ3ZK.TIF", ""},
      {{"/SEND"}, false, "", ""},
      {{"/RECV", "0SPQ3ZK.TIF", "5550123"}, false, "", ""},
      {{"/SENDX", "0SPQ3ZK.TIF", "5550123"}, false, "", ""},
      {{"SEND", "0SPQ3ZK.TIF", "5550123"}, false, "", ""},
      {{}, false, "", ""},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<SendRequest> request = sendRequestOf(c.args, problem);
    ASSERT_EQ(request.has_value(), c.valid) << problem;
    if (!request) {
      EXPECT_EQ(problem, "usage: BGFAX /SEND FILE DESTINATION");
      // There is no request to look at, so `file` and `destination` of a rejected case are not
      // read.
      continue;
    }
    EXPECT_EQ(request->file, c.file);
    EXPECT_EQ(request->destination, c.destination);
  }
}

}  // namespace
}  // namespace meridox
