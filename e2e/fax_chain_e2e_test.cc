// The built meridox-receive, meridox and BGFAX together, as a fax server
// runs them: the hook as root, meridox's job calling BGFAX, and stand-ins
// for sendfax and faxspool that tell what they were handed. Every fax is
// accounted for whenever a signal comes, a fax set aside as never handed
// over is taken back, a status setting that is no file is never touched,
// and a large page costs no memory of its size.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "e2e/fax_program.h"
#include "testing/loopback_listener.h"
#include "testing/test_support.h"

#ifndef MERIDOX_RECEIVE_BINARY
#error "MERIDOX_RECEIVE_BINARY must name the program under test"
#endif
#ifndef MERIDOX_BGFAX_BINARY
#error "MERIDOX_BGFAX_BINARY must name the program under test"
#endif
#ifndef MERIDOX_BINARY
#error "MERIDOX_BINARY must name the program under test"
#endif
#ifndef MERIDOX_CHECK_BINARY
#error "MERIDOX_CHECK_BINARY must name the program under test"
#endif

namespace meridox::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;
constexpr auto kTimeout = 30s;
constexpr const char* kHeldSender = "555 010 0188";

// sendfax and faxspool as the server's programs: each call and the size of
// each page or TIFF it was handed go to the setup's "handed" (the program
// runs in the inbound directory); it says it has begun in the setup's
// "begun", waits as its "delay" says and ends with the status in its
// "refuse".
constexpr const char* kServerProgram = R"sh(#!/bin/sh
r=$PWD/..
: >"$r/begun"
[ -e "$r/delay" ] && sleep "$(cat "$r/delay")"
sizes=
for w; do case $w in *.g3 | *.TIF) sizes="$sizes $(wc -c <"$w")" ;; esac; done
echo "$(basename "$0")$sizes" >>"$r/handed"
exit "$(cat "$r/refuse" 2>/dev/null || echo 0)"
)sh";

