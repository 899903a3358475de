/*
 * Checks, on a fake host, when the fax server warnings appear, what they say and that getting them
 * starts no program. The tests fill a FakePlatform with files, lay a FakeFaxHost over it, make the
 * server side work with serverTakesJobs where that matters, and then change what the case is
 * about, so that a warning can be put down to that change. They cover the search for the mark in a
 * program read in pieces, faxServerWarnings with its choice of BGFAX and setting file, and
 * serverWarnings for one named server. The fake host records its calls, which the table tests read
 * afterwards.
 */
#include "check/fax_server_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "faxserver/fax_server.h"
#include "testing/fake_fax_host.h"

namespace meridox::check {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The warnings quote this path, and the expected texts below spell it out again, so a change here
// must be made there too.
constexpr const char* kSetting = "/etc/meridox/fax-server";
// The helper the check looks at when no faxspool script names another; the case with FAXQ_HELPER
// below moves it elsewhere.
constexpr const char* kHelper = "/usr/lib/mgetty-fax/faxq-helper";
// The number does not show in the expected texts: the advice on the helper's mode gives the name
// host.users holds for its owner, uucp.
constexpr unsigned kUucp = 10;

// A server that takes jobs: hfaxd greets, and faxspool's helper, fax.allow
// and a faxrunqd let mgetty's queue take and send them.
void serverTakesJobs(fake::FakePlatform& files, fake::FakeFaxHost& host) {
  // Gives the same greeting whatever address is asked. The leading 220 is what makes it count as
  // ready, as the cases with a 421 and with an empty greeting show.
  host.services = [](const std::string&, const std::string&) {
    return ServiceAnswer{true, "220 fax server (HylaFAX (tm) Version 6.0.7) ready.", ""};
  };
  // The literal is in two parts because a hex escape takes in all the hex digits that follow it:
  // in one piece, the E of ELF would become part of the number.
  files.files().addFile(kHelper,
                        "\x7f"
                        "ELF");
  // 04755 is the set-user-id bit, 04000, on top of 0755; a case below takes the bit away and gets
  // a warning.
  host.modes[kHelper] = 04755;
  host.owners[kHelper] = kUucp;
  host.users[kUucp] = "uucp";
  // The texts that say a path cannot be read by fax show that the fake host runs the check under
  // this name. The mgetty test replaces the list with one for the setup directory's owner.
  files.files().addFile("/etc/mgetty/fax.allow", "fax\n");
  // A running faxrunqd is enough for the queue to be sent, so no crontab is needed; the cases
  // about cron lines clear this set first.
  host.running.insert("faxrunqd");
}

// A program file read in pieces of at most `chunk` bytes; counts what was read.
struct ProgramFile {
  std::string bytes;
  std::size_t chunk = kProgramPiece;
  std::uint64_t read = 0;

