/*
 * Drives receiveFax against a fake host and an in-memory file system, and checks where a fax ends
 * up and what the log says of it. The fixture lays out one setup and one spooled fax; a test
 * arranges the trouble it wants, scripts how the meridox run ends with meridoxEnds, calls receive,
 * and then reads the inbound directory, the recorded host calls and the log. Table tests share one
 * fixture, so their loops go back through reset, and the script for the run has to be set after
 * it. The last tests check command lines and fax names without the fixture.
 */
#include "receive/receive_hook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "faxserver/page_bundle.h"
#include "receive/status_text.h"
#include "testing/fake_fax_host.h"

namespace meridox {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The fake clock's time, which is also the number of the first fax. In base 36 it is 0S44WE8: 28
// (S) times 36^5, then 4, 4, 32 (W), 14 (E) and 8. The tables below spell that name out, so a
// change here means changing them too.
constexpr long long kNow = 1'700'000'000;
// A zero byte sits after the asterisk, so the text needs its length of 10 given wherever a string
// is made of it; without that the string would end after three bytes.
constexpr const char* kTiff = "II*\0a TIFF";
// The hold screen's words are contained in this one's, so a plain search for them finds both; what
// tells the two apart is the NO before them or the errorlevel line.
constexpr const char* kForwardScreen = "\n NO MATCH DETECTED\n \nEXITING WITH ERRORLEVEL 3\n";
constexpr const char* kHoldScreen = "MATCH DETECTED\n \nEXITING WITH ERRORLEVEL 2\n";

// Declared ahead because Job names the class in its parameter and the class in turn uses Job in
// meridoxEnds.
class ReceiveHookTest;
// What BGFAX did with the fax while meridox's job ran.
using Job = void (*)(ReceiveHookTest&);

// A setup as an operator writes one, and a HylaFAX spool with one fax.
class ReceiveHookTest : public ::testing::Test {
 public:
  // GoogleTest builds a new fixture for a test but not for a table row, so the same starting state
  // has to be reachable from inside a loop as well.
  ReceiveHookTest() { reset(); }

  // The setup and the fax as they were at the start.
  void reset() {
    // Clears what receptions and earlier rows leave: the status file, the lock file with the last
    // fax's name, and whatever lies below the inbound directory. The script in host.programs,
    // faxLocked, the log file and directories that a row added are not touched here, so a test
    // that needs them otherwise sets them itself.
    files.files().deleteForTest("/fax/STATUS.RCV");
    files.files().deleteForTest("/setup/RECEIVE.LCK");
    for (const std::string& file : files.files().filesUnder("/fax/in")) {
      files.files().deleteForTest(file);
    }
    host.calls.clear();
    host.logged.clear();
    host.uid = fake::kFaxUser;
    host.users = {{0, "root"}, {fake::kFaxUser, "fax"}};
    // A path without an entry passes as the fax user's. That is why a default reception is allowed
    // to work in /setup, and why a row has to add an entry to make a file someone else's.
    host.owners.clear();
    host.modes.clear();
    host.links.clear();
    host.rootOnly.clear();
    host.others.clear();
    host.readOnly.clear();
    host.environment.clear();
    host.turnTaken = false;
    host.signalled = 0;
    host.onCall = nullptr;
    // A fresh Reception keeps a row's mgetty server, retry flag or allowRoot from reaching the
    // next row.
    reception = Reception{};
    files.files().addFile("/setup/MERIDOX.CFG",
                          "FRONT OFFICE\r\n\r\n/fax/STATUS.RCV\r\n/setup/HOLD.LST\r\n"
                          "/setup/MERIDOX.LOG\r\n5550123\r\n\r\n/fax/in/\r\n/setup/\r\n");
    files.files().addFile("/usr/bin/meridox", "");
    // Names the same server as the default Reception, so the log gets no remark about a mismatch
    // unless a test asks for one.
    files.files().addFile("/etc/meridox/fax-server", "hylafax\n");
    files.files().addDirectory("/fax/in");
    files.files().addFile("/spool/recvq/fax00042.tif", std::string(kTiff, 10));
    // The fax is given by a relative name, as recvq/fax00042.tif, and resolves to the spooled file
    // only from this directory.
    files.files().setCwd("/spool");
    host.seconds = kNow;
    reception.files = {"recvq/fax00042.tif"};
    reception.setupDir = "/setup";
    // The leading space is deliberate: status() expects the ID without it, so the tests also show
    // that the hook trims what the server gives.
    reception.stationId = " 555 010 0199";
  }

  // BGFAX's part: the server took the fax, so BGFAX took it from the
  // inbound directory; the server refused it, and BGFAX set it aside; the
  // server's program was cut off, as BGFAX left it, or set aside so.
  static void accepts(ReceiveHookTest& t) { t.files.files().deleteForTest(t.placed()); }
  static void refuses(ReceiveHookTest& t) {
    t.move(t.placed(), "/fax/in/FAILED/UNSENT/" + t.name());
  }
  // The prefix marks a hand-over that began and did not end, so the hook can call such a fax
  // neither sent nor unsent.
  static void cutOff(ReceiveHookTest& t) { t.move(t.placed(), "/fax/in/SENDING-" + t.name()); }
  static void setAsideNotKnown(ReceiveHookTest& t) {
    t.move(t.placed(), "/fax/in/FAILED/UNKNOWN/" + t.name());
  }

  void move(const std::string& from, const std::string& to) {
    // Copies the bytes before it deletes the source; the other order would leave nothing to copy.
    files.files().addFile(to, files.files().fileBytes(from));
    files.files().deleteForTest(from);
  }

  // meridox's part: what a run leaves, and how it ends; a run that held or
  // forwarded the fax has deleted the status file.
  void meridoxEnds(int status, std::string screen = "", int signal = 0, bool done = false,
                   Job job = nullptr) {
    // A forwarding run with no job given counts as one whose fax the server took. A test for a fax
    // that was forwarded but not taken must therefore pass a job that does nothing, not nullptr.
    if (status == 3 && job == nullptr) job = accepts;
    // The lambda holds copies of the arguments, as it runs later, when the hook starts meridox. It
    // reads placed() at that time, so the reception's server must be right by then.
    host.programs = [this, status, screen, signal, done, job](const ProgramStart& start) {
      // The status file and the fax are read before the job runs, since the job may move or delete
      // the fax and the run's end may delete the status file. They show what meridox found when it
      // started.
      seenStatus = files.files().fileBytes("/fax/STATUS.RCV");
      seenFax = files.files().fileBytes(placed());
      // The user at the moment of the run, so that a change of identity that came too late would
      // show.
      ranAs = host.uid;
      EXPECT_TRUE(start.detached);
      EXPECT_NE(start.sharedLock, nullptr) << "meridox holds the turn with the hook";
      if (job != nullptr) job(*this);
      // Exit 2 (held) and 3 (forwarded) imply that the status file is gone, so `done` matters just
      // for the other endings, such as a signal that came after the record was made.
      if (status == 2 || status == 3 || done) files.files().deleteForTest("/fax/STATUS.RCV");
      return ProgramEnd{true, status, signal, screen};
    };
  }
  int receive() {
    return receiveFax(reception, host, files.platform().files, "/etc/meridox/fax-server");
  }
  // A reception of the setup as `lay` left it, which must stop before
  // meridox runs, saying `told`.
  void receiveRefused(const std::function<void(ReceiveHookTest&)>& lay, const char* told) {
    // The order matters: reset would undo what `lay` arranges, and the scripted run comes last so
    // that a run which should not happen would be recorded and caught by ranSomething.
    reset();
    lay(*this);
    meridoxEnds(3);
    EXPECT_EQ(receive(), 1);
    EXPECT_THAT(allLogged(), HasSubstr(told));
    EXPECT_FALSE(ranSomething());
  }
  bool ranSomething() const {
    // Matches on the start of the call, so it holds for whatever program and directory the run
    // names.
    return std::any_of(host.calls.begin(), host.calls.end(),
                       [](const std::string& call) { return call.rfind("run ", 0) == 0; });
  }
  std::ptrdiff_t at(const std::string& call) const {
    // A call that was not made gives the index one past the last. On the left of an EXPECT_LT that
    // fails the test, as it should; on the right it passes, so a test that depends on the later
    // call needs to check for it as well.
    return std::find(host.calls.begin(), host.calls.end(), call) - host.calls.begin();
  }