class FaxChain : public ::testing::Test {
 public:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the hook takes another user's identity only as root";
    if (const std::string why = whyNoSetting(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(dir_ / "bin");
    fs::copy_file(MERIDOX_RECEIVE_BINARY, dir_ / "bin/meridox-receive");
    fs::copy_file(MERIDOX_BINARY, dir_ / "bin/meridox");
    fs::copy_file(MERIDOX_BGFAX_BINARY, dir_ / "bin/BGFAX");
    for (const char* program : {"sendfax", "faxspool"}) {
      test::writeFile(dir_ / ("bin/" + std::string(program)), kServerProgram, 0755);
    }
    fs::create_directories(dir_ / "tmp");
    fs::permissions(dir_ / "tmp", static_cast<fs::perms>(01777));
    // mgetty's pages, root's alone as its fax-mode leaves them.
    fs::create_directories(dir_ / "incoming");
    for (const char* page : {"ff0001ttyS0.01", "ff0001ttyS0.02"}) {
      test::writeFile(dir_ / ("incoming/" + std::string(page)), std::string(3000, page[13]), 0600);
    }
  }

  // A setup of nobody's whose hold list holds kHeldSender.
  std::string setup(const std::string& name) const {
    const std::string at = dir_ / name;
    fs::create_directories(at + "/inbound");
    test::writeFile(at + "/MERIDOX.CFG",
                    "CHAIN TEST\r\n\r\n" + at + "/STATUS.RCV\r\n" + at + "/HOLD.LST\r\n" + at +
                        "/MERIDOX.LOG\r\n5550123\r\n\r\n" + at + "/inbound/\r\n" + at + "/\r\n");
    test::writeFile(at + "/HOLD.LST", std::string(kHeldSender) + "\r\nEOF\r\n");
    for (const auto& entry : fs::recursive_directory_iterator(at)) {
      EXPECT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    EXPECT_EQ(::chown(at.c_str(), kNobody, kNobody), 0);
    return at;
  }
  std::vector<std::string> pages() const {
    return {dir_ / "incoming/ff0001ttyS0.01", dir_ / "incoming/ff0001ttyS0.02"};
  }
  FaxProgramLaunch launch(const std::string& at, std::vector<std::string> argv,
                          const char* setting = "mgetty\n") const {
    return {std::move(argv),
            {"PATH=" + dir_ / "bin" + ":/usr/bin:/bin", "TMPDIR=" + dir_ / "tmp", "HOME=/root"},
            dir_ / "incoming",
            at + ".out",
            setting,
            sendmail_};
  }
  // The hook as mgetty's new_fax calls it.
  FaxProgramLaunch mgetty(const std::string& at, const std::string& station) const {
    std::vector<std::string> argv = {dir_ / "bin/meridox-receive", "mgetty", at, "0", station, "2"};
    for (const std::string& page : pages()) argv.push_back(page);
    return launch(at, argv);
  }
  // The files below `at`'s inbound directory, without its path.
  // What is in the inbound directory but the run's own lock on it, which
  // stays there by design.
  static std::vector<std::string> inbound(const std::string& at) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(at + "/inbound")) {
      if (!entry.is_directory() && entry.path().filename() != ".SEND.LCK") {
        names.push_back(entry.path().lexically_relative(at + "/inbound").string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static int lines(const std::string& file, const std::string& text) {
    const std::string all = test::readFile(file);
    int count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
      ++count;
    }
    return count;
  }
  static std::optional<test::Ending> run(const FaxProgramLaunch& what) {
    FaxProgram program(what);
    return program.waitForEnd(kTimeout);
  }

  test::TempDir dir_;
  /// The stand-in for /usr/sbin/sendmail; none by default.
  std::optional<std::string> sendmail_;
};

// What became of one reception, read from what it left.
struct Account {
  std::string fate;  // "forwarded", "held", "QUEUED", "UNSENT", "UNKNOWN", "with the server"
  std::string problem;
};

Account accountOf(const std::string& at, const test::Ending& ending, bool mayBeHeld) {
  const std::vector<std::string> left = FaxChain::inbound(at);
  const int handed = FaxChain::lines(at + "/handed", "faxspool");
  std::string log = test::readFile(at + "/MERIDOX.LOG");
  if (log == "<missing>") log.clear();
  const bool forwardRecord = log.find("was forwarded") != std::string::npos;
  const bool heldRecord = log.find("was not forwarded") != std::string::npos;
  const std::string told = test::readFile(at + ".out");
  auto fail = [&](const std::string& what) {
    return Account{"", what + "; exit " + std::to_string(ending.exitStatus) + ", signal " +
                           std::to_string(ending.signal) + "; handed " + std::to_string(handed) +
                           "; log: " + log + "; told: " + told};
  };
  if (fs::exists(at + "/STATUS.RCV")) return fail("a status file stays");
  if (handed > 1) return fail("handed over twice");
  if (ending.signal != 0) {
    // Only before it held its signals: then it had done nothing.
    if (!left.empty() || handed != 0 || !log.empty()) return fail("killed after it began");
    return {"with the server", ""};
  }
  std::vector<std::string> faxes;
  std::string folder;
  for (const std::string& file : left) {
    if (file == "SEND.BAT") continue;  // meridox's, ended before its job
    if (file.rfind("FAILED/", 0) != 0) return fail(file + " is not accounted for");
    const std::string in = file.substr(7, file.find('/', 7) - 7);
    if (!folder.empty() && in != folder) return fail("two fates");
    folder = in;
    faxes.push_back(file);
  }
  if (faxes.empty()) {
    if (forwardRecord && handed == 1 && ending.exitStatus == 0) return {"forwarded", ""};
    if (mayBeHeld && heldRecord && handed == 0 && ending.exitStatus == 0) return {"held", ""};
    if (!forwardRecord && !heldRecord && handed == 0 &&
        told.find("the fax stays with the server only") != std::string::npos) {
      return {"with the server", ""};
    }
    return fail("gone without an account");
  }
  if (faxes.size() != 2 || faxes[0].substr(faxes[0].size() - 4) != ".RCV" ||
      faxes[1].substr(faxes[1].size() - 4) != ".TAR") {
    return fail("not the fax and its status text");
  }
  if (ending.exitStatus != 1) return fail("set aside, yet the hook says all went well");
  if (folder == "UNSENT" && handed != 0) return fail("UNSENT, yet handed over");
  if (folder == "QUEUED" && (handed != 1 || forwardRecord)) return fail("QUEUED, yet not so");
  if (folder != "UNSENT" && folder != "QUEUED" && folder != "UNKNOWN") return fail(folder);
  return {folder, ""};
}

// Signals to the hook at moments spread over a whole run, densest at its
// start, where its steps are short; many runs side by side: each fax is with
// the server and logged, held and logged, in FAILED/ with its fate and
// status text, or still with the server only and told (or, for a signal
// before the hook could hold it, untouched).
void signalAtEveryMoment(FaxChain& t, const char* station, int runs, std::chrono::milliseconds over,
                         std::map<std::string, int>& fates) {
  std::vector<std::string> setups;
  std::vector<std::unique_ptr<FaxProgram>> hooks;
  std::vector<Clock::time_point> started;
  for (int i = 0; i < runs; ++i) {
    setups.push_back(t.setup("s" + std::to_string(i)));
    test::writeFile(setups.back() + "/delay", "0.2\n");
  }
  std::vector<bool> sent(runs, false);
  int left = runs;
  // Each signal falls when its moment comes, also while later hooks are
  // still being started: starting them all can take longer than the early
  // moments (seen under the sanitizers).
  auto sendWhatIsDue = [&] {
    for (std::size_t i = 0; i < hooks.size(); ++i) {
      const int n = static_cast<int>(i);
      if (sent[i] || Clock::now() < started[i] + over * n * n / (runs * runs)) continue;
      ::kill(hooks[i]->pid(), SIGTERM);
      sent[i] = true;
      --left;
    }
  };
  for (int i = 0; i < runs; ++i) {
    hooks.push_back(std::make_unique<FaxProgram>(t.mgetty(setups[i], station)));
    started.push_back(Clock::now());
    sendWhatIsDue();
  }
  while (left > 0) {
    sendWhatIsDue();
    std::this_thread::sleep_for(2ms);
  }
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(setups[i]);
    const std::optional<test::Ending> ending = hooks[i]->waitForEnd(kTimeout);
    ASSERT_TRUE(ending) << "the hook never ended";
    const Account account = accountOf(setups[i], *ending, station == std::string(kHeldSender));
    EXPECT_EQ(account.problem, "");
    ++fates[account.fate];
    EXPECT_TRUE(fs::is_empty(t.dir_ / "tmp")) << "no scratch file stays";
  }
}

TEST_F(FaxChain, ASignalAtAnyMomentOfAForwardLeavesTheFaxAccountedFor) {
  std::map<std::string, int> fates;
  signalAtEveryMoment(*this, "+49 30 1234567", 30, 1500ms, fates);
  for (const auto& [fate, count] : fates) std::cout << fate << ": " << count << "\n";
  EXPECT_GT(fates["forwarded"], 0) << "late signals leave the forward whole";
  EXPECT_GT(fates["UNSENT"] + fates["with the server"], 0) << "early ones stop it";
}

TEST_F(FaxChain, ASignalAtAnyMomentOfAHoldLeavesTheFaxAccountedFor) {
  std::map<std::string, int> fates;
  signalAtEveryMoment(*this, kHeldSender, 14, 7000ms, fates);
  for (const auto& [fate, count] : fates) std::cout << fate << ": " << count << "\n";
  EXPECT_GT(fates["held"], 4) << "a signal in the hold's pause leaves it held and logged";
  EXPECT_EQ(fates["forwarded"] + fates["QUEUED"] + fates["UNKNOWN"], 0);
}

// The out-of-memory killer takes meridox while its job's BGFAX hands the
// fax over: the hook waits for that BGFAX before it looks, and so finds the
// fax handed over, not half-way.
TEST_F(FaxChain, AMeridoxKilledWhileItsJobHandsTheFaxOverLeavesItHandedOverAndKept) {
  const std::string at = setup("killed");
  test::writeFile(at + "/delay", "1\n");
  FaxProgram hook(mgetty(at, "+49 30 1234567"));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(at + "/begun"); }, kTimeout))
      << test::readFile(at + ".out");
  const std::string children = test::readFile("/proc/" + std::to_string(hook.pid()) + "/task/" +
                                              std::to_string(hook.pid()) + "/children");
  ASSERT_NE(children, "<missing>");
  ASSERT_EQ(::kill(std::stoi(children), SIGKILL), 0);
  const std::optional<test::Ending> ending = hook.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  const std::string told = test::readFile(at + ".out");
  EXPECT_NE(told.find("a BGFAX of its job still hands the fax over: the hook waits for it"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("meridox was ended by signal 9 before its record, once BGFAX had handed "
                      "the fax to the server: handed over"),
            std::string::npos)
      << told;
  std::vector<std::string> left = inbound(at);
  EXPECT_EQ(left.back(), "SEND.BAT");
  left.pop_back();
  ASSERT_EQ(left.size(), 2u) << told;
  EXPECT_EQ(left[0].substr(0, 14), "FAILED/QUEUED/");
  EXPECT_EQ(lines(at + "/handed", "faxspool"), 1);
  EXPECT_EQ(test::readFile(at + "/MERIDOX.LOG"), "") << "no record";
}

