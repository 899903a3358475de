#include "receive/receive_hook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "faxserver/page_bundle.h"
#include "receive/status_text.h"
#include "testing/fake_fax_host.h"

namespace meridox {
namespace {

using ::testing::HasSubstr;

constexpr long long kNow = 1'700'000'000;

// A setup as an operator writes one, and a HylaFAX spool with one fax.
class ReceiveHookTest : public ::testing::Test {
 public:
  ReceiveHookTest() { reset(); }

  // The setup and the fax as they were at the start.
  void reset() {
    // Runs that fail leave the status file behind, and the next reception would set it aside as a
    // leftover.
    files.files().deleteForTest("/fax/STATUS.RCV");
    host.calls.clear();
    host.logged.clear();
    files.files().addFile("/setup/MERIDOX.CFG",
                          "FRONT OFFICE\r\n\r\n/fax/STATUS.RCV\r\n/setup/HOLD.LST\r\n"
                          "/setup/MERIDOX.LOG\r\n5550123\r\n\r\n/fax/in/\r\n/setup/\r\n");
    files.files().addFile("/usr/bin/meridox", "");
    files.files().addFile("/etc/meridox/fax-server", "hylafax\n");
    files.files().addDirectory("/fax/in");
    files.files().addFile("/spool/recvq/fax00042.tif", "II*\0a TIFF");
    // The fax path below is relative to this directory. It has to be put back each time, because
    // receiveFax changes to the setup directory and stays there.
    files.files().setCwd("/spool");
    host.seconds = kNow;
    reception.files = {"recvq/fax00042.tif"};
    reception.setupDir = "/setup";
    // The blank in front is there to be removed: the status file is expected to hold "555 010
    // 0199".
    reception.stationId = " 555 010 0199";
  }

  // meridox's part: what a run leaves, and its exit status.
  void meridoxEnds(int status, std::string screen = "") {
    // The function works out name() only when it is called, so a test may still change reception
    // after setting it.
    host.programs = [this, status, screen](const ProgramStart& start) {
      seenStatus = files.files().fileBytes("/fax/STATUS.RCV");
      seenFax = files.files().fileBytes("/fax/in/" + name());
      EXPECT_TRUE(start.detached);
      if (status == 2 || status == 3) files.files().deleteForTest("/fax/STATUS.RCV");
      return ProgramEnd{true, status, 0, screen};
    };
  }

  // The name of the first try. It holds only while that name is free in the inbound directory.
  std::string name() const { return faxNameAt(kNow, 0, reception.server); }
  bool called(const std::string& call) const {
    return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
  }
  std::string allLogged() const {
    std::string text;
    for (const std::string& line : host.logged) text += line + "\n";
    return text;
  }