  // Holds while the clock stands at kNow and the lock file names no fax as late as that. Tests
  // that move either one spell the expected name out or read it from the status file.
  std::string name() const { return faxNameOf(kNow, reception.server); }
  std::string placed() const { return "/fax/in/" + name(); }
  // The seven digits are shared by the fax and its status text, which is how the two are found
  // together in a FAILED folder.
  std::string rcv() const { return name().substr(0, 7) + ".RCV"; }
  // Fixed to HylaFAX and the default station ID; tests for mgetty or a retry build their expected
  // text with statusFileText.
  std::string status() const { return statusFileText("HYLAFAX", name(), "555 010 0199"); }
  // The files below the inbound directory, without its path.
  std::vector<std::string> inbound() const {
    std::vector<std::string> names;
    for (const std::string& file : files.files().filesUnder("/fax/in")) {
      // Drops the eight characters of "/fax/in/", so /fax/in/FAILED/UNSENT/0S44WE8.TIF becomes
      // FAILED/UNSENT/0S44WE8.TIF. Files in subfolders are listed too, which lets one comparison
      // show that nothing else was left behind.
      names.push_back(file.substr(8));
    }
    return names;
  }
  bool called(const std::string& call) const {
    return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
  }
  std::string allLogged() const {
    std::string text;
    for (const std::string& line : host.logged) text += line + "\n";
    return text;
  }