TEST_F(FaxChain, AFaxNeverHandedOverIsTakenBackAndTheOtherFatesAreNot) {
  const std::string at = setup("retry");
  test::writeFile(at + "/refuse", "1\n");
  std::optional<test::Ending> ending = run(mgetty(at, "+49 30 1234567"));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  std::vector<std::string> left = inbound(at);
  ASSERT_EQ(left.size(), 2u) << test::readFile(at + ".out") << ::testing::PrintToString(left);
  EXPECT_EQ(left[1].substr(0, 14), "FAILED/UNSENT/");
  const std::string fax = at + "/inbound/" + left[1];
  EXPECT_NE(test::readFile(at + "/inbound/" + left[0]).find("+49 30 1234567"), std::string::npos)
      << "its status text keeps the station ID";
  EXPECT_EQ(lines(at + "/MERIDOX.LOG", "was forwarded"), 1) << "meridox counts it forwarded";

  fs::remove(at + "/refuse");
  ending = run(launch(at, {dir_ / "bin/meridox-receive", "--retry", at, fax}));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 0) << test::readFile(at + ".out");
  EXPECT_EQ(inbound(at), std::vector<std::string>{}) << "taken back and handed over";
  EXPECT_EQ(test::readFile(at + "/handed"), "faxspool 3000 3000\nfaxspool 3000 3000\n")
      << "refused once, then handed over";
  EXPECT_EQ(lines(at + "/MERIDOX.LOG", "from +49 30 12345 was forwarded"), 2);
  EXPECT_NE(test::readFile(at + ".out").find("is in " + at + "/inbound again, as "),
            std::string::npos);

  // meridox cannot make its record (its log cannot be made in its home
  // directory) once the server has the fax: it is kept as handed over, and
  // is not taken back.
  const std::string home = dir_ / "home";
  fs::create_directories(home);
  test::writeFile(at + "/MERIDOX.CFG", "CHAIN TEST\r\n\r\n" + at + "/STATUS.RCV\r\n" + at +
                                           "/HOLD.LST\r\nMERIDOX.LOG\r\n5550123\r\n\r\n" + at +
                                           "/inbound/\r\n" + home + "/\r\n");
  ending = run(mgetty(at, "+49 30 1234567"));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  left = inbound(at);
  // meridox's job, which it keeps when it fails before its record.
  EXPECT_EQ(left.back(), "SEND.BAT");
  left.pop_back();
  ASSERT_EQ(left.size(), 2u) << test::readFile(at + ".out");
  EXPECT_EQ(left[1].substr(0, 14), "FAILED/QUEUED/") << test::readFile(at + ".out");
  EXPECT_EQ(fs::file_size(at + "/inbound/" + left[1]), 2u * 512 + 2 * 3072 + 1024)
      << "the bundle, kept whole though BGFAX took it away";
  ending =
      run(launch(at, {dir_ / "bin/meridox-receive", "--retry", at, at + "/inbound/" + left[1]}));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  EXPECT_NE(test::readFile(at + ".out").find("was handed over: the server has it"),
            std::string::npos);
  EXPECT_EQ(lines(at + "/handed", "faxspool"), 3) << "not handed over twice";
}

