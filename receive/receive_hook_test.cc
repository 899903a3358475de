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
    files.files().deleteForTest("/fax/STATUS.RCV");
    files.files().deleteForTest("/setup/RECEIVE.LCK");
    host.calls.clear();
    host.logged.clear();
    host.uid = fake::kFaxUser;
    host.users = {{0, "root"}, {fake::kFaxUser, "fax"}};
    host.owners.clear();
    host.modes.clear();
    host.links.clear();
    host.rootOnly.clear();
    host.environment.clear();
    host.turnTaken = false;
    reception = Reception{};
    files.files().addFile("/setup/MERIDOX.CFG",
                          "FRONT OFFICE\r\n\r\n/fax/STATUS.RCV\r\n/setup/HOLD.LST\r\n"
                          "/setup/MERIDOX.LOG\r\n5550123\r\n\r\n/fax/in/\r\n/setup/\r\n");
    files.files().addFile("/usr/bin/meridox", "");
    files.files().addFile("/etc/meridox/fax-server", "hylafax\n");
    files.files().addDirectory("/fax/in");
    files.files().addFile("/spool/recvq/fax00042.tif", "II*\0a TIFF");
    files.files().setCwd("/spool");
    host.seconds = kNow;
    reception.files = {"recvq/fax00042.tif"};
    reception.setupDir = "/setup";
    reception.stationId = " 555 010 0199";
  }

  // meridox's part: what a run leaves, and how it ends; a run that held or
  // forwarded the fax has deleted the status file.
  void meridoxEnds(int status, std::string screen = "", int signal = 0, bool done = false) {
    host.programs = [this, status, screen, signal, done](const ProgramStart& start) {
      seenStatus = files.files().fileBytes("/fax/STATUS.RCV");
      seenFax = files.files().fileBytes("/fax/in/" + name());
      ranAs = host.uid;
      EXPECT_TRUE(start.detached);
      EXPECT_NE(start.sharedLock, nullptr) << "meridox holds the turn with the hook";
      if (status == 2 || status == 3 || done) files.files().deleteForTest("/fax/STATUS.RCV");
      return ProgramEnd{true, status, signal, screen};
    };
  }
  int receive() {
    return receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server");
  }
  bool ranSomething() const {
    return std::any_of(host.calls.begin(), host.calls.end(),
                       [](const std::string& call) { return call.rfind("run ", 0) == 0; });
  }
  std::ptrdiff_t at(const std::string& call) const {
    return std::find(host.calls.begin(), host.calls.end(), call) - host.calls.begin();
  }

  std::string name() const { return faxNameAt(kNow, 0, reception.server); }
  bool called(const std::string& call) const {
    return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
  }
  std::string allLogged() const {
    std::string text;
    for (const std::string& line : host.logged) text += line + "\n";
    return text;
  }

  fake::FakePlatform files;
  fake::FakeFaxHost host{files};
  Reception reception;
  std::string seenStatus;
  std::string seenFax;
  unsigned ranAs = 0;
};