  // The returned function holds a pointer to this object, so the ProgramFile must stay where it is
  // and outlive the search that calls it.
  PieceAt pieces() {
    return [this](std::uint64_t offset) {
      // An empty piece tells the end of the file, and the test also keeps the subtraction below
      // from wrapping round for an offset past the end.
      if (offset >= bytes.size()) return std::string();
      const std::size_t n = std::min<std::uint64_t>(chunk, bytes.size() - offset);
      // Bytes handed out twice count twice, so comparing this sum with the file's size also shows
      // that no part was read again.
      read += n;
      return bytes.substr(offset, n);
    };
  }
};

// A search that looked at each piece alone would miss a mark lying across a cut, so the table
// varies where the cuts fall as well as where the mark stands.
TEST(FaxServerCheckTest, FindsTheMarkWhereverThePiecesCutIt) {
  const std::string mark = kSendCommandMark;
  const std::string big(3 << 20, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t chunk;
    bool holds;
  };
  // With pieces of 7 bytes, the six of abcdef leave just the mark's first byte in the first piece.
  // With kProgramPiece - 5 bytes of filler, its first five bytes end one full piece and the rest
  // begin the next. The cases without the mark hold a near miss or nothing: all but its last byte,
  // a foreign byte after its first ten, or an empty file.
  const Case cases[] = {
      {"the mark alone", mark, kProgramPiece, true},
      {"cut by every piece", "ab" + mark + "cd", 5, true},
      {"its first byte at a piece's end", "abcdef" + mark, 7, true},
      {"one byte a piece", "x" + mark + "x", 1, true},
      {"across two whole pieces", std::string(kProgramPiece - 5, 'x') + mark, kProgramPiece, true},
      {"at the end of megabytes", big + mark, kProgramPiece, true},
      {"only its start at the end", big + mark.substr(0, mark.size() - 1), kProgramPiece, false},
      {"broken by a byte", mark.substr(0, 10) + "?" + mark.substr(10), 4, false},
      {"an empty file", "", kProgramPiece, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFile file{c.bytes, c.chunk};
    EXPECT_EQ(holdsSendCommandMark(file.pieces()), c.holds);
    // No mark: not until the end.
    if (!c.holds) {
      // Giving up early could miss a mark further on. For the mark short of its last byte after 3
      // MiB, the count must be 3,145,728 plus the mark's size less one.
      EXPECT_EQ(file.read, c.bytes.size());
    }
  }
}

// The program file is megabytes: the look stops at the mark.
TEST(FaxServerCheckTest, ReadsNoFurtherThanTheMark) {
  // The mark begins at byte 4, so the first piece already holds it. The count is one full piece,
  // not the few bytes up to the mark, because a piece is read whole before it is searched.
  ProgramFile file{
      "\x7f"
      "ELF" +
      std::string(kSendCommandMark) + std::string(3 << 20, 'x')};
  EXPECT_TRUE(holdsSendCommandMark(file.pieces()));
  EXPECT_EQ(file.read, kProgramPiece);
}

// A warning needs three things together: COMSPEC is not set, the BGFAX on PATH holds the mark, and
// the setting does not lead to a server whose program is installed.
TEST(FaxServerCheckTest, WarnsOnlyWhenTheJobsBgfaxIsOursAndItsServerCannotQueue) {
  struct Case {
    const char* what;
    bool comspec;
    bool bgfaxOnPath;
    std::string bgfaxBytes;
    const char* setting;  // nullptr: no setting file
    std::set<std::string> installed;
    const char* warning;  // nullptr: none
  };
  const std::string ours =
      "\x7f"
      "ELF..." +
      std::string(kSendCommandMark) + "...";
  // Each server needs its own program, sendfax for hylafax and faxspool for mgetty, so having the
  // other one does not help. A setting file holding just a comment is told apart from one that
  // cannot be read. The last three cases have no setting at all and still expect silence, because
  // the job's BGFAX is not ours, is not found or is not what runs.
  const Case cases[] = {
      {"queueing program there", false, true, ours, "hylafax\n", {"sendfax"}, nullptr},
      {"mgetty's there", false, true, ours, "mgetty\n", {"faxspool"}, nullptr},
      {"no sendfax",
       false,
       true,
       ours,
       "hylafax\n",
       {"faxspool"},
       "names, hylafax, and no sendfax is found on PATH"},
      {"mgetty's sendfax is no faxspool",
       false,
       true,
       ours,
       "mgetty\n",
       {"sendfax"},
       "names, mgetty, and no faxspool is found on PATH"},
      {"no setting",
       false,
       true,
       ours,
       nullptr,
       {"sendfax"},
       "names, but it cannot be read (no such file or directory): every forwarded fax"},
      {"a setting that names none",
       false,
       true,
       ours,
       "# later\n",
       {"sendfax"},
       "names, but it names no server"},
      {"another BGFAX", false, true, "#!/bin/sh\necho sent\n", nullptr, {}, nullptr},
      {"no BGFAX", false, false, ours, nullptr, {}, nullptr},
      {"COMSPEC runs the job", true, true, ours, nullptr, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FakePlatform files;
    fake::FakeFaxHost host(files);
    serverTakesJobs(files, host);
    // The one case that sets it has our BGFAX and no setting file, which would warn otherwise, so
    // its silence comes from COMSPEC.
    if (c.comspec) host.environment.insert("COMSPEC");
    host.installed = c.installed;
    // The file below is added in every case; this entry decides whether the name is found on PATH.
    if (c.bgfaxOnPath) host.installed.insert("BGFAX");
    files.files().addFile("/usr/bin/BGFAX", c.bgfaxBytes);
    if (c.setting) files.files().addFile(kSetting, c.setting);
    std::vector<std::string> warnings = faxServerWarnings(host, kSetting);
    // With position 0, rfind can match just at the start, so this asks whether the call begins
    // with run: the check may look at programs but must not start one.
    for (const std::string& call : host.calls) EXPECT_NE(call.rfind("run", 0), 0u) << call;
    if (c.warning == nullptr) {
      EXPECT_THAT(warnings, IsEmpty());
      continue;
    }
    // One matcher in ElementsAre also demands exactly one warning, so a single missing program
    // must not be reported twice.
    EXPECT_THAT(warnings, ElementsAre(HasSubstr(c.warning)));
    EXPECT_THAT(warnings.front(),
                HasSubstr("the job's BGFAX, /usr/bin/BGFAX, hands each fax to the server that "
                          "/etc/meridox/fax-server"));
  }
}

// The host's file is read a piece at a time: a mark across two pieces counts.
TEST(FaxServerCheckTest, FindsTheMarkAcrossTwoReadsOfTheProgram) {
  fake::FakePlatform files;
  fake::FakeFaxHost host(files);
  serverTakesJobs(files, host);
  host.installed = {"BGFAX"};
  // Five bytes of the mark end the first read and the rest open the second. No sendfax is
  // installed, so finding the mark shows up as a warning; missing it would give an empty list, as
  // for another BGFAX.
  files.files().addFile("/usr/bin/BGFAX", std::string(kProgramPiece - 5, 'x') +
                                              std::string(kSendCommandMark) + "...");
  files.files().addFile(kSetting, "hylafax\n");
  EXPECT_THAT(faxServerWarnings(host, kSetting), ElementsAre(HasSubstr("no sendfax is found")));
}

// The job looks for BGFAX from the inbound directory, where it starts: the
// check is told where that is, and looks at that file, not at one PATH finds.
TEST(FaxServerCheckTest, LooksAtTheBgfaxTheJobFinds) {
  fake::FakePlatform files;
  fake::FakeFaxHost host(files);
  serverTakesJobs(files, host);
  const std::string ours =
      "\x7f"
      "ELF..." +
      std::string(kSendCommandMark) + "...";
  files.files().addFile("/fax/in/BGFAX", ours);
  files.files().addFile(kSetting, "hylafax\n");
  // Nothing has put BGFAX on PATH yet, so the warning must come from the path given as the third
  // argument.
  EXPECT_THAT(faxServerWarnings(host, kSetting, "/fax/in/BGFAX"),
              ElementsAre(HasSubstr("the job's BGFAX, /fax/in/BGFAX, hands each fax to the "
                                    "server that /etc/meridox/fax-server names, hylafax, and no "
                                    "sendfax is found on PATH")));
  EXPECT_THAT(faxServerWarnings(host, kSetting, ""), IsEmpty());
  // What PATH finds from here is not what the job runs when it finds none.
  files.files().addFile("/usr/bin/BGFAX", ours);
  // From here PATH does find our BGFAX. The two calls below differ just in the third argument:
  // left out, the check looks on PATH itself; given but empty, it stays silent.
  host.installed = {"BGFAX"};
  EXPECT_THAT(faxServerWarnings(host, kSetting), ElementsAre(HasSubstr("/usr/bin/BGFAX")));
  EXPECT_THAT(faxServerWarnings(host, kSetting, ""), IsEmpty());
}

// hfaxd is asked where sendfax would hand it the job, for its greeting
// alone: nothing but QUIT is said to it, and nothing is started.
TEST(FaxServerCheckTest, AsksHfaxdWhereSendfaxWouldReachItAndWarnsWhenItTakesNoJobs) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    const char* faxserver;  // nullptr: not set
    ServiceAnswer answer;
    const char* asked;
    const char* warning;  // nullptr: none
  };
  // A ServiceAnswer holds whether something answered, its greeting, and a reason where there is no
  // greeting; the silent case has the first and the third.
  const ServiceAnswer ready{true, "220 faxhost server (HylaFAX (tm) Version 6.0.7) ready.", ""};
  const ServiceAnswer refused{false, "", "connection refused"};
  const Case cases[] = {
      {"ready at the defaults", {}, nullptr, ready, "localhost:4559", nullptr},
      {"refused",
       {},
       nullptr,
       refused,
       "localhost:4559",
       "hfaxd does not answer at localhost:4559 (where sendfax hands it each job, by HylaFAX's "
       "defaults): connection refused; every forwarded fax is set aside in the "
       "inbound directory's FAILED/UNSENT/ until it does"},
      {"not ready",
       {},
       nullptr,
       {true, "421 Service not available, remote server has closed connection.", ""},
       "localhost:4559",
       "hfaxd at localhost:4559 (where sendfax hands it each job, by HylaFAX's defaults) does not "
       "greet with 220, ready: \"421 Service not available, remote server has "
       "closed connection.\"; it takes no jobs now"},
      {"silent",
       {},
       nullptr,
       {true, "", "it said nothing within the wait"},
       "localhost:4559",
       "does not greet with 220, ready: it said nothing within the wait"},
      {"hyla.conf's host and port",
       {{"/etc/hylafax/hyla.conf", "# client\nHost:\t\t127.0.0.1 # here\nport: 4560\n"}},
       nullptr,
       refused,
       "127.0.0.1:4560",
       "at 127.0.0.1:4560 (where sendfax hands it each job, by /etc/hylafax/hyla.conf)"},
      {"sendfax.conf after hyla.conf",
       {{"/etc/hylafax/hyla.conf", "Host: 127.0.0.1\nPort: 4560\n"},
        {"/etc/hylafax/sendfax.conf", "Host: \"faxhost\"\n"},
        {"/etc/hylafax/hfaxd.conf", "Port: 9999\n"}},
       nullptr,
       ready,
       "faxhost:4560",
       nullptr},
      {"FAXSERVER over the defaults",
       {{"/etc/hylafax/hyla.conf", "# Host: 127.0.0.1\n"}},
       "ttyS0@faxhost:4600",
       refused,
       "faxhost:4600",
       "at faxhost:4600 (where sendfax hands it each job, by FAXSERVER)"},
      {"a Host over FAXSERVER, port and all",
       {{"/etc/hylafax/hyla.conf", "Host: 127.0.0.1\n"}},
       "ttyS0@faxhost:4600",
       refused,
       "127.0.0.1:4559",
       "at 127.0.0.1:4559 (where sendfax hands it each job, by /etc/hylafax/hyla.conf and "
       "HylaFAX's defaults)"},
      {"FAXSERVER's port over a Port",
       {{"/etc/hylafax/hyla.conf", "Port: 9\n"}},
       "faxhost:4600",
       ready,
       "faxhost:4600",
       nullptr},
      {"a Port for FAXSERVER's host",
       {{"/etc/hylafax/hyla.conf", "Port: 9\n"}},
       "faxhost",
       refused,
       "faxhost:9",
       "at faxhost:9 (where sendfax hands it each job, by FAXSERVER and /etc/hylafax/hyla.conf)"},
      {"a Host is a host name alone",
       {{"/etc/hylafax/hyla.conf", "Host: fax:4561\n"}},
       nullptr,
       ready,
       "fax:4561:4559",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FakePlatform files;
    fake::FakeFaxHost host(files);
    for (const auto& [path, text] : c.files) files.files().addFile(path, text);
    // Skipped for a null pointer, so that the variable is unset rather than empty.
    if (c.faxserver) host.environmentValues["FAXSERVER"] = c.faxserver;
    // The answer is the same for whatever address is asked, so a wrong address shows up in the
    // recorded call below.
    host.services = [&](const std::string&, const std::string&) { return c.answer; };
    // This enters below faxServerWarnings, so neither a BGFAX nor a setting file is needed here.
    const std::vector<std::string> warnings = serverWarnings(host, FaxServer::kHylafax, "");
    std::vector<std::string> asked;
    for (const std::string& call : host.calls) {
      EXPECT_NE(call.rfind("run", 0), 0u) << call;
      if (call.rfind("ask ", 0) == 0) asked.push_back(call);
    }
    // Exactly one ask is allowed: no second try at another address, and nothing sent but QUIT with
    // its CR LF.
    EXPECT_THAT(asked, ElementsAre(std::string("ask ") + c.asked + ", then QUIT\r\n"));
    if (c.warning == nullptr) {
      EXPECT_THAT(warnings, IsEmpty());
    } else {
      EXPECT_THAT(warnings, ElementsAre(HasSubstr(c.warning)));
    }
  }
}

// What decides whether mgetty's faxspool takes a job and whether anything
// sends it: its set-user-id helper, fax.allow and fax.deny for the user the
// hook runs meridox as (the setup directory's owner), and a faxrunqd or a
// cron line calling faxrunq.
TEST(FaxServerCheckTest, TellsWhatKeepsMgettysQueueFromTakingOrSendingAJob) {
  // The setup directory's owner carries this number, and host.users turns it into faxfwd, the name
  // looked for in fax.allow and fax.deny.
  constexpr unsigned kForwarder = 990;
  constexpr const char* kSetup = "/var/spool/fax/meridox";
  struct Case {
    const char* what;
    // Applied to a host where mgetty's queue works, so a case holds just its difference from that.
    std::function<void(fake::FakePlatform&, fake::FakeFaxHost&)> change;
    std::vector<std::string> warnings;  // each a part of its warning, in order
  };
  // fax.allow decides alone when it is there, fax.deny counts only without it, and with neither,
  // root alone may send. So the cases on fax.deny alone first delete the fax.allow that the setup
  // writes, and a fax.deny naming faxfwd draws no warning beside it.
  const Case cases[] = {
      {"all there", [](auto&, auto&) {}, {}},
      {"no helper",
       [](auto& files, auto&) { files.files().deleteForTest(kHelper); },
       {"faxspool puts each job into the queue through its faxq-helper, "
        "/usr/lib/mgetty-fax/faxq-helper, which is not there: every forwarded fax is set aside"}},
      {"a helper that is not set-user-id",
       [](auto&, auto& host) { host.modes[kHelper] = 0755; },
       {"/usr/lib/mgetty-fax/faxq-helper, which is not set-user-id (mode 0755), so it may not "
        "write the queue: every forwarded fax is set aside in the inbound directory's "
        "FAILED/UNSENT/ (as root: chmod 4755 /usr/lib/mgetty-fax/faxq-helper, owned by the "
        "queue's user, uucp)"}},
      {"the helper faxspool names",
       [](auto& files, auto& host) {
         // The default helper is still in place, so a warning about the other path shows that it
         // was read from the faxspool script, past the commented-out assignment.
         host.installed.insert("faxspool");
         files.files().addFile("/usr/bin/faxspool",
                               "#!/bin/sh\n# FAXQ_HELPER=/not/this\nFAXQ_HELPER=/opt/fax/helper\n");
       },
       {"its faxq-helper, /opt/fax/helper, which is not there"}},
      {"fax.allow without the user",
       [](auto& files, auto&) { files.files().addFile("/etc/mgetty/fax.allow", "root\nuucp\n"); },
       {"faxspool takes faxes only from the users /etc/mgetty/fax.allow lists, and not from "
        "faxfwd (the owner of the setup directory, whom the hook runs meridox as): every "
        "forwarded fax is set aside in the inbound directory's FAILED/UNSENT/; add a line faxfwd "
        "to /etc/mgetty/fax.allow"}},
      {"fax.allow with the user and more on its line",
       [](auto& files, auto&) {
         // The user is the first word of a line; the number and name after it must not spoil the
         // match.
         files.files().addFile("/etc/mgetty/fax.allow", "root\nfaxfwd 5550123 Fax Forwarder\n");
       },
       {}},
      {"fax.deny alone, without the user",
       [](auto& files, auto&) {
         files.files().deleteForTest("/etc/mgetty/fax.allow");
         files.files().addFile("/etc/mgetty/fax.deny", "guest\n");
       },
       {}},
      {"fax.deny alone, with the user",
       [](auto& files, auto&) {
         files.files().deleteForTest("/etc/mgetty/fax.allow");
         files.files().addFile("/etc/mgetty/fax.deny", "faxfwd\n");
       },
       {"faxspool takes faxes from all users but those /etc/mgetty/fax.deny lists, and faxfwd "
        "(the owner of the setup directory, whom the hook runs meridox as) is among them"}},
      {"fax.allow before fax.deny",
       [](auto& files, auto&) { files.files().addFile("/etc/mgetty/fax.deny", "faxfwd\n"); },
       {}},
      {"neither",
       [](auto& files, auto&) { files.files().deleteForTest("/etc/mgetty/fax.allow"); },
       {"neither /etc/mgetty/fax.allow nor /etc/mgetty/fax.deny is there, so faxspool takes "
        "faxes from root alone, not from faxfwd"}},
      {"neither, for a setup of root's",
       [](auto& files, auto& host) {
         // With neither file faxspool still takes root's faxes, so an owner of 0 needs no line
         // anywhere.
         files.files().deleteForTest("/etc/mgetty/fax.allow");
         host.owners[kSetup] = 0;
       },
       {}},
      {"an unreadable fax.allow",
       [](auto&, auto& host) { host.rootOnly.insert("/etc/mgetty/fax.allow"); },
       {"/etc/mgetty/fax.allow cannot be read by fax, so whether faxspool takes faxes from "
        "faxfwd"}},
      {"nothing sends the queue",
       [](auto&, auto& host) { host.running.clear(); },
       {"no faxrunqd runs, and no cron line calls faxrunq (in /etc/crontab, /etc/cron.d/ and "
        "the users' crontabs): faxspool puts each forwarded fax into the queue, and nothing "
        "sends it; start faxrunqd (/etc/init.d/mgetty-fax start) or call faxrunq from cron"}},
      {"faxrunqd told not to start",
       [](auto& files, auto& host) {
         // The marker file changes the advice on how to start faxrunqd; the set is cleared so that
         // there is a warning to carry it.
         host.running.clear();
         files.files().addFile("/etc/mgetty/.faxrunqd_not_to_be_run", "");
       },
       {"start faxrunqd (/etc/init.d/mgetty-fax start, which starts it only once "
        "/etc/mgetty/.faxrunqd_not_to_be_run is gone)"}},
      {"a cron line in cron.d",
       [](auto& files, auto& host) {
         host.running.clear();
         files.files().addFile("/etc/cron.d/fax", "# faxrunq\n*/5 * * * * uucp /usr/bin/faxrunq\n");
       },
       {}},
      {"only a comment and a longer name",
       [](auto& files, auto& host) {
         // Neither line counts: the first is a comment, and faxrunqueue merely begins with
         // faxrunq, so the match has to end where the word does.
         host.running.clear();
         files.files().addFile("/etc/crontab",
                               "# */5 * * * * root faxrunq\n* * * * * root "
                               "faxrunqueue\n");
       },
       {"no faxrunqd runs"}},
      {"faxrunqd from the crontab",
       [](auto& files, auto& host) {
         // A crontab line that starts faxrunqd counts as well as one calling faxrunq, though no
         // such process is running now.
         host.running.clear();
         files.files().addFile("/etc/crontab", "@reboot root faxrunqd -D\n");
       },
       {}},
      {"a user's crontab",
       [](auto& files, auto& host) {
         // The semicolon ends the command's name, so this line is a call of faxrunq.
         host.running.clear();
         files.files().addFile("/var/spool/cron/crontabs/uucp", "0 * * * * faxrunq;true\n");
       },
       {}},
      {"users' crontabs that cannot be listed",
       [](auto& files, auto& host) {
         // A faxrunq line in a directory that cannot be listed would go unseen, so the warning
         // stays but says where the check could not look.
         host.running.clear();
         files.files().addDirectory("/var/spool/cron/crontabs");
         host.unlisted.insert("/var/spool/cron/crontabs");
       },
       {"the users' crontabs; /var/spool/cron/crontabs cannot be read by fax: as root the check "
        "looks there too)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FakePlatform files;
    fake::FakeFaxHost host(files);
    serverTakesJobs(files, host);
    // Replaces the list serverTakesJobs wrote for fax, so it must come after that call and before
    // the case's change, which may replace or delete the file again.
    files.files().addFile("/etc/mgetty/fax.allow", "faxfwd\n");
    files.files().addDirectory(kSetup);
    host.owners[kSetup] = kForwarder;
    host.users[kForwarder] = "faxfwd";
    c.change(files, host);
    const std::vector<std::string> warnings = serverWarnings(host, FaxServer::kMgetty, kSetup);
    // This has to be a fatal check: the loop below uses positions in warnings to index c.warnings,
    // and a longer list would run past its end.
    ASSERT_EQ(warnings.size(), c.warnings.size()) << ::testing::PrintToString(warnings);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_THAT(warnings[i], HasSubstr(c.warnings[i]));
    }
    for (const std::string& call : host.calls) {
      EXPECT_NE(call.rfind("run", 0), 0u) << call;
      // The host would greet with 220 if asked, so a needless ask would draw no warning and shows
      // up here alone.
      EXPECT_NE(call.rfind("ask", 0), 0u) << call;
    }
  }
}

}  // namespace
}  // namespace meridox::check