// A fax the server refused is mailed to the person mgetty-fax tells its
// news, postmaster, once, through the mail system's sendmail (a stand-in
// here that keeps what it is given); a retry that fails again is mailed
// again, a fax that goes through is not; with no sendmail the hook's own
// output says so, once.
TEST_F(FaxChain, AFaxThatDoesNotGetThroughIsMailedOnce) {
  const std::string mail = dir_ / "tmp/mail";
  test::writeFile(mail, "", 0666);
  sendmail_ = "#!/bin/sh\n{ echo \"ARGS: $*\"; cat; echo END; } >>" + mail + "\n";
  const std::string at = setup("mailed");
  test::writeFile(at + "/refuse", "1\n");
  std::optional<test::Ending> ending = run(mgetty(at, "+49 30 1234567"));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  std::string mailed = test::readFile(mail);
  EXPECT_EQ(lines(mail, "ARGS: -oi postmaster\n"), 1) << mailed;
  EXPECT_EQ(lines(mail, "\nTo: postmaster\n"), 1) << mailed;
  EXPECT_EQ(lines(mail, "\": not handed over, set aside in FAILED/UNSENT/\n"), 1) << mailed;
  EXPECT_EQ(lines(mail, "\nBGFAX: "), 1) << "BGFAX's own line: " << mailed;
  EXPECT_EQ(lines(mail, "not handed over: faxspool ended with exit status 1"), 1)
      << "why, as BGFAX tells it: " << mailed;
  const std::vector<std::string> left = inbound(at);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(lines(mail, "meridox-receive --retry " + at + " " + at + "/inbound/" + left[1]), 1)
      << mailed;
  EXPECT_EQ(lines(at + ".out", "mailed postmaster through /usr/sbin/sendmail"), 1);

  // Taken back while the server still refuses: another attempt, another mail.
  ending =
      run(launch(at, {dir_ / "bin/meridox-receive", "--retry", at, at + "/inbound/" + left[1]}));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  EXPECT_EQ(lines(mail, "ARGS: -oi postmaster\n"), 2);
  EXPECT_EQ(lines(mail, "taken back: not handed over, set aside in FAILED/UNSENT/"), 1);

  // Through at last: nothing to tell.
  fs::remove(at + "/refuse");
  ending = run(mgetty(at, "+49 30 1234567"));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 0);
  EXPECT_EQ(lines(mail, "ARGS: "), 2);

  // No mail system: the hook's lines say so, once.
  sendmail_.reset();
  test::writeFile(at + "/refuse", "1\n");
  ending = run(mgetty(at, "+49 30 1234567"));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  EXPECT_EQ(lines(mail, "ARGS: "), 2);
  EXPECT_EQ(lines(at + ".out",
                  "no mail to postmaster: there is no /usr/sbin/sendmail (no mail "
                  "system is installed), so the system log alone tells of it"),
            1);
}