TEST_F(ReceiveHookTest, HandsTheFaxToMeridoxAndTidiesUpAfterEachRoad) {
  struct Case {
    int status;
    int signal;
    bool done;  // its record made, the status file gone
    bool faxRemoved;
    int hookStatus;
    const char* told;
  };
  const Case cases[] = {
      {3, 0, true, true, 0, "forwarded to 5550123 (meridox exit status 3); "},
      {2, 0, true, true, 0, "held (meridox exit status 2); "},
      {1, 0, false, false, 1,
       "meridox failed (meridox exit status 1), its screen ending in \"NO MATCH "
       "DETECTED / EXITING WITH ERRORLEVEL 1\"; "},
      {255, 0, false, false, 1, "meridox failed (meridox exit status 255)"},
      {0, 0, false, false, 1, "meridox was stopped (meridox exit status 0); "},
      {0, 0, true, true, 0,
       "meridox was stopped (meridox exit status 0) once its fax was done (the status file is "
       "gone); 0S44WE8.TIF removed from /fax/in"},
      {-1, 15, true, true, 0,
       "meridox was ended by signal 15 once its fax was done (the status file is gone); "
       "0S44WE8.TIF removed from /fax/in"},
      {-1, 15, false, false, 1, "meridox was ended by signal 15; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.told));
    reset();
    files.files().deleteForTest("/fax/in/" + name());
    meridoxEnds(c.status, "\n NO MATCH DETECTED\n \nEXITING WITH ERRORLEVEL 1\n", c.signal, c.done);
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
  receive();
  const auto lock = at("lock /setup/RECEIVE.LCK");
  ASSERT_LT(lock, static_cast<std::ptrdiff_t>(host.calls.size()));
  EXPECT_LT(lock, at("link /spool/recvq/fax00042.tif /fax/in/" + name()));
  EXPECT_LT(lock, at("publish /fax/STATUS.RCV"));
  EXPECT_LT(at("run /usr/bin/meridox in /setup"), at("unlock /setup/RECEIVE.LCK"));
  EXPECT_LT(at("remove /fax/in/" + name()), at("unlock /setup/RECEIVE.LCK"));
}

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

TEST_F(ReceiveHookTest, AStatusFileThatNamesNoFaxIsSetAsideAlone) {
  files.files().addFile("/fax/STATUS.RCV", "one line only");
  files.files().addFile("/fax/in/FAILED/STATUS.RCV", "an older one");
  meridoxEnds(2);
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 0);
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/STATUS.RCV"), "an older one");
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/STATUS.RCV-1"), "one line only");
  EXPECT_THAT(allLogged(), HasSubstr("; it names no fax"));
}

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
    reset();
    c.breakIt(*this);
    meridoxEnds(3);
    EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 1);
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV"));
    for (const std::string& call : host.calls) EXPECT_EQ(call.rfind("run ", 0), std::string::npos);
  }
}

TEST_F(ReceiveHookTest, AFaxTheServerRefusedIsNotLookedForAfterwards) {
  host.programs = [this](const ProgramStart&) {
    files.files().deleteForTest("/fax/in/" + name());
    files.files().addFile("/fax/in/FAILED/" + name(), "moved by BGFAX");
    files.files().deleteForTest("/fax/STATUS.RCV");
    return ProgramEnd{true, 3, 0, ""};
  };
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 0);
  EXPECT_THAT(allLogged(), HasSubstr("had left /fax/in: BGFAX set it aside in /fax/in/FAILED, "
                                     "and its line in the log tells why"));
}