  // host is built on files, so files must be declared before it.
  fake::FakePlatform files;
  fake::FakeFaxHost host{files};
  Reception reception;
  std::string seenStatus;
  std::string seenFax;
};

// Goes through the exit statuses one by one: 3 and 2 remove the placed fax and return 0, while 1,
// 255 and 0 keep it and return 1. The server's own file has to survive in every case.
TEST_F(ReceiveHookTest, HandsTheFaxToMeridoxAndTidiesUpAfterEachRoad) {
  struct Case {
    int status;
    bool faxRemoved;
    int hookStatus;
    const char* told;
  };
  const Case cases[] = {
      {3, true, 0, "forwarded to 5550123 (meridox exit status 3)"},
      {2, true, 0, "held (meridox exit status 2)"},
      {1, false, 1,
       "meridox failed (meridox exit status 1), its screen ending in \"NO MATCH "
       "DETECTED / EXITING WITH ERRORLEVEL 1\"; "},
      {255, false, 1, "meridox failed (meridox exit status 255)"},
      {0, false, 1, "meridox was stopped (meridox exit status 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    reset();
    // reset() does not clear the inbound directory. With the clock standing still, a fax left by
    // the case before would push this one to the name for kNow + 1, and name() would no longer
    // fit.
    files.files().deleteForTest("/fax/in/" + name());
    // The blank lines and the leading space check the trimming: two lines remain, joined by " / ".
    meridoxEnds(c.status, "\n NO MATCH DETECTED\n \nEXITING WITH ERRORLEVEL 1\n");
    EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"),
              c.hookStatus);
    EXPECT_EQ(seenFax, std::string("II*\0a TIFF"));
    EXPECT_EQ(seenStatus, statusFileText("HYLAFAX", name(), "555 010 0199"));
    EXPECT_TRUE(called("run /usr/bin/meridox in /setup"));
    EXPECT_EQ(files.files().hasFile("/fax/in/" + name()), !c.faxRemoved);
    EXPECT_TRUE(files.files().hasFile("/spool/recvq/fax00042.tif")) << "the server's own file";
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    if (!c.faxRemoved) {
      EXPECT_THAT(allLogged(), HasSubstr("stay in /fax/in (meridox-check --status "
                                         "/fax/STATUS.RCV /setup tells why)"));
    }
  }
}

TEST_F(ReceiveHookTest, TakesItsTurnBeforeItLooksAndKeepsItUntilMeridoxHasEnded) {
  meridoxEnds(3);
  receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server");
  // A call's position in host.calls stands for its time, so a smaller number means earlier.
  auto at = [this](const std::string& call) {
    return std::find(host.calls.begin(), host.calls.end(), call) - host.calls.begin();
  };
  const auto lock = at("lock /setup/RECEIVE.LCK");
  EXPECT_LT(lock, at("link /spool/recvq/fax00042.tif /fax/in/" + name()));
  EXPECT_LT(lock, at("publish /fax/STATUS.RCV"));
  EXPECT_LT(at("run /usr/bin/meridox in /setup"), at("unlock /setup/RECEIVE.LCK"));
  // Removing the placed fax belongs to the turn too; the lock goes only after the tidying up.
  EXPECT_LT(at("remove /fax/in/" + name()), at("unlock /setup/RECEIVE.LCK"));
}

// The leftover pair must land in FAILED under the old fax's stem, with its bytes unchanged, and
// meridox must then see the new status file, not the old one.
TEST_F(ReceiveHookTest, SetsAsideWhatAFailedRunLeftBeforeItWritesItsOwn) {
  const std::string old = statusFileText("HYLAFAX", "0OLDFAX.TIF", "5559999");
  files.files().addFile("/fax/STATUS.RCV", old);
  files.files().addFile("/fax/in/0OLDFAX.TIF", "the old fax");
  meridoxEnds(3);
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 0);
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/0OLDFAX.RCV"), old);
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/0OLDFAX.TIF"), "the old fax");
  EXPECT_EQ(seenStatus, statusFileText("HYLAFAX", name(), "555 010 0199"));
  EXPECT_THAT(allLogged(),
              HasSubstr("the status file /fax/STATUS.RCV is left from a run that failed: moved "
                        "to /fax/in/FAILED/0OLDFAX.RCV, its fax 0OLDFAX.TIF to "
                        "/fax/in/FAILED/0OLDFAX.TIF"));
}

// One line is too short to be read as a status file, so no fax name is found and the file keeps
// its own base name. As STATUS.RCV is taken in FAILED, it gets "-1" added and the older file stays
// untouched.
TEST_F(ReceiveHookTest, AStatusFileThatNamesNoFaxIsSetAsideAlone) {
  files.files().addFile("/fax/STATUS.RCV", "one line only");
  files.files().addFile("/fax/in/FAILED/STATUS.RCV", "an older one");
  meridoxEnds(2);
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 0);
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/STATUS.RCV"), "an older one");
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/STATUS.RCV-1"), "one line only");
  EXPECT_THAT(allLogged(), HasSubstr("; it names no fax"));
}