// meridox-check asks hfaxd, where sendfax would hand it each job (by
// FAXSERVER here, a listener of the test's own), for its greeting alone,
// and warns when it does not answer.
TEST_F(FaxChain, TheCheckAsksHfaxdWhetherItTakesJobsAndSaysNothingElse) {
  const std::string at = setup("check");
  test::LoopbackListener hfaxd("220 faxhost server (HylaFAX (tm) Version 6.0.7) ready.\r\n");
  const auto check = [&]() {
    FaxProgramLaunch what = launch(at, {MERIDOX_CHECK_BINARY, at}, "hylafax\n");
    what.env.push_back("FAXSERVER=127.0.0.1:" + hfaxd.port());
    fs::remove(at + ".out");
    return run(what);
  };
  std::optional<test::Ending> ending = check();
  ASSERT_TRUE(ending);
  std::string told = test::readFile(at + ".out");
  EXPECT_EQ(told.find("hfaxd"), std::string::npos) << told;
  EXPECT_EQ(hfaxd.heard(), "QUIT\r\n");
  hfaxd.close();
  ending = check();
  ASSERT_TRUE(ending);
  told = test::readFile(at + ".out");
  EXPECT_EQ(ending->exitStatus, 1) << told;
  EXPECT_NE(told.find("hfaxd does not answer at 127.0.0.1:" + hfaxd.port() +
                      " (where sendfax hands it each job, by FAXSERVER): connection refused; "
                      "every forwarded fax is set aside in the inbound directory's "
                      "FAILED/UNSENT/ until it does"),
            std::string::npos)
      << told;
}