  // Must stand before `host`, which is built with a reference to it; members are constructed in
  // the order they are declared.
  fake::FakePlatform files;
  fake::FakeFaxHost host{files};
  Reception reception;
  // Filled by the scripted run. reset leaves these three as they are, so after a refused reception
  // they may still hold an earlier row's values; ranSomething is the check for whether a run took
  // place.
  std::string seenStatus;
  std::string seenFax;
  unsigned ranAs = 0;
};

// Two questions settle a fax: did meridox finish with it, and did BGFAX take it from the inbound
// directory. The exit status alone does not answer the second, so forwarding rows with exit 3 end
// in success, UNSENT or UNKNOWN depending on the job.
TEST_F(ReceiveHookTest, HandsTheFaxToMeridoxAndAccountsForItHoweverTheRunEnds) {
  struct Case {
    const char* what;
    int status;
    int signal;
    bool done;  // its record made, the status file gone
    Job job;
    const char* screen;
    int hookStatus;
    const char* keptIn;  // nullptr: nothing of it stays in the inbound directory
    const char* told;
  };
  // Rows that differ in one value show what decides. Signal 15 after the record with the fax still
  // in place gives success when the screen says held, and UNSENT when it shows forwarding or
  // nothing. Exit 0 with the fax taken gives success if the status file is gone and QUEUED if it
  // is still there. Exit 1 gives QUEUED in both of those cases, so a failing exit counts for more
  // than a missing status file.
  const Case cases[] = {
      {"forwarded, the server took it", 3, 0, true, accepts, kForwardScreen, 0, nullptr,
       "forwarded to 5550123 (meridox exit status 3); BGFAX handed 0S44WE8.TIF to the server, "
       "and took it from /fax/in"},
      {"held", 2, 0, true, nullptr, kHoldScreen, 0, nullptr,
       "held (meridox exit status 2); 0S44WE8.TIF removed from /fax/in"},
      {"failed before its job", 1, 0, false, nullptr,
       "\n NO MATCH DETECTED\n \nEXITING WITH ERRORLEVEL 1\n", 1, "FAILED/UNSENT/",
       "meridox failed (meridox exit status 1), its screen ending in \"NO MATCH DETECTED / "
       "EXITING WITH ERRORLEVEL 1\", before its record, before the fax reached the server: not "
       "handed over; the fax is /fax/in/FAILED/UNSENT/0S44WE8.TIF, its status text "
       "/fax/in/FAILED/UNSENT/0S44WE8.RCV; once what failed is mended, meridox-receive --retry "
       "/setup /fax/in/FAILED/UNSENT/0S44WE8.TIF sends it again"},
      {"failed after the server took it (no home directory)", 1, 0, true, accepts, "", 1,
       "FAILED/QUEUED/",
       "once BGFAX had handed the fax to the server: handed over; the fax is "
       "/fax/in/FAILED/QUEUED/0S44WE8.TIF, its status text /fax/in/FAILED/QUEUED/0S44WE8.RCV; "
       "the server has it: do not send it again"},
      {"failed after the server took it (a refused log)", 1, 0, false, accepts, "", 1,
       "FAILED/QUEUED/", "; the server has it: do not send it again"},
      {"ended by the trap's own failure", 255, 0, false, nullptr, "", 1, "FAILED/UNSENT/",
       "meridox failed (meridox exit status 255)"},
      {"a break during the job, once the server took it", 0, 0, false, accepts, "", 1,
       "FAILED/QUEUED/",
       "meridox was stopped (meridox exit status 0) before its record, once "
       "BGFAX had handed the fax to the server: handed over"},
      {"a break after its record", 0, 0, true, accepts, kForwardScreen, 0, nullptr,
       "meridox was stopped (meridox exit status 0) once its fax was done (the status file is "
       "gone); BGFAX handed 0S44WE8.TIF to the server"},
      {"a signal in the hold's pause", -1, 15, true, nullptr, kHoldScreen, 0, nullptr,
       "meridox was ended by signal 15 once its fax was done (the status file is gone), its "
       "screen telling it was held; 0S44WE8.TIF removed from /fax/in"},
      {"a signal before its job", -1, 15, false, nullptr, "", 1, "FAILED/UNSENT/",
       "meridox was ended by signal 15 before its record, before the fax reached the server: "
       "not handed over"},
      {"a signal while BGFAX hands it over", -1, 9, false, cutOff, "", 1, "FAILED/UNKNOWN/",
       "meridox was ended by signal 9 before its record, while BGFAX handed the fax over: not "
       "known to be handed over; the fax is /fax/in/FAILED/UNKNOWN/0S44WE8.TIF, its status text "
       "/fax/in/FAILED/UNKNOWN/0S44WE8.RCV; look at the server's queue (faxstat -s, faxq) before "
       "sending it again"},
      {"forwarded, but BGFAX never took it", 3, 0, true, [](ReceiveHookTest&) {}, kForwardScreen, 1,
       "FAILED/UNSENT/",
       "forwarded to 5550123 (meridox exit status 3), but the fax never reached the server "
       "(BGFAX did not take it from /fax/in: its line in the system log, or else meridox's job, "
       "tells why): not handed over; the fax is /fax/in/FAILED/UNSENT/0S44WE8.TIF"},
      {"forwarded, the server refused it", 3, 0, true, refuses, kForwardScreen, 1, "FAILED/UNSENT/",
       "forwarded to 5550123 (meridox exit status 3), but BGFAX set the fax aside (its line in "
       "the system log tells why): not handed over; the fax is /fax/in/FAILED/UNSENT/0S44WE8.TIF, "
       "its status text /fax/in/FAILED/UNSENT/0S44WE8.RCV"},
      {"forwarded, the server's program cut off", 3, 0, true, setAsideNotKnown, kForwardScreen, 1,
       "FAILED/UNKNOWN/",
       "but BGFAX set the fax aside (its line in the system log tells why): "
       "not known to be handed over"},
      {"forwarded, BGFAX ended while it handed it over", 3, 0, true, cutOff, kForwardScreen, 1,
       "FAILED/UNKNOWN/",
       "forwarded to 5550123 (meridox exit status 3), but BGFAX did not end its hand-over: not "
       "known to be handed over"},
      {"a signal after its record, never taken", -1, 15, true, nullptr, kForwardScreen, 1,
       "FAILED/UNSENT/",
       "meridox was ended by signal 15 once its fax was done (the status file is gone), but the "
       "fax never reached the server"},
      {"a signal after its record, its road not shown", -1, 15, true, nullptr, "", 1,
       "FAILED/UNSENT/", "but the fax never reached the server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    meridoxEnds(c.status, c.screen, c.signal, c.done, c.job);
    // Success is 0 for a fax that was held or that the server took and meridox recorded. A fax the
    // server has but whose record failed still gives 1, because someone has to see to the record.
    EXPECT_EQ(receive(), c.hookStatus) << allLogged();
    EXPECT_EQ(seenFax, std::string(kTiff, 10));
    EXPECT_EQ(seenStatus, status());
    EXPECT_TRUE(called("run /usr/bin/meridox in /setup"));
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    // Whatever the ending, the shared status file must be free again, or the next reception would
    // take it for the remains of a broken run.
    EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV"));
    EXPECT_TRUE(files.files().hasFile("/spool/recvq/fax00042.tif")) << "the server's own file";
    if (c.keptIn == nullptr) {
      EXPECT_THAT(inbound(), ElementsAreArray(std::vector<std::string>{}));
      continue;
    }
    // The folder name tells the operator what may be done: UNSENT can be retried, QUEUED must not
    // be sent again, and UNKNOWN needs a look at the server's queue first.
    std::vector<std::string> kept = {c.keptIn + name(), c.keptIn + rcv()};
    std::sort(kept.begin(), kept.end());
    EXPECT_THAT(inbound(), ElementsAreArray(kept)) << "the fax and its status text, and only they";
    // After sorting, the status text comes first, since .RCV sorts before .TIF. Its text must be
    // whole even in rows where the run had already deleted the status file, so the hook has to be
    // able to write it anew.
    EXPECT_EQ(files.files().fileBytes("/fax/in/" + kept[0]), status());
    // This also covers rows where BGFAX had removed the fax from the inbound directory: the hook
    // must still be able to produce the bytes without that name.
    EXPECT_EQ(files.files().fileBytes("/fax/in/" + kept[1]), std::string(kTiff, 10));
  }
}

// If the hook looked at once, it would find the fax in place and set it aside as not handed over,
// while the BGFAX still at work could go on to send it. A retry would then send it twice.
TEST_F(ReceiveHookTest, WaitsForABgfaxThatOutlivedItsMeridoxBeforeItLooksForTheFax) {
  // meridox was killed while its job ran; the job's BGFAX still has the fax.
  meridoxEnds(-1, "", SIGKILL);
  host.faxLocked = true;
  host.onCall = [this](const std::string& call) {
    // Reacts to the report that the fax's lock is held, and lets BGFAX finish and give the lock up
    // at that point. The second condition keeps this from happening again once the hook has the
    // lock.
    if (call == "lock fax " + placed() + ": held" && !called("lock fax " + placed())) {
      accepts(*this);
      host.faxLocked = false;
    }
  };
  EXPECT_EQ(receive(), 1);
  EXPECT_THAT(allLogged(),
              HasSubstr("meridox has ended, but a BGFAX of its job still hands the fax over: the "
                        "hook waits for it, at most 130 s"));
  EXPECT_THAT(allLogged(), HasSubstr("meridox was ended by signal 9 before its record, once BGFAX "
                                     "had handed the fax to the server: handed over"));
  // The expected order is: the run ends, the hook gets the fax's lock, it sets the fax aside, it
  // moves the status file, and it gives the lock back. Deciding the fate before the lock is held
  // would be deciding on a state that may still change.
  EXPECT_LT(at("run /usr/bin/meridox in /setup"), at("lock fax " + placed()));
  const auto kept = at("link " + placed() + " /fax/in/FAILED/QUEUED/" + name());
  EXPECT_LT(at("lock fax " + placed()), kept) << "it looks only once it holds the fax";
  EXPECT_LT(kept, at("move /fax/STATUS.RCV /fax/in/FAILED/QUEUED/" + rcv()));
  EXPECT_LT(at("move /fax/STATUS.RCV /fax/in/FAILED/QUEUED/" + rcv()),
            at("unlock fax " + placed()));
}

// The status file has one fixed path for the whole setup, so two receptions at a time would
// overwrite each other's. The turn therefore has to cover everything from the first look to the
// last removal.
TEST_F(ReceiveHookTest, TakesItsTurnBeforeItLooksAndKeepsItUntilMeridoxHasEnded) {
  meridoxEnds(2, kHoldScreen);
  receive();
  const auto lock = at("lock /setup/RECEIVE.LCK");
  // at() gives the size of the list for a missing call, so this makes sure the lock was taken
  // before its index is compared with others.
  ASSERT_LT(lock, static_cast<std::ptrdiff_t>(host.calls.size()));
  EXPECT_LT(lock, at("link /spool/recvq/fax00042.tif " + placed()));
  EXPECT_LT(lock, at("publish /fax/STATUS.RCV"));
  EXPECT_LT(at("run /usr/bin/meridox in /setup"), at("unlock /setup/RECEIVE.LCK"));
  EXPECT_LT(at("remove " + placed()), at("unlock /setup/RECEIVE.LCK"));
}

// A left status file belongs to an earlier fax, which must be settled before the new one can use
// the path. The fate depends on the evidence: a lock file naming that fax and the fax still in
// place mean UNSENT; a SENDING- name or an empty lock file means UNKNOWN.
TEST_F(ReceiveHookTest, SetsAsideWhatARunLeftByWhatIsKnownOfItBeforeItWritesItsOwn) {
  struct Case {
    const char* what;
    const char* lockText;  // what the lock file kept; "" as an earlier version left it
    const char* leftFax;   // where the old fax is, in the inbound directory
    const char* folder;
  };
  const Case cases[] = {
      {"never taken by BGFAX", "0OLDFAX.TIF\n", "0OLDFAX.TIF", "UNSENT"},
      {"being handed over", "0OLDFAX.TIF\n", "SENDING-0OLDFAX.TIF", "UNKNOWN"},
      {"left by an earlier version, which may have sent it", "", "0OLDFAX.TIF", "UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const std::string old = statusFileText("HYLAFAX", "0OLDFAX.TIF", "5559999");
    // 0OLDFAX is itself a valid number in base 36. It is lower than 0S44WE8, as O is 24 and S is
    // 28 in the second digit, so the new fax still takes its name from the clock and name() holds.
    files.files().addFile("/setup/RECEIVE.LCK", c.lockText);
    files.files().addFile("/fax/STATUS.RCV", old);
    files.files().addFile("/fax/in/" + std::string(c.leftFax), "the old fax");
    meridoxEnds(3, kForwardScreen);
    // The old fax's trouble does not change the exit status, which speaks for the fax that was
    // just received.
    EXPECT_EQ(receive(), 0) << allLogged();
    const std::string folder = "/fax/in/FAILED/" + std::string(c.folder) + "/";
    EXPECT_EQ(files.files().fileBytes(folder + "0OLDFAX.RCV"), old);
    // A fax found as SENDING-0OLDFAX.TIF loses the prefix when it is set aside, so that its name
    // matches its status text again.
    EXPECT_EQ(files.files().fileBytes(folder + "0OLDFAX.TIF"), "the old fax");
    // The run must have seen the new fax's text, which shows that the old file was moved out of
    // the way first and not overwritten or handed on.
    EXPECT_EQ(seenStatus, status());
    EXPECT_THAT(allLogged(), HasSubstr("the status file /fax/STATUS.RCV is left from a run that "
                                       "ended before its fax was accounted for (" +
                                       std::string(c.folder == std::string("UNSENT")
                                                       ? "not handed over"
                                                       : "not known to be handed over") +
                                       "): moved to " + folder +
                                       "0OLDFAX.RCV, its fax "
                                       "0OLDFAX.TIF to " +
                                       folder + "0OLDFAX.TIF"));
  }
}

// Without a fax name nothing can be said about a fate, so the file goes to UNKNOWN under its own
// name. When that name is taken it gets a suffix, here -1, and the older file keeps its contents.
TEST_F(ReceiveHookTest, AStatusFileThatNamesNoFaxIsSetAsideAlone) {
  files.files().addFile("/fax/STATUS.RCV", "one line only");
  files.files().addFile("/fax/in/FAILED/UNKNOWN/STATUS.RCV", "an older one");
  meridoxEnds(2, kHoldScreen);
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/UNKNOWN/STATUS.RCV"), "an older one");
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/UNKNOWN/STATUS.RCV-1"), "one line only");
  EXPECT_THAT(allLogged(), HasSubstr("; it names no fax"));
}

// Each of these troubles has to be found before anything is placed or written, so that the
// server's copy remains the one copy and nothing needs undoing.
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
    receiveRefused(c.breakIt, c.told);
    EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV"));
  }
}

TEST_F(ReceiveHookTest, AStatusSettingThatIsNoPlainFileIsNeverTouched) {
  struct Case {
    const char* what;
    std::function<void(ReceiveHookTest&)> lay;
    const char* told;
  };
  const Case cases[] = {
      {"a FIFO", [](ReceiveHookTest& t) { t.host.others.insert("/fax/STATUS.RCV"); },
       "the status file (line 3 of MERIDOX.CFG) /fax/STATUS.RCV is not a plain file (a FIFO or a "
       "device), which the hook never moves, copies, removes or waits for; the fax stays with "
       "the server only"},
      {"a device",
       [](ReceiveHookTest& t) {
         t.files.files().addFile("/setup/MERIDOX.CFG",
                                 "\r\n\r\n/dev/null\r\nH\r\nL\r\nD\r\n\r\n/fax/in/\r\n/setup/\r\n");
         t.host.others.insert("/dev/null");
         // With root as its owner the device would also fail the ownership check. The expected
         // message is the one about not being a plain file, so that check has to come first;
         // advice to chown a device would do harm.
         t.host.owners["/dev/null"] = 0;
       },
       "the status file (line 3 of MERIDOX.CFG) /dev/null is not a plain file (a FIFO or a "
       "device)"},
      {"a directory", [](ReceiveHookTest& t) { t.files.files().addDirectory("/fax/STATUS.RCV"); },
       "/fax/STATUS.RCV is not a plain file (a directory), which the hook never moves"},
      {"a link", [](ReceiveHookTest& t) { t.host.links.insert("/fax/STATUS.RCV"); },
       "/fax/STATUS.RCV is a symbolic link, which the hook does not follow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    receiveRefused(c.lay, c.told);
    EXPECT_THAT(inbound(), ElementsAreArray(std::vector<std::string>{}));
    for (const std::string& call : host.calls) {
      // The words end in a slash that begins the path, so "open /" plus "fax/STATUS.RCV" matches a
      // call on exactly that file. For a move or a copy this looks at the source, for publish at
      // the target.
      for (const char* touch : {"open /", "move /", "remove /", "publish /", "copy /"}) {
        EXPECT_EQ(call.rfind(std::string(touch) + "fax/STATUS.RCV", 0), std::string::npos);
        EXPECT_EQ(call.rfind(std::string(touch) + "dev/null", 0), std::string::npos);
      }
    }
  }
}

// Here the fax is already in the inbound directory when the trouble comes, so leaving it there
// would let it pass for one in progress. It is set aside for a retry, or removed if that fails
// too, because the server still has its own file.
TEST_F(ReceiveHookTest, AFaxWhoseStatusFileCannotBeWrittenIsSetAsideOrRemoved) {
  struct Case {
    const char* what;
    std::function<void(ReceiveHookTest&)> lay;
    std::vector<std::string> kept;
    const char* told;
  };
  const Case cases[] = {
      {"a read-only directory for the status file",
       [](ReceiveHookTest& t) { t.host.readOnly.insert("/fax"); },
       {"FAILED/UNSENT/0S44WE8.RCV", "FAILED/UNSENT/0S44WE8.TIF"},
       "its status file cannot be written: cannot create /fax/STATUS.RCV: read-only file system: "
       "not handed over; the fax is /fax/in/FAILED/UNSENT/0S44WE8.TIF, its status text "
       "/fax/in/FAILED/UNSENT/0S44WE8.RCV; once what failed is mended, meridox-receive --retry"},
      {"and no folder in FAILED to be had",
       [](ReceiveHookTest& t) {
         t.host.readOnly.insert("/fax");
         t.host.readOnly.insert("/fax/in/FAILED/UNSENT");
       },
       {},
       "but it cannot be set aside: cannot move /fax/in/0S44WE8.TIF: read-only file system; "
       "0S44WE8.TIF is removed from /fax/in, and the server keeps its own (recvq/fax00042.tif)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    receiveRefused(c.lay, c.told);
    EXPECT_THAT(inbound(), ElementsAreArray(c.kept));
  }
}

// Root is needed to read the server's files, and the setup owner's identity is needed for
// everything made in the setup. Files must be open before the change of user, since afterwards
// they could no longer be opened.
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
    // reset rebuilds the table of users, so this entry has to be added again for each row.
    host.users[10] = "uucp";
    reception.server = c.server;
    reception.files = c.files;
    files.files().addFile("/etc/meridox/fax-server", std::string(serverName(c.server)) + "\n");
    for (const std::string& file : c.files) {
      // The TIFF is already in the spool from reset; mgetty's pages exist nowhere until they are
      // made here.
      if (c.server == FaxServer::kMgetty) files.files().addFile(file, "page of " + file);
      host.owners[file] = c.server == FaxServer::kHylafax ? 10 : 0;
      // Makes opening the file fail for anyone but root, so a hook that changed its user too early
      // could not pass.
      host.rootOnly.insert(file);
    }
    meridoxEnds(3);
    EXPECT_EQ(receive(), 0) << allLogged();
    EXPECT_EQ(ranAs, fake::kFaxUser);
    const auto become = at("become 1000");
    // The opens on the left must have happened, as a missing call would give an index past the
    // change of user and fail.
    for (const std::string& file : c.files) EXPECT_LT(at("open " + file), become);
    EXPECT_LT(become, at("lock /setup/RECEIVE.LCK"));
    EXPECT_LT(become, at("publish /fax/STATUS.RCV"));
    if (c.server == FaxServer::kHylafax) {
      // A hard link shares its owner with the original, so it would put a file of uucp's into a
      // directory where the setup's owner must be able to work. Where the file is the setup
      // owner's already, a link is enough, as the tests without root show.
      EXPECT_TRUE(called("copy /spool/recvq/fax00042.tif " + placed()))
          << "uucp's file among the setup owner's is a copy of its own";
      EXPECT_EQ(seenFax, std::string(kTiff, 10));
    } else {
      EXPECT_EQ(unbundlePages(seenFax).size(), 2u);
    }
    EXPECT_THAT(allLogged(), HasSubstr("; meridox runs in /setup as fax"));
  }
}

// The user comes from who owns the setup directory, not from who calls the hook. Only root can
// change to that owner, so a hook run by another user can serve just a setup of its own, and
// --allow-root does not widen that.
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
    meridoxEnds(2, kHoldScreen);
    EXPECT_EQ(receive(), c.hookStatus);
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    EXPECT_EQ(ranSomething(), c.hookStatus == 0);
    if (c.hookStatus == 0) {
      // In the rows that succeed the caller and the setup's owner are the same user, so the run
      // must have kept the caller's identity.
      EXPECT_EQ(ranAs, c.hookUser);
    }
    // A refused user must leave no trace: no lock file made and no fax placed, as either would
    // belong to the wrong user and block the right one later.
    EXPECT_FALSE(called("lock /setup/RECEIVE.LCK") && c.hookStatus != 0);
    EXPECT_FALSE(files.files().hasFile(placed()) && c.hookStatus != 0);
  }
}