// Each case breaks one thing that is looked at before the fax is placed. The hook must return 1,
// name the cause in the log, write no status file and start no program.
TEST_F(ReceiveHookTest, RunsNothingWhenTheSetupCannotBeRead) {
  struct Case {
    const char* what;
    std::function<void(ReceiveHookTest&)> breakIt;
    const char* told;
  };
  const Case cases[] = {
      {"no setup directory", [](ReceiveHookTest& t) { t.reception.setupDir = "/nowhere"; },
       "the setup directory /nowhere does not exist; the fax stays with the server only"},
      {"no MERIDOX.CFG",
       [](ReceiveHookTest& t) { t.files.files().deleteForTest("/setup/MERIDOX.CFG"); },
       "/setup/MERIDOX.CFG cannot be read as meridox reads it: File not found (error 53); "
       "meridox-check /setup tells why"},
      {"LF-only lines",
       [](ReceiveHookTest& t) { t.files.files().addFile("/setup/MERIDOX.CFG", "A\nB\nC\n"); },
       "Input past end of file (error 62)"},
      {"no inbound directory",
       [](ReceiveHookTest& t) {
         t.files.files().addFile(
             "/setup/MERIDOX.CFG",
             "\r\n\r\n/fax/STATUS.RCV\r\nH\r\nL\r\nD\r\n\r\n/fax/out/\r\n/setup/\r\n");
       },
       "the inbound directory /fax/out (line 8 of MERIDOX.CFG) does not exist"},
      {"no fax file", [](ReceiveHookTest& t) { t.reception.files = {"recvq/fax00043.tif"}; },
       "recvq/fax00043.tif is not a file; nothing done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Also undoes the case before, such as a deleted MERIDOX.CFG or a changed setup path.
    reset();
    c.breakIt(*this);
    // Status 3 would make the hook return 0 if meridox did run, so the expected 1 is telling.
    meridoxEnds(3);
    EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 1);
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV"));
    // rfind with position 0 finds "run " only at the very start, so npos means the call is not a
    // program start.
    for (const std::string& call : host.calls) EXPECT_EQ(call.rfind("run ", 0), std::string::npos);
  }
}

// The program moves the fax to FAILED itself and still ends with 3. The hook then finds nothing to
// remove, returns 0 all the same and tells in the log where to look.
TEST_F(ReceiveHookTest, AFaxTheServerRefusedIsNotLookedForAfterwards) {
  host.programs = [this](const ProgramStart&) {
    files.files().deleteForTest("/fax/in/" + name());
    files.files().addFile("/fax/in/FAILED/" + name(), "moved by BGFAX");
    files.files().deleteForTest("/fax/STATUS.RCV");
    return ProgramEnd{true, 3, 0, ""};
  };
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 0);
  EXPECT_THAT(allLogged(), HasSubstr("had left /fax/in: a hand-over the server refused is in "
                                     "/fax/in/FAILED"));
}

TEST_F(ReceiveHookTest, KeepsMgettysPagesInOneFileInTheirOrder) {
  // Makes the setting agree with the server, so that no warning about a mismatch is logged.
  files.files().addFile("/etc/meridox/fax-server", "mgetty\n");
  files.files().addFile("/var/spool/fax/incoming/fn1234567ttyS0.01", "first page");
  files.files().addFile("/var/spool/fax/incoming/fn1234567ttyS0.02", "second page");
  std::string problem;
  std::optional<Reception> mgetty = receptionOf(
      {"mgetty", "/setup", "0", "+49 30 1234567", "2", "/var/spool/fax/incoming/fn1234567ttyS0.01",
       "/var/spool/fax/incoming/fn1234567ttyS0.02"},
      problem);
  ASSERT_TRUE(mgetty) << problem;
  // Set before name() is used, because the server decides between ".TIF" and ".TAR".
  reception = *mgetty;
  meridoxEnds(1);
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 1);
  EXPECT_EQ(name().substr(7), ".TAR");
  // Taking the bundle apart must give the pages in argument order. Both are marked as not fine,
  // because their names begin with "fn".
  EXPECT_EQ(unbundlePages(seenFax),
            (std::vector<FaxPage>{{"first page", false}, {"second page", false}}));
  EXPECT_EQ(seenStatus, statusFileText("MGETTY", name(), "+49 30 1234567"));
  EXPECT_THAT(allLogged(), HasSubstr("fax /var/spool/fax/incoming/fn1234567ttyS0.01 (2 pages) "
                                     "from \"+49 30 1234567\""));
}