TEST_F(FaxChain, AStatusSettingThatIsNoFileIsNeverMovedNorWaitedOn) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& at)> lay;  // the status setting
    mode_t kind;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const std::string& at) {
         const std::string fifo = at + "/STATUS.RCV";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         EXPECT_EQ(::chown(fifo.c_str(), kNobody, kNobody), 0);
         return fifo;
       },
       S_IFIFO},
      {"a device", [](const std::string&) { return std::string("/dev/null"); }, S_IFCHR},
      {"a directory",
       [](const std::string& at) {
         fs::create_directory(at + "/STATUS.DIR");
         EXPECT_EQ(::chown((at + "/STATUS.DIR").c_str(), kNobody, kNobody), 0);
         return at + "/STATUS.DIR";
       },
       S_IFDIR},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = setup("status" + std::to_string(n++));
    const std::string status = c.lay(at);
    test::writeFile(at + "/MERIDOX.CFG",
                    "CHAIN TEST\r\n\r\n" + status + "\r\n" + at + "/HOLD.LST\r\n" + at +
                        "/MERIDOX.LOG\r\n5550123\r\n\r\n" + at + "/inbound/\r\n" + at + "/\r\n");
    const auto began = Clock::now();
    const std::optional<test::Ending> ending = run(mgetty(at, "+49 30 1234567"));
    ASSERT_TRUE(ending);
    EXPECT_LT(Clock::now() - began, 10s);
    EXPECT_EQ(ending->exitStatus, 1);
    EXPECT_NE(test::readFile(at + ".out").find("is not a plain file"), std::string::npos)
        << test::readFile(at + ".out");
    struct stat st {};
    ASSERT_EQ(::lstat(status.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << "where it was, as it was";
    EXPECT_EQ(inbound(at), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(at + "/MERIDOX.LOG")) << "meridox never ran";
  }
}

TEST_F(FaxChain, AHylafaxFileGivenAsARelativeLinkIsPlacedAsWhatItNames) {
  const std::string spool = dir_ / "spool";
  fs::create_directories(spool + "/recvq");
  fs::create_directories(spool + "/store");
  test::writeFile(spool + "/store/fax00042.tif", "II*" + std::string(5000, 'T'), 0600);
  ASSERT_EQ(::chown((spool + "/store/fax00042.tif").c_str(), kNobody, kNobody), 0);
  fs::create_symlink("../store/fax00042.tif", spool + "/recvq/fax00042.tif");
  fs::create_symlink("../store/fax00043.tif", spool + "/recvq/fax00043.tif");
  struct Case {
    const char* file;
    int status;
    const char* handed;
  };
  const Case cases[] = {{"recvq/fax00042.tif", 0, "sendfax 5003\n"},
                        {"recvq/fax00043.tif", 1, "<missing>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string at = setup(std::string("hylafax") + c.file[13]);
    FaxProgramLaunch hook =
        launch(at, {dir_ / "bin/meridox-receive", "hylafax", at, c.file, "5551234"}, "hylafax\n");
    // As faxgetty starts it, in its spool; the link leads from elsewhere.
    hook.directory = spool;
    const std::optional<test::Ending> ending = run(hook);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitStatus, c.status) << test::readFile(at + ".out");
    EXPECT_EQ(test::readFile(at + "/handed"), c.handed);
    EXPECT_EQ(inbound(at), std::vector<std::string>{});
    if (c.status != 0) {
      EXPECT_NE(test::readFile(at + ".out").find("is not a file; nothing done"), std::string::npos);
    }
  }
  EXPECT_EQ(test::readFile(spool + "/store/fax00042.tif"), "II*" + std::string(5000, 'T'))
      << "the server's own file stays";
}

// A page of 200 MB under a limit of 64 MB of address space for the hook and
// all it starts: neither the hook's bundle nor BGFAX's pages hold it.
TEST_F(FaxChain, ALargePageTakesNoMemoryOfItsSize) {
#ifdef MERIDOX_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
  constexpr std::uintmax_t kPage = 200u << 20;
  const std::string at = setup("large");
  fs::resize_file(pages()[1], kPage);
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--as=" + std::to_string(64 << 20)};
  for (const std::string& word : mgetty(at, "+49 30 1234567").argv) argv.push_back(word);
  const std::optional<test::Ending> ending = run(launch(at, argv));
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 0) << test::readFile(at + ".out");
  EXPECT_EQ(test::readFile(at + "/handed"), "faxspool 3000 " + std::to_string(kPage) + "\n");
  EXPECT_EQ(lines(at + "/MERIDOX.LOG", "was forwarded"), 1);
  EXPECT_EQ(inbound(at), std::vector<std::string>{});
}

}  // namespace
}  // namespace meridox::e2e