// The lock file, status file, log and FAILED folders are checked before the fax is placed. If the
// log belonged to root, say, meridox would fail on it after the server already had the fax, and
// the fax would end up without a record.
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
       "the status file (line 3 of MERIDOX.CFG) /fax/STATUS.RCV is root's, made when meridox ran "
       "as root: as root, run chown -R fax: /setup /fax/in /fax/STATUS.RCV; the fax stays"},
      {"a folder of root's",
       [](ReceiveHookTest& t) {
         t.files.files().addDirectory("/fax/in/FAILED");
         t.host.owners["/fax/in/FAILED"] = 0;
       },
       "the folder /fax/in/FAILED is root's, made when meridox ran as root"},
      {"a folder that is a link", [](ReceiveHookTest& t) { t.host.links.insert("/fax/in/FAILED"); },
       "the folder /fax/in/FAILED is a symbolic link, which the hook does not follow"},
      {"a fate's folder that is a link",
       [](ReceiveHookTest& t) { t.host.links.insert("/fax/in/FAILED/UNSENT"); },
       "the folder /fax/in/FAILED/UNSENT is a symbolic link, which the hook does not follow"},
      {"a fate's folder of another's",
       [](ReceiveHookTest& t) {
         t.files.files().addDirectory("/fax/in/FAILED/QUEUED");
         t.host.owners["/fax/in/FAILED/QUEUED"] = 2000;
       },
       "the folder /fax/in/FAILED/QUEUED is 2000's, not fax's"},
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
    // reset does not remove the log, so without this a log laid by one row would still be there
    // for the next.
    files.files().deleteForTest("/setup/MERIDOX.LOG");
    receiveRefused(c.lay, c.told);
    EXPECT_FALSE(files.files().hasFile(placed()));
    EXPECT_FALSE(called("publish /fax/STATUS.RCV"));
  }
}