TEST_F(ReceiveHookTest, AsRootItOpensWhatTheServerHandedOverThenBecomesTheSetupsOwner) {
  // HylaFAX's TIFF is uucp's, mgetty's pages root's alone (its fax-mode).
  struct Case {
    FaxServer server;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {FaxServer::kHylafax, {"/spool/recvq/fax00042.tif"}},
      {FaxServer::kMgetty, {"/var/spool/fax/incoming/ff01.01", "/var/spool/fax/incoming/ff01.02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.front());
    reset();
    host.uid = 0;
    host.users[10] = "uucp";
    reception.server = c.server;
    reception.files = c.files;
    files.files().addFile("/etc/meridox/fax-server", std::string(serverName(c.server)) + "\n");
    for (const std::string& file : c.files) {
      if (c.server == FaxServer::kMgetty) files.files().addFile(file, "page of " + file);
      host.owners[file] = c.server == FaxServer::kHylafax ? 10 : 0;
      host.rootOnly.insert(file);
    }
    meridoxEnds(3);
    EXPECT_EQ(receive(), 0) << allLogged();
    EXPECT_EQ(ranAs, fake::kFaxUser);
    const auto become = at("become 1000");
    for (const std::string& file : c.files) EXPECT_LT(at("open " + file), become);
    EXPECT_LT(become, at("lock /setup/RECEIVE.LCK"));
    EXPECT_LT(become, at("publish /fax/STATUS.RCV"));
    if (c.server == FaxServer::kHylafax) {
      EXPECT_TRUE(called("copy /spool/recvq/fax00042.tif /fax/in/" + name()))
          << "uucp's file among the setup owner's is a copy of its own";
      EXPECT_EQ(seenFax, std::string("II*\0a TIFF"));
    } else {
      EXPECT_EQ(unbundlePages(seenFax).size(), 2u);
    }
    EXPECT_THAT(allLogged(), HasSubstr("; meridox runs in /setup as fax"));
  }
}

TEST_F(ReceiveHookTest, RunsMeridoxOnlyAsTheOwnerOfTheSetupAndAsRootOnlyWhenTold) {
  struct Case {
    const char* what;
    unsigned hookUser;
    unsigned setupOwner;
    bool allowRoot;
    int hookStatus;
    const char* told;
  };
  const Case cases[] = {
      {"root, a setup of root's", 0, 0, false, 1,
       "the setup directory /setup is root's, and meridox does not run as root: give the setup "
       "to the user it is to run as (as root: chown -R USER: /setup, and the inbound directory "
       "and status file where MERIDOX.CFG names them elsewhere), or call meridox-receive with "
       "--allow-root; the fax stays with the server only"},
      {"root, a setup of root's, --allow-root", 0, 0, true, 0, "; meridox runs in /setup as root"},
      {"uucp, a setup of root's", 10, 0, false, 1,
       "the setup directory /setup is root's, not uucp's, whom meridox-receive runs as: as root, "
       "run chown -R uucp: /setup; the fax stays with the server only"},
      {"uucp, another's setup", 10, fake::kFaxUser, true, 1,
       "the setup directory /setup is fax's, not uucp's, whom meridox-receive runs as: it works "
       "only in a setup of its own; the fax stays with the server only"},
      {"root, a setup of a user the system does not know", 0, 4242, false, 1,
       "the user 4242 is not known"},
      {"uucp, its own setup", 10, 10, false, 0, "; meridox runs in /setup as uucp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    host.users[10] = "uucp";
    host.uid = c.hookUser;
    host.owners["/setup"] = c.setupOwner;
    reception.allowRoot = c.allowRoot;
    meridoxEnds(2);
    EXPECT_EQ(receive(), c.hookStatus);
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    EXPECT_EQ(ranSomething(), c.hookStatus == 0);
    if (c.hookStatus == 0) {
      EXPECT_EQ(ranAs, c.hookUser);
    }
    EXPECT_FALSE(called("lock /setup/RECEIVE.LCK") && c.hookStatus != 0);
    EXPECT_FALSE(files.files().hasFile("/fax/in/" + name()) && c.hookStatus != 0);
  }
}

TEST_F(ReceiveHookTest, WorksOnlyOnFilesOfItsOwnAndTellsWhatRootLeftAndHowToMend) {
  struct Case {
    const char* what;
    std::function<void(ReceiveHookTest&)> lay;
    const char* told;
  };
  const Case cases[] = {
      {"a lock file of root's",
       [](ReceiveHookTest& t) {
         t.files.files().addFile("/setup/RECEIVE.LCK", "");
         t.host.owners["/setup/RECEIVE.LCK"] = 0;
       },
       "the lock file /setup/RECEIVE.LCK is root's, made when meridox ran as root: as root, run "
       "chown -R fax: /setup; the fax stays with the server only"},
      {"a lock file that is a link",
       [](ReceiveHookTest& t) { t.host.links.insert("/setup/RECEIVE.LCK"); },
       "the lock file /setup/RECEIVE.LCK is a symbolic link, which the hook does not follow"},
      {"another user's lock file",
       [](ReceiveHookTest& t) {
         t.files.files().addFile("/setup/RECEIVE.LCK", "");
         t.host.owners["/setup/RECEIVE.LCK"] = 2000;
         t.host.users[2000] = "eve";
       },
       "the lock file /setup/RECEIVE.LCK is eve's, not fax's, whom meridox-receive runs as: "
       "another user's file could stand in for ours"},
      {"a status file of root's",
       [](ReceiveHookTest& t) {
         t.files.files().addFile("/fax/STATUS.RCV", "left by root");
         t.host.owners["/fax/STATUS.RCV"] = 0;
       },
       "the status file /fax/STATUS.RCV is root's, made when meridox ran as root: as root, run "
       "chown -R fax: /setup /fax/in /fax/STATUS.RCV; the fax stays"},
      {"a folder of root's",
       [](ReceiveHookTest& t) {
         t.files.files().addDirectory("/fax/in/FAILED");
         t.host.owners["/fax/in/FAILED"] = 0;
       },
       "the folder /fax/in/FAILED is root's, made when meridox ran as root"},
      {"a folder that is a link", [](ReceiveHookTest& t) { t.host.links.insert("/fax/in/FAILED"); },
       "the folder /fax/in/FAILED is a symbolic link, which the hook does not follow"},
      {"a log of root's",
       [](ReceiveHookTest& t) {
         t.files.files().addFile("/setup/MERIDOX.LOG", "");
         t.host.owners["/setup/MERIDOX.LOG"] = 0;
       },
       "the log /setup/MERIDOX.LOG is root's, made when meridox ran as root: as root, run "
       "chown -R fax: /setup /fax/in /fax/STATUS.RCV; the fax stays"},
      {"a log of root's for mgetty",
       [](ReceiveHookTest& t) {
         t.files.files().addFile("/setup/MERIDOX.LOG", "");
         t.host.owners["/setup/MERIDOX.LOG"] = 0;
         t.reception.server = FaxServer::kMgetty;
         t.reception.files = {"/spool/recvq/fax00042.tif"};
       },
       "chown -R fax: /setup /fax/in /fax/STATUS.RCV, and add a line fax to "
       "/etc/mgetty/fax.allow, so that faxspool takes its faxes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    files.files().deleteForTest("/setup/RECEIVE.LCK");
    files.files().deleteForTest("/setup/MERIDOX.LOG");
    c.lay(*this);
    meridoxEnds(3);
    EXPECT_EQ(receive(), 1);
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    EXPECT_FALSE(ranSomething());
    EXPECT_FALSE(files.files().hasFile("/fax/in/" + name()));
    EXPECT_FALSE(called("publish /fax/STATUS.RCV"));
  }
}

TEST_F(ReceiveHookTest, WithComspecSetNoOneElseMayWriteWhereTheJobIsOpenedByName) {
  struct Case {
    const char* what;
    bool comspec;
    std::function<void(ReceiveHookTest&)> lay;
    const char* told;  // nullptr: it runs
  };
  const Case cases[] = {
      {"a setup its group may write", true,
       [](ReceiveHookTest& t) { t.host.modes["/setup"] = 0775; },
       "COMSPEC is set, so the command interpreter opens SEND.BAT by its name, where only "
       "directories that no one else can write keep it from being replaced, and the setup "
       "directory /setup can be written by its group; the fax stays with the server only"},
      {"an inbound directory every user may write", true,
       [](ReceiveHookTest& t) { t.host.modes["/fax/in"] = 01777; },
       "and the inbound directory /fax/in can be written by every user"},
      {"another's folder", true,
       [](ReceiveHookTest& t) {
         t.files.files().addDirectory("/fax/in/FAILED");
         t.host.owners["/fax/in"] = 2000;
       },
       "and the inbound directory /fax/in is 2000's"},
      {"no one else writes", true, [](ReceiveHookTest& t) { t.host.modes["/fax/in"] = 0700; },
       nullptr},
      {"without COMSPEC the directory keeps nothing", false,
       [](ReceiveHookTest& t) { t.host.modes["/fax/in"] = 0777; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    host.environment.clear();
    if (c.comspec) host.environment.insert("COMSPEC");
    c.lay(*this);
    meridoxEnds(3);
    EXPECT_EQ(receive(), c.told ? 1 : 0) << allLogged();
    if (c.told) {
      EXPECT_THAT(allLogged(), HasSubstr(c.told));
    }
    EXPECT_EQ(ranSomething(), c.told == nullptr);
  }
}

TEST_F(ReceiveHookTest, ATurnThatDoesNotComeLeavesTheFaxWithTheServer) {
  host.turnTaken = true;
  meridoxEnds(3);
  EXPECT_EQ(receive(), 1);
  EXPECT_TRUE(called("lock /setup/RECEIVE.LCK: waited 300000 ms"));
  EXPECT_THAT(allLogged(), HasSubstr("its turn (a lock on /setup/RECEIVE.LCK) did not come within "
                                     "300 s; the fax stays with the server only"));
  EXPECT_FALSE(ranSomething());
  EXPECT_FALSE(files.files().hasFile("/fax/in/" + name()));
  EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV"));
}

TEST_F(ReceiveHookTest, ALeftFaxThatIsNotItsOwnStaysWhereItIs) {
  struct Case {
    const char* what;
    std::function<void(ReceiveHookTest&)> lay;
    const char* told;
  };
  const Case cases[] = {
      {"another's",
       [](ReceiveHookTest& t) {
         t.files.files().addFile("/fax/in/0OLDFAX.TIF", "a stranger's");
         t.host.owners["/fax/in/0OLDFAX.TIF"] = 2000;
         t.host.users[2000] = "eve";
       },
       "; its fax 0OLDFAX.TIF is left where it is, as eve's file"},
      {"a link", [](ReceiveHookTest& t) { t.host.links.insert("/fax/in/0OLDFAX.TIF"); },
       "; its fax 0OLDFAX.TIF is left where it is, as a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    files.files().deleteForTest("/fax/in/FAILED/0OLDFAX.RCV");
    files.files().addFile("/fax/STATUS.RCV", statusFileText("HYLAFAX", "0OLDFAX.TIF", "5559999"));
    c.lay(*this);
    meridoxEnds(3);
    EXPECT_EQ(receive(), 0);
    EXPECT_THAT(allLogged(), HasSubstr("is left from a run that failed: moved to "
                                       "/fax/in/FAILED/0OLDFAX.RCV" +
                                       std::string(c.told)));
    EXPECT_FALSE(files.files().hasFile("/fax/in/FAILED/0OLDFAX.TIF"));
  }
}

TEST_F(ReceiveHookTest, KeepsMgettysPagesInOneFileInTheirOrder) {
  files.files().addFile("/etc/meridox/fax-server", "mgetty\n");
  files.files().addFile("/var/spool/fax/incoming/fn1234567ttyS0.01", "first page");
  files.files().addFile("/var/spool/fax/incoming/fn1234567ttyS0.02", "second page");
  std::string problem;
  std::optional<Reception> mgetty = receptionOf(
      {"mgetty", "/setup", "0", "+49 30 1234567", "2", "/var/spool/fax/incoming/fn1234567ttyS0.01",
       "/var/spool/fax/incoming/fn1234567ttyS0.02"},
      problem);
  ASSERT_TRUE(mgetty) << problem;
  reception = *mgetty;
  meridoxEnds(1);
  EXPECT_EQ(receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server"), 1);
  EXPECT_EQ(name().substr(7), ".TAR");
  EXPECT_EQ(unbundlePages(seenFax),
            (std::vector<FaxPage>{{"first page", false}, {"second page", false}}));
  EXPECT_EQ(seenStatus, statusFileText("MGETTY", name(), "+49 30 1234567"));
  EXPECT_THAT(allLogged(), HasSubstr("fax /var/spool/fax/incoming/fn1234567ttyS0.01 (2 pages) "
                                     "from \"+49 30 1234567\""));
}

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
      {{"--allow-root", "hylafax", "/s", "recvq/fax1.tif"}, true, {"recvq/fax1.tif"}, ""},
      {{"--allow-root", "mgetty", "/s", "0", "ID", "1", "ff1.01"}, true, {"ff1.01"}, "ID"},
      {{"--allow-root"}, false, {}, ""},
      {{"--allow-root", "--allow-root", "hylafax", "/s", "f"}, false, {}, ""},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<Reception> reception = receptionOf(c.args, problem);
    ASSERT_EQ(reception.has_value(), c.valid) << problem;
    EXPECT_EQ(problem.empty(), c.valid);
    if (!reception) continue;
    EXPECT_EQ(reception->setupDir, "/s");
    EXPECT_EQ(reception->files, c.files);
    EXPECT_EQ(reception->stationId, c.stationId);
    EXPECT_EQ(reception->allowRoot, c.args.front() == "--allow-root");
  }
}

TEST(FaxNameTest, ElevenBytesOfDigitsLettersAndOneDotThatSortAsTheyCame) {
  std::string previous;
  for (long long seconds : {0LL, 35LL, 36LL, 1'700'000'000LL, 78'364'164'095LL}) {
    const std::string name = faxNameAt(seconds, 0, FaxServer::kHylafax);
    EXPECT_EQ(name.size(), 11u);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 7u) << name;
    EXPECT_EQ(name.substr(7), ".TIF");
    EXPECT_LT(previous, name);
    previous = name;
  }
  EXPECT_EQ(faxNameAt(35, 0, FaxServer::kMgetty), "000000Z.TAR");
  EXPECT_EQ(faxNameAt(35, 1, FaxServer::kMgetty), "0000010.TAR");
}

}  // namespace
}  // namespace meridox