// A setting that names the other server is only a warning: the fax is still handled and the hook
// returns 0.
TEST_F(ReceiveHookTest, SaysSoWhenTheSettingNamesTheOtherServer) {
  files.files().addFile("/etc/meridox/fax-server", "mgetty\n");
  meridoxEnds(2);
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 0);
  EXPECT_THAT(allLogged(), HasSubstr("names mgetty, but this fax came from hylafax"));
}

TEST(ReceptionTest, ReadsEachServersCallingConvention) {
  struct Case {
    std::vector<std::string> args;
    bool valid;
    std::vector<std::string> files;
    const char* stationId;
  };
  // The bounds are covered on both sides: HylaFAX takes three or four words but not two or five,
  // and mgetty with a page count of 0 and no file has only five, one too few.
  const Case cases[] = {
      {{"hylafax", "/s", "recvq/fax1.tif", "5551234"}, true, {"recvq/fax1.tif"}, "5551234"},
      {{"hylafax", "/s", "recvq/fax1.tif"}, true, {"recvq/fax1.tif"}, ""},
      {{"hylafax", "/s"}, false, {}, ""},
      {{"hylafax", "/s", "a", "b", "c"}, false, {}, ""},
      {{"mgetty", "/s", "0", "ID", "1", "ff1.01"}, true, {"ff1.01"}, "ID"},
      {{"mgetty", "/s", "0", "ID", "2", "ff1.01", "ff1.02"}, true, {"ff1.01", "ff1.02"}, "ID"},
      {{"mgetty", "/s", "0", "ID", "0"}, false, {}, ""},
      {{"sendfax", "/s", "x"}, false, {}, ""},
      {{}, false, {}, ""},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<Reception> reception = receptionOf(c.args, problem);
    ASSERT_EQ(reception.has_value(), c.valid) << problem;
    // The problem text is set exactly when the arguments are refused.
    EXPECT_EQ(problem.empty(), c.valid);
    if (!reception) continue;
    EXPECT_EQ(reception->setupDir, "/s");
    EXPECT_EQ(reception->files, c.files);
    EXPECT_EQ(reception->stationId, c.stationId);
  }
}

TEST(FaxNameTest, ElevenBytesOfDigitsLettersAndOneDotThatSortAsTheyCame) {
  std::string previous;
  // 35 and 36 lie on either side of the first carry, and 78364164095 is 36 to the 7th less 1, the
  // largest time that seven digits hold.
  for (long long seconds : {0LL, 35LL, 36LL, 1'700'000'000LL, 78'364'164'095LL}) {
    const std::string name = faxNameAt(seconds, 0, FaxServer::kHylafax);
    EXPECT_EQ(name.size(), 11u);
    // The first character outside the digits and capitals must be the dot at position 7, which
    // proves the seven before it.
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 7u) << name;
    EXPECT_EQ(name.substr(7), ".TIF");
    // previous starts empty and so sorts before the first name; after that each name must be
    // greater than the last.
    EXPECT_LT(previous, name);
    previous = name;
  }
  EXPECT_EQ(faxNameAt(35, 0, FaxServer::kMgetty), "000000Z.TAR");
  // A second try counts as one second later: 35 + 1 is 36, which carries into the next digit.
  EXPECT_EQ(faxNameAt(35, 1, FaxServer::kMgetty), "0000010.TAR");
}

}  // namespace
}  // namespace meridox