// A job file opened by its name can be exchanged between being written and being opened by whoever
// may write to its directory. So with COMSPEC set the owner and the mode of the directories
// matter, and without it they are not checked.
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
         // User 2000 is not in the table of users here, so the message falls back on the number.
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
    // A row with no expected text is one that must run, so `told` decides both the exit status
    // and, below, whether meridox was started.
    EXPECT_EQ(receive(), c.told ? 1 : 0) << allLogged();
    if (c.told) {
      EXPECT_THAT(allLogged(), HasSubstr(c.told));
    }
    EXPECT_EQ(ranSomething(), c.told == nullptr);
  }
}

// Giving up leaves the fax where it was, since the hook places nothing before it has the turn. The
// wait is kTurnWait, 300 s, which the host is given as 300000 ms.
TEST_F(ReceiveHookTest, ATurnThatDoesNotComeLeavesTheFaxWithTheServer) {
  host.turnTaken = true;
  meridoxEnds(3);
  EXPECT_EQ(receive(), 1);
  EXPECT_TRUE(called("lock /setup/RECEIVE.LCK: waited 300000 ms"));
  EXPECT_THAT(allLogged(), HasSubstr("its turn (a lock on /setup/RECEIVE.LCK) did not come within "
                                     "300 s; the fax stays with the server only"));
  EXPECT_FALSE(ranSomething());
  EXPECT_FALSE(files.files().hasFile(placed()));
  EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV"));
}

// The name in a left status file is just text and could point at a file the hook has no business
// with. The status text is still moved, to clear the path, while the file it names is left alone
// and the reason is logged.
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
    // There is no lock file after reset, so nothing confirms that the old fax was not sent, and
    // its text goes to UNKNOWN.
    files.files().addFile("/fax/STATUS.RCV", statusFileText("HYLAFAX", "0OLDFAX.TIF", "5559999"));
    c.lay(*this);
    meridoxEnds(3);
    EXPECT_EQ(receive(), 0);
    EXPECT_THAT(allLogged(), HasSubstr("(not known to be handed over): moved to "
                                       "/fax/in/FAILED/UNKNOWN/0OLDFAX.RCV" +
                                       std::string(c.told)));
    EXPECT_FALSE(files.files().hasFile("/fax/in/FAILED/UNKNOWN/0OLDFAX.TIF"));
  }
}

// The rest of the chain deals with one file for a fax, so mgetty's pages are bundled into one, and
// their order must be that of the command line.
TEST_F(ReceiveHookTest, KeepsMgettysPagesInOneFileInTheirOrder) {
  files.files().addFile("/etc/meridox/fax-server", "mgetty\n");
  files.files().addFile("/var/spool/fax/incoming/fn1234567ttyS0.01", "first page");
  files.files().addFile("/var/spool/fax/incoming/fn1234567ttyS0.02", "second page");
  std::string problem;
  // The 0 is the hang-up code and the 2 the number of pages, followed by that many files.
  std::optional<Reception> mgetty = receptionOf(
      {"mgetty", "/setup", "0", "+49 30 1234567", "2", "/var/spool/fax/incoming/fn1234567ttyS0.01",
       "/var/spool/fax/incoming/fn1234567ttyS0.02"},
      problem);
  // Stops the test here, as the next line takes the value out of the optional.
  ASSERT_TRUE(mgetty) << problem;
  reception = *mgetty;
  // A failing run keeps the bundle in FAILED/UNSENT, so it can be compared below with what meridox
  // was given.
  meridoxEnds(1);
  EXPECT_EQ(receive(), 1);
  EXPECT_EQ(name().substr(7), ".TAR");
  EXPECT_EQ(unbundlePages(seenFax),
            (std::vector<FaxPage>{{"first page", false}, {"second page", false}}));
  EXPECT_EQ(seenStatus, statusFileText("MGETTY", name(), "+49 30 1234567"));
  EXPECT_THAT(allLogged(), HasSubstr("fax /var/spool/fax/incoming/fn1234567ttyS0.01 (2 pages) "
                                     "from \"+49 30 1234567\""));
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/UNSENT/" + name()), seenFax);
}

// A setting that disagrees with the caller is worth a line in the log but is no reason to refuse a
// fax that has arrived; the reception goes on and succeeds.
TEST_F(ReceiveHookTest, SaysSoWhenTheSettingNamesTheOtherServer) {
  files.files().addFile("/etc/meridox/fax-server", "mgetty\n");
  meridoxEnds(2, kHoldScreen);
  EXPECT_EQ(receive(), 0);
  EXPECT_THAT(allLogged(), HasSubstr("names mgetty, but this fax came from hylafax"));
}

// The lock file keeps the last name given, and the next is the higher of that number plus one and
// the clock. For example 0S44WE8 in the same second gives 0S44WE9; 100 s later the clock wins, and
// 14 * 36 + 8 + 100 = 612 = 17 * 36 gives the ending H0.
TEST_F(ReceiveHookTest, NamesAreUniqueForTheLifeOfTheSetup) {
  struct Case {
    const char* what;
    const char* lockText;  // before
    long long seconds;
    std::function<void(ReceiveHookTest&)> lay;
    const char* named;
  };
  const Case cases[] = {
      {"the first, by the clock", "", kNow, nullptr, "0S44WE8.TIF"},
      {"in the same second as the last", "0S44WE8.TIF\n", kNow, nullptr, "0S44WE9.TIF"},
      {"after a clock set back", "0S44WE8.TIF\n", kNow - 3600, nullptr, "0S44WE9.TIF"},
      {"a while after the last", "0S44WE8.TIF\n", kNow + 100, nullptr, "0S44WH0.TIF"},
      {"the name taken in FAILED", "0S44WE8.TIF\n", kNow,
       [](ReceiveHookTest& t) { t.files.files().addFile("/fax/in/FAILED/QUEUED/0S44WE9.RCV", ""); },
       "0S44WEA.TIF"},
      {"the name being handed over", "0S44WE8.TIF\n", kNow,
       [](ReceiveHookTest& t) { t.files.files().addFile("/fax/in/SENDING-0S44WE9.TIF", ""); },
       "0S44WEA.TIF"},
      {"a lock file that names no fax", "junk\n", kNow, nullptr, "0S44WE8.TIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    files.files().addFile("/setup/RECEIVE.LCK", c.lockText);
    host.seconds = c.seconds;
    if (c.lay) c.lay(*this);
    std::string seen;
    // Scripted here and not with meridoxEnds, whose placed() assumes the default name, while these
    // rows are about other names. Deleting the status file and ending with 2 makes it a held fax.
    host.programs = [&](const ProgramStart&) {
      seen = files.files().fileBytes("/fax/STATUS.RCV");
      files.files().deleteForTest("/fax/STATUS.RCV");
      return ProgramEnd{true, 2, 0, kHoldScreen};
    };
    EXPECT_EQ(receive(), 0) << allLogged();
    EXPECT_EQ(seen, statusFileText("HYLAFAX", c.named, "555 010 0199"));
    EXPECT_EQ(files.files().fileBytes("/setup/RECEIVE.LCK"), c.named + std::string("\n"));
    // Were the name used first and the hook cut off before keeping it, the next reception could
    // give the same name to another fax.
    EXPECT_LT(at("keep /setup/RECEIVE.LCK: " + std::string(c.named) + "\n"),
              at("link /spool/recvq/fax00042.tif /fax/in/" + std::string(c.named)))
        << "kept before it is used";
  }
  // Thirty faxes in one second: thirty names, one after the other.
  reset();
  std::vector<std::string> names;
  host.programs = [&](const ProgramStart&) {
    // Takes the eleven characters of the name from offset 71 of the status text; this depends on
    // the layout statusFileText gives, and must follow it if that changes.
    names.push_back(files.files().fileBytes("/fax/STATUS.RCV").substr(71, 11));
    files.files().deleteForTest("/fax/STATUS.RCV");
    return ProgramEnd{true, 2, 0, kHoldScreen};
  };
  // The clock stands still, so from the second fax on the number comes from the lock file. Thirty
  // faxes go from 0S44WE8 past 0S44WEZ to 0S44WF1, which takes the count over a carry into the
  // next digit.
  for (int i = 0; i < 30; ++i) {
    // Set again for each fax, because its name is relative and must resolve whatever directory the
    // round before ended in.
    files.files().setCwd("/spool");
    receive();
  }
  ASSERT_EQ(names.size(), 30u) << allLogged();
  // Strictly rising names are also distinct ones, so this checks order and uniqueness together.
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
}

// Every call the hook makes, a signal may come at, or fail: whatever then
// happens, the fax is held and gone, handed to the server (BGFAX took it),
// still with the server only, or in FAILED/ with its status text, and
// nothing else of what the hook made stays.
TEST_F(ReceiveHookTest, ASignalOrAFailureAtAnyStepLeavesTheFaxAccountedFor) {
  struct Road {
    const char* what;
    int status;
    const char* screen;
    Job job;
  };
  // Three roads through receiveFax that differ in the calls made after the run, so that the steps
  // of removing and of setting aside are interrupted as well.
  const Road roads[] = {{"forwarded", 3, kForwardScreen, accepts},
                        {"held", 2, kHoldScreen, nullptr},
                        {"refused by the server", 3, kForwardScreen, refuses}};
  for (const Road& road : roads) {
    reset();
    meridoxEnds(road.status, road.screen, 0, false, road.job);
    receive();
    // An undisturbed reception counts the calls. The loops then repeat it once for each call and
    // each kind of trouble, so a new call in the hook is covered without a change here.
    const std::size_t steps = host.calls.size();
    for (const bool failure : {false, true}) {
      for (std::size_t step = 1; step <= steps; ++step) {
        SCOPED_TRACE(std::string(road.what) + (failure ? ", a failure" : ", a signal") +
                     " at call " + std::to_string(step));
        reset();
        meridoxEnds(road.status, road.screen, 0, false, road.job);
        std::size_t seen = 0;
        host.onCall = [&, failure](const std::string& call) {
          // Strikes once, at the chosen call. What the hook does afterwards to clean up meets no
          // further trouble.
          if (++seen != step) return;
          if (!failure) {
            host.signalled = SIGTERM;
          } else if (call.rfind("log ", 0) != 0 && call.rfind("error ", 0) != 0 &&
                     call != "hold terminations") {
            throw std::system_error(EIO, std::generic_category(), "a disk that fails");
          }
        };
        const int hookStatus = receive();
        const std::vector<std::string> left = inbound();
        const std::string told = allLogged();
        // The one accepted way for a file to remain outside FAILED is that the log says so, naming
        // where it stays.
        const bool stays = told.find("; it stays as /fax/in/") != std::string::npos;
        if (!stays) {
          EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV")) << told;
        }
        // With nothing left in the inbound directory there are three honest outcomes: the run
        // dealt with the fax, the fax was never placed, or it was removed and the log points to
        // the server's own copy.
        if (left.empty()) {
          const bool handled = hookStatus == 0 && ranSomething();
          const bool neverPlaced = told.find("stays with the server only") != std::string::npos;
          const bool removed = told.find("the server keeps its own") != std::string::npos;
          EXPECT_TRUE(handled || neverPlaced || removed) << told;
          continue;
        }
        std::string fate;
        for (const std::string& file : left) {
          if (file.rfind("FAILED/", 0) == 0) {
            // Cuts the folder out of the path: in FAILED/UNSENT/0S44WE8.TIF the first 7 characters
            // go, and the last slash at 13 leaves 6, which is UNSENT.
            const std::string folder = file.substr(7, file.rfind('/') - 7);
            // The fax and its status text must not be split between folders, or the operator would
            // be told two different things about one fax.
            EXPECT_TRUE(fate.empty() || fate == folder) << "one fate for the fax: " << told;
            fate = folder;
            EXPECT_TRUE(file.substr(file.rfind('/') + 1) == name() ||
                        file.substr(file.rfind('/') + 1) == rcv())
                << file;
          } else {
            EXPECT_TRUE(stays) << file << " is not accounted for: " << told;
            EXPECT_TRUE(file == name() || file == "SENDING-" + name()) << file;
          }
        }
        if (!fate.empty()) {
          EXPECT_TRUE(fate == "UNSENT" || fate == "UNKNOWN" || fate == "QUEUED") << fate;
          // A status text alone in the folder would promise a fax that is not there, unless the
          // log admits that the fax stayed elsewhere.
          EXPECT_TRUE(std::find(left.begin(), left.end(), "FAILED/" + fate + "/" + name()) !=
                          left.end() ||
                      stays)
              << "the fax itself is set aside: " << told;
          // BGFAX is started by meridox's job, so before a run the fax cannot have reached the
          // server, and a more doubtful fate would keep the operator from retrying.
          if (!ranSomething()) {
            EXPECT_EQ(fate, "UNSENT") << "nothing reached the server: " << told;
          }
          // The colon is part of the search, as it keeps ": handed over" from matching inside ":
          // not handed over" or ": not known to be handed over".
          EXPECT_THAT(told, HasSubstr(fate == "UNSENT"   ? ": not handed over"
                                      : fate == "QUEUED" ? ": handed over"
                                                         : ": not known to be handed over"));
        }
        // Files that remain normally mean 1. The exception is a held fax that could not be
        // removed: the hold itself succeeded, so the status is 0 although the file stays.
        EXPECT_EQ(hookStatus, stays && told.find("held (") != std::string::npos ? 0 : 1) << told;
      }
    }
  }
}

// Up to the start of meridox, stopping is cheap, and what must be undone depends on how far the
// hook came: before the fax is placed there is nothing to clear, afterwards it goes to
// FAILED/UNSENT, from where it can be retried.
TEST_F(ReceiveHookTest, ASignalBeforeMeridoxRunsStopsTheHookThere) {
  struct Case {
    const char* atCall;  // the signal comes right after it
    const char* told;
    bool placed;
  };
  const Case cases[] = {
      {"become 1000", "stopped by signal 15 before its turn; the fax stays with the server only",
       false},
      {"lock /setup/RECEIVE.LCK: waiting",
       "stopped by signal 15 while it waited for its turn; the fax stays with the server only",
       false},
      {"lock /setup/RECEIVE.LCK",
       "stopped by signal 15 before the fax was placed; the fax stays with the server only", false},
      {"link /spool/recvq/fax00042.tif /fax/in/0S44WE8.TIF",
       "stopped by signal 15 before meridox ran: not handed over; the fax is "
       "/fax/in/FAILED/UNSENT/0S44WE8.TIF, its status text /fax/in/FAILED/UNSENT/0S44WE8.RCV",
       true},
      {"publish /fax/STATUS.RCV", "stopped by signal 15 before meridox ran: not handed over", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atCall);
    reset();
    // Started as root so that the change of user, the first point tested, takes place.
    host.uid = 0;
    // The turn is taken just for the row that is interrupted while waiting; in the others the lock
    // must be had at once for the hook to reach their step.
    host.turnTaken = std::string(c.atCall).find("waiting") != std::string::npos;
    meridoxEnds(3);
    host.onCall = [&](const std::string& call) {
      if (call == c.atCall) host.signalled = SIGTERM;
    };
    EXPECT_EQ(receive(), 1);
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    EXPECT_FALSE(ranSomething());
    EXPECT_EQ(!inbound().empty(), c.placed);
    EXPECT_FALSE(files.files().hasFile("/fax/STATUS.RCV"));
  }
}

// A retry takes the same road as a new fax: it gets a new name and a new status text, with the
// station ID carried over from the old text, and the old pair leaves FAILED/UNSENT.
TEST_F(ReceiveHookTest, TakesBackAFaxNeverHandedOverAndRunsItAsAReception) {
  for (const FaxServer server : {FaxServer::kHylafax, FaxServer::kMgetty}) {
    SCOPED_TRACE(serverName(server));
    reset();
    const std::string old = server == FaxServer::kHylafax ? "0OLDFAX.TIF" : "0OLDFAX.TAR";
    const std::string title = server == FaxServer::kHylafax ? "HYLAFAX" : "MGETTY";
    files.files().addFile("/fax/in/FAILED/UNSENT/" + old, "the old fax");
    files.files().addFile("/fax/in/FAILED/UNSENT/0OLDFAX.RCV",
                          statusFileText(title, old, "555 010 0177"));
    // The fax is named relative to this directory, as an operator standing in FAILED would type
    // it.
    files.files().setCwd("/fax/in/FAILED");
    std::string problem;
    const std::optional<Reception> retry =
        receptionOf({"--retry", "/setup", "UNSENT/" + old}, problem);
    ASSERT_TRUE(retry) << problem;
    reception = *retry;
    // The test needs this too: name() takes the .TIF or .TAR ending from it when the expected
    // names are built.
    reception.server = server;  // as the status text says, whatever the command line's
    meridoxEnds(3);
    EXPECT_EQ(receive(), 0) << allLogged();
    EXPECT_EQ(seenFax, "the old fax");
    EXPECT_EQ(seenStatus, statusFileText(title, name(), "555 010 0177"));
    EXPECT_THAT(inbound(), ElementsAreArray(std::vector<std::string>{}))
        << "taken from FAILED/UNSENT, with its status text, and handed over";
    EXPECT_THAT(allLogged(), HasSubstr("fax /fax/in/FAILED/UNSENT/" + old +
                                       " from \"555 010 0177\", taken back: "
                                       "/fax/in/FAILED/UNSENT/" +
                                       old + " is in /fax/in again, as " + name()));
    EXPECT_THAT(allLogged(), HasSubstr("forwarded to 5550123 (meridox exit status 3); BGFAX "
                                       "handed " +
                                       name() + " to the server"));
  }
}

// The exact list shows that the old pair is gone, so a fax refused again exists once, under its
// newest name, and can be taken back again.
TEST_F(ReceiveHookTest, ARetryThatFailsAgainIsSetAsideAgainUnderItsNewName) {
  files.files().addFile("/fax/in/FAILED/UNSENT/0OLDFAX.TIF", "the old fax");
  files.files().addFile("/fax/in/FAILED/UNSENT/0OLDFAX.RCV",
                        statusFileText("HYLAFAX", "0OLDFAX.TIF", "555 010 0177"));
  reception.retry = true;
  reception.files = {"/fax/in/FAILED/UNSENT/0OLDFAX.TIF"};
  meridoxEnds(3, kForwardScreen, 0, false, refuses);
  EXPECT_EQ(receive(), 1);
  EXPECT_THAT(inbound(), ElementsAreArray({"FAILED/UNSENT/" + rcv(), "FAILED/UNSENT/" + name()}));
  // The reception still carries the default ID ending in 0199, yet the new text has the one ending
  // in 0177: for a retry the old status text is what counts.
  EXPECT_EQ(files.files().fileBytes("/fax/in/FAILED/UNSENT/" + rcv()),
            statusFileText("HYLAFAX", name(), "555 010 0177"));
}

// Which folder the fax lies in decides whether it may be sent again. A retry from QUEUED would
// send it twice and one from UNKNOWN might, so both are refused with advice on what to do first.
TEST_F(ReceiveHookTest, TakesBackOnlyAFaxNeverHandedOver) {
  struct Case {
    const char* what;
    std::string fax;
    std::function<void(ReceiveHookTest&)> lay;
    const char* told;
  };
  const Case cases[] = {
      {"handed over", "/fax/in/FAILED/QUEUED/0OLDFAX.TIF", nullptr,
       "/fax/in/FAILED/QUEUED/0OLDFAX.TIF was handed over: the server has it, and only its record "
       "is missing, so sending it again sends it twice; nothing done"},
      {"not known", "/fax/in/FAILED/UNKNOWN/0OLDFAX.TIF", nullptr,
       "/fax/in/FAILED/UNKNOWN/0OLDFAX.TIF is not known to be handed over: look at the server's "
       "queue (faxstat -s, faxq), and only when the server does not have it, move it and its "
       ".RCV to /fax/in/FAILED/UNSENT and take it back from there; nothing done"},
      {"set aside by an earlier version", "/fax/in/FAILED/0OLDFAX.TIF", nullptr,
       "/fax/in/FAILED/0OLDFAX.TIF is not in /fax/in/FAILED/UNSENT, where this setup keeps the "
       "faxes never handed over"},
      {"no status text beside it", "/fax/in/FAILED/UNSENT/0OLDFAX.TIF",
       [](ReceiveHookTest& t) {
         t.files.files().deleteForTest("/fax/in/FAILED/UNSENT/0OLDFAX.RCV");
       },
       "/fax/in/FAILED/UNSENT/0OLDFAX.TIF has no status text /fax/in/FAILED/UNSENT/0OLDFAX.RCV "
       "beside it that tells its server and its station ID; nothing done"},
      {"another's", "/fax/in/FAILED/UNSENT/0OLDFAX.TIF",
       [](ReceiveHookTest& t) { t.host.owners["/fax/in/FAILED/UNSENT/0OLDFAX.TIF"] = 2000; },
       "/fax/in/FAILED/UNSENT/0OLDFAX.TIF is not a plain file of fax's; nothing done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const std::string folder = c.fax.substr(0, c.fax.rfind('/'));
    files.files().addFile(c.fax, "the old fax");
    files.files().addFile(folder + "/0OLDFAX.RCV",
                          statusFileText("HYLAFAX", "0OLDFAX.TIF", "555 010 0177"));
    // Applied after the pair has been made, because a row may take one of the two files away again
    // or give it to another user.
    if (c.lay) c.lay(*this);
    const std::vector<std::string> before = inbound();
    reception.retry = true;
    reception.files = {c.fax};
    meridoxEnds(3);
    EXPECT_EQ(receive(), 1);
    EXPECT_THAT(allLogged(), HasSubstr(c.told));
    EXPECT_FALSE(ranSomething());
    // A refusal must leave the pair where it lies, so that the operator can follow the advice and
    // try again.
    EXPECT_EQ(inbound(), before) << "nothing moved";
  }
}

TEST(ReceptionTest, ReadsEachServersCallingConventionAndTheRetry) {
  struct Case {
    std::vector<std::string> args;
    bool valid;
    std::vector<std::string> files;
    const char* stationId;
    bool retry;
  };
  // --allow-root is taken once and in front, so it is refused when doubled or after --retry.
  // HylaFAX's station ID may be missing and is then empty, while mgetty needs at least one page
  // and --retry exactly one fax.
  const Case cases[] = {
      {{"hylafax", "/s", "recvq/fax1.tif", "5551234"}, true, {"recvq/fax1.tif"}, "5551234", false},
      {{"hylafax", "/s", "recvq/fax1.tif"}, true, {"recvq/fax1.tif"}, "", false},
      {{"hylafax", "/s"}, false, {}, "", false},
      {{"hylafax", "/s", "a", "b", "c"}, false, {}, "", false},
      {{"mgetty", "/s", "0", "ID", "1", "ff1.01"}, true, {"ff1.01"}, "ID", false},
      {{"mgetty", "/s", "0", "ID", "2", "ff1.01", "ff1.02"},
       true,
       {"ff1.01", "ff1.02"},
       "ID",
       false},
      {{"mgetty", "/s", "0", "ID", "0"}, false, {}, "", false},
      {{"sendfax", "/s", "x"}, false, {}, "", false},
      {{}, false, {}, "", false},
      {{"--allow-root", "hylafax", "/s", "recvq/fax1.tif"}, true, {"recvq/fax1.tif"}, "", false},
      {{"--allow-root", "mgetty", "/s", "0", "ID", "1", "ff1.01"}, true, {"ff1.01"}, "ID", false},
      {{"--allow-root"}, false, {}, "", false},
      {{"--allow-root", "--allow-root", "hylafax", "/s", "f"}, false, {}, "", false},
      {{"--retry", "/s", "FAILED/UNSENT/0A.TIF"}, true, {"FAILED/UNSENT/0A.TIF"}, "", true},
      {{"--allow-root", "--retry", "/s", "0A.TAR"}, true, {"0A.TAR"}, "", true},
      {{"--retry", "/s"}, false, {}, "", false},
      {{"--retry", "/s", "a", "b"}, false, {}, "", false},
      {{"--retry", "--allow-root", "/s", "a"}, false, {}, "", false},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<Reception> reception = receptionOf(c.args, problem);
    ASSERT_EQ(reception.has_value(), c.valid) << problem;
    // The problem text is set exactly when the command line is refused, so a caller can print it
    // without checking further.
    EXPECT_EQ(problem.empty(), c.valid);
    // Also keeps the checks below from the row with no arguments, where args.front() would have
    // nothing to return.
    if (!reception) continue;
    EXPECT_EQ(reception->setupDir, "/s");
    EXPECT_EQ(reception->files, c.files);
    EXPECT_EQ(reception->stationId, c.stationId);
    EXPECT_EQ(reception->retry, c.retry);
    EXPECT_EQ(reception->allowRoot, c.args.front() == "--allow-root");
  }
}

TEST(FaxNameTest, ElevenBytesOfDigitsLettersAndOneDotThatSortAsTheyCame) {
  std::string previous;
  // The edges of the range: 35 is the last number of one digit (Z), 36 the first of two (10), and
  // 78,364,164,095 is 36^7 - 1, or ZZZZZZZ, the highest that fits seven digits.
  for (unsigned long long number : {0ULL, 35ULL, 36ULL, 1'700'000'000ULL, 78'364'164'095ULL}) {
    const std::string name = faxNameOf(number, FaxServer::kHylafax);
    EXPECT_EQ(name.size(), 11u);
    // The first character outside digits and capitals must be the dot at index 7, which shows that
    // short numbers are filled up with zeros to seven digits.
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 7u) << name;
    EXPECT_EQ(name.substr(7), ".TIF");
    // Sorting as text equals sorting by number because the length is fixed and digits come before
    // capitals in ASCII.
    EXPECT_LT(previous, name);
    EXPECT_EQ(faxNumberOf(name), number);
    previous = name;
  }
  EXPECT_EQ(faxNameOf(35, FaxServer::kMgetty), "000000Z.TAR");
  EXPECT_EQ(faxNameOf(36, FaxServer::kMgetty), "0000010.TAR");
  // The lock file keeps the name with a line end, so whatever follows the seven digits must not
  // matter.
  EXPECT_EQ(faxNumberOf("0000010.TAR\n"), 36u);
  // Refused are an empty text, one of six characters, a small letter and a minus sign; a looser
  // parser that took the last two would accept names faxNameOf does not give.
  for (const char* junk : {"", "000001", "00000a0.TIF", "0000-10.TIF"}) {
    EXPECT_FALSE(faxNumberOf(junk)) << junk;
  }
}

TEST(FaxNameTest, TheNextNumberIsOneMoreButNeverBehindTheClock) {
  EXPECT_EQ(nextFaxNumber(std::nullopt, kNow), static_cast<unsigned long long>(kNow));
  EXPECT_EQ(nextFaxNumber(kNow, kNow), static_cast<unsigned long long>(kNow + 1));
  // With the last fax 50 s ahead of the clock the count goes on from it, to kNow + 51; in the next
  // line it is 50 s behind, its successor kNow - 49 is lower than the clock, and the clock wins.
  EXPECT_EQ(nextFaxNumber(kNow + 50, kNow), static_cast<unsigned long long>(kNow + 51));
  EXPECT_EQ(nextFaxNumber(kNow - 50, kNow), static_cast<unsigned long long>(kNow));
  // A time before 1970 counts as 0. Converted as it stands to an unsigned number, -5 would become
  // a huge one that does not fit seven digits.
  EXPECT_EQ(nextFaxNumber(std::nullopt, -5), 0u);
}

}  // namespace
}  // namespace meridox
