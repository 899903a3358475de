// The real program interrupted as an operator or a hostile system would:
// Ctrl+C at a wait or a job, signals that end it, closed or broken streams,
// odd files in its way.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/scratch_installation.h"
#include "e2e/text_shape.h"
#include "e2e/virtual_screen.h"
#include "testing/child_run.h"
#include "testing/file_attributes.h"
#include "testing/made_up_installation.h"
#include "testing/posix_pty_session.h"
#include "testing/test_support.h"

#ifndef MERIDOX_BINARY
#error "MERIDOX_BINARY must name the program under test"
#endif

namespace meridox::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Ending;
using test::Launch;
using test::PtySession;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kTimeout = 20s;
// Enough for the program to be in the wait before the break comes.
constexpr auto kSettle = 300ms;
// A break ends every wait within half a second; the rest allows for a
// loaded machine.
constexpr auto kBreakToEnd = 1500ms;

constexpr const char* kJob = "BGFAX /SEND RCV0042.FAX     5550123\r\n";
constexpr const char* kHandBack =
    "\x1b"
    "7\x1b[r\x1b"
    "8";

// The program's terminal window, with every byte it was sent.
struct TerminalWindow {
  TerminalWindow() {
    screen.onReply([this](std::string_view reply) { session.type(reply); });
  }
  ~TerminalWindow() { screen.onReply(nullptr); }
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  bool shows(const std::string& text) const {
    for (int row = 1; row <= VirtualScreen::kRows; ++row) {
      if (screen.rowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool waitFor(const std::string& text) {
    return session.pumpUntil([&] { return shows(text); }, kTimeout);
  }

  VirtualScreen screen;
  std::string bytes;
  PtySession session{VirtualScreen::kRows, VirtualScreen::kColumns, [this](std::string_view b) {
                       bytes.append(b);
                       screen.feed(b);
                     }};
};

std::string configWith(const ScratchInstallation& installation, std::size_t index,
                       const std::string& value) {
  std::vector<std::string> settings = installation.settings();
  settings[index] = value;
  std::string config;
  for (const std::string& line : settings) config += line + "\r\n";
  return config;
}

void writeScript(const fs::path& path, const std::string& body) {
  ScratchInstallation::write(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// The running program's process id, found by its binary and its home.
std::optional<pid_t> findRun(const ScratchInstallation& installation) {
  const std::string home = "HOME=" + installation.home.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != fs::path(MERIDOX_BINARY)) continue;
    const std::string environment = ScratchInstallation::read(entry.path() / "environ");
    if (environment.find(home + '\0') != std::string::npos) return std::stoi(name);
  }
  return std::nullopt;
}

constexpr const char* kForwardRecord =
    "Fax file RCV0042.FAX received at ##:##:## on ##-##-#### from 555 010 0199 was forwarded \r\n";
constexpr const char* kHeldRecord =
    "Fax file RCV0042.FAX received at ##:##:## on ##-##-#### from 555 010 0199 was not "
    "forwarded\r\n";

class Interruption : public ::testing::Test {
 protected:
  void start() { start({MERIDOX_BINARY}); }
  void start(std::vector<std::string> argv) {
    window_.session.start(
        Launch{std::move(argv), installation_.environment(), installation_.start.string()});
    began_ = SteadyClock::now();
  }
  // Types Ctrl+C, then waits for the end, which must come soon.
  Ending breakAndWait() {
    window_.session.type("\x03");
    const auto pressed = SteadyClock::now();
    const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
    EXPECT_LT(SteadyClock::now() - pressed, kBreakToEnd) << window_.screen.dump();
    return ending.value_or(Ending{});
  }
  std::string newLogBytes() const {
    return ScratchInstallation::read(installation_.logFile).substr(installation_.logBefore.size());
  }
  // What a run stopped by a break before any hand-over leaves behind.
  void expectNothingDone() {
    EXPECT_EQ(ScratchInstallation::read(installation_.logFile), installation_.logBefore);
    EXPECT_TRUE(ScratchInstallation::exists(installation_.statusFile));
    EXPECT_TRUE(installation_.recordedCalls().empty());
  }

  ScratchInstallation installation_;
  TerminalWindow window_;
  SteadyClock::time_point began_;
};

// Holds the inbound directory's hand-over lock, as another run in the middle
// of its hand-over does.
int holdHandOverLock(const ScratchInstallation& installation) {
  ScratchInstallation::write(installation.handOverLock, "");
  fs::permissions(installation.handOverLock, fs::perms::owner_read | fs::perms::owner_write);
  return test::holdLock(installation.handOverLock, test::Keeper::kWriteLock);
}

// BGFAX stand-in that announces itself and takes its time, as a real send does.
void slowBgfax(ScratchInstallation& installation) {
  writeScript(installation.bin / "BGFAX",
              "echo BGFAX SENDING\nsleep 5\necho sent >> '" + installation.calls.string() + "'\n");
}

TEST_F(Interruption, ABreakDuringTheJobStopsTheRunAfterItAndKeepsTheFax) {
  installation_.lay();
  slowBgfax(installation_);
  start();
  ASSERT_TRUE(window_.waitFor("BGFAX SENDING")) << window_.screen.dump();
  // The shell would hold a break that lands before its sleep begins.
  window_.session.pumpFor(kSettle);
  const Ending ending = breakAndWait();
  EXPECT_EQ(ending.signal, 0);
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_TRUE(window_.shows("*Break*")) << window_.screen.dump();
  EXPECT_FALSE(window_.shows("EXITING")) << window_.screen.dump();
  // The job got the break too.
  EXPECT_TRUE(installation_.recordedCalls().empty());
  // No record, no deletion: a later run can send the fax again.
  EXPECT_EQ(ScratchInstallation::read(installation_.logFile), installation_.logBefore);
  EXPECT_EQ(ScratchInstallation::read(installation_.statusFile), test::statusFile());
  EXPECT_EQ(ScratchInstallation::read(installation_.jobFile), kJob);
}

TEST_F(Interruption, ABreakEndsTheWaitForAnotherRunsLock) {
  installation_.lay();
  const int locked = holdHandOverLock(installation_);
  start();
  ASSERT_TRUE(window_.waitFor("NO MATCH DETECTED")) << window_.screen.dump();
  window_.session.pumpFor(kSettle);
  const Ending ending = breakAndWait();
  ::close(locked);
  EXPECT_EQ(ending.signal, 0);
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_TRUE(window_.shows("*Break*")) << window_.screen.dump();
  expectNothingDone();
  EXPECT_FALSE(ScratchInstallation::exists(installation_.jobFile));
}

// Files whose item never ends: a device of NULs (which are dropped), and a
// FIFO whose writer keeps it open and writes nothing.
struct EndlessCase {
  const char* name;
  std::function<void(ScratchInstallation&)> arrange;  ///< after lay()
  bool fifo = false;                                  ///< the hold list is a FIFO
  friend void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.name; }
};

class EndlessRead : public Interruption, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessRead, ABreakEndsIt) {
  installation_.lay();
  GetParam().arrange(installation_);
  int writer = -1;
  if (GetParam().fifo) {
    fs::remove(installation_.holdListFile);
    ASSERT_EQ(::mkfifo(installation_.holdListFile.c_str(), 0644), 0);
    writer = ::open(installation_.holdListFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
  }
  start();
  window_.session.pumpFor(kSettle);
  const Ending ending = breakAndWait();
  if (writer >= 0) ::close(writer);
  EXPECT_EQ(ending.signal, 0);
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_TRUE(window_.shows("*Break*")) << window_.screen.dump();
  EXPECT_EQ(ScratchInstallation::read(installation_.logFile), installation_.logBefore);
  EXPECT_TRUE(installation_.recordedCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EndlessRead,
    ::testing::Values(EndlessCase{"ConfigurationIsDevZero",
                                  [](ScratchInstallation& i) {
                                    fs::remove(i.start / "MERIDOX.CFG");
                                    fs::create_symlink("/dev/zero", i.start / "MERIDOX.CFG");
                                  }},
                      EndlessCase{"StatusFileIsDevZero",
                                  [](ScratchInstallation& i) {
                                    ScratchInstallation::write(i.start / "MERIDOX.CFG",
                                                               configWith(i, 2, "/dev/zero"));
                                  }},
                      EndlessCase{"HoldListIsASilentFifo", [](ScratchInstallation&) {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal that ends the run during the hold road's pause: the shell around
// it sees the signal's status, and the terminal comes back as it was found.
struct FatalCase {
  const char* name;
  int signal;
  friend void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }
};

class FatalSignal : public Interruption, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalSignal, HandsTheTerminalBackAndEndsByTheSignal) {
  installation_.holdList = "555 010 0199\r\nEOF\r\n";
  installation_.lay();
  const fs::path modes = installation_.root / "modes.txt";
  const fs::path status = installation_.root / "status.txt";
  start({"/bin/sh", "-c",
         "ulimit -c 0; stty -g > \"$1\"; \"$0\"; echo $? > \"$2\"; stty -g >> \"$1\"",
         MERIDOX_BINARY, modes.string(), status.string()});
  ASSERT_TRUE(window_.waitFor("MATCH DETECTED")) << window_.screen.dump();
  const std::optional<pid_t> run = findRun(installation_);
  ASSERT_TRUE(run);
  ASSERT_EQ(::kill(*run, GetParam().signal), 0);
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending) << window_.screen.dump();
  EXPECT_EQ(ScratchInstallation::read(status), std::to_string(128 + GetParam().signal) + "\n");
  const std::string found = ScratchInstallation::read(modes);
  const std::size_t split = found.find('\n');
  ASSERT_NE(split, std::string::npos) << found;
  EXPECT_EQ(found.substr(0, split + 1), found.substr(split + 1)) << "the modes stay changed";
  // The scroll region is handed back before the end.
  EXPECT_NE(window_.bytes.rfind(kHandBack), std::string::npos);
  EXPECT_LT(window_.bytes.find(kHandBack, window_.bytes.find("MATCH DETECTED")), std::string::npos);
  // Whatever was done stays whole: the record was written before the pause.
  EXPECT_TRUE(digitsIfShaped(newLogBytes(), kHeldRecord)) << newLogBytes();
  EXPECT_FALSE(ScratchInstallation::exists(installation_.statusFile));
}

INSTANTIATE_TEST_SUITE_P(Runs, FatalSignal,
                         ::testing::Values(FatalCase{"Term", SIGTERM}, FatalCase{"Hangup", SIGHUP},
                                           FatalCase{"Quit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Output held with Ctrl+S stops the run where it hands the terminal to the
// job, or takes it back after the job: a signal then still ends the run by
// that signal at once, and the user's key modes come back. Before the job
// nothing is done; after it the record is, with the screen's text lost.
struct HeldOutputCase {
  const char* name;
  bool afterTheJob;  ///< held while the job runs, so the taking back stops
  int signal;
  friend void PrintTo(const HeldOutputCase& c, std::ostream* out) { *out << c.name; }
};

class HeldOutput : public Interruption, public ::testing::WithParamInterface<HeldOutputCase> {};

TEST_P(HeldOutput, ASignalEndsTheRunAtOnceWithTheModesBack) {
  const HeldOutputCase& c = GetParam();
  installation_.lay();
  const fs::path go = installation_.root / "go";
  writeScript(installation_.bin / "BGFAX", "echo BGFAX SENDING\nwhile [ ! -e '" + go.string() +
                                               "' ]; do sleep 0.02; done\necho sent >> '" +
                                               installation_.calls.string() + "'\n");
  // Another run's lock keeps this one waiting, so that the keys come in time.
  const int held = holdHandOverLock(installation_);
  const fs::path modes = installation_.root / "modes.txt";
  const fs::path status = installation_.root / "status.txt";
  // The shell's word on the signal goes to a file: the held terminal would
  // keep it, and the shell, waiting.
  start({"/bin/sh", "-c",
         "exec 2>/dev/null; ulimit -c 0; stty -g > \"$1\"; \"$0\"; echo $? > \"$2\"; "
         "stty -g >> \"$1\"",
         MERIDOX_BINARY, modes.string(), status.string()});
  ASSERT_TRUE(window_.waitFor("NO MATCH DETECTED")) << window_.screen.dump();
  window_.session.pumpFor(kSettle);
  if (c.afterTheJob) {
    ::close(held);
    ASSERT_TRUE(window_.waitFor("BGFAX SENDING")) << window_.screen.dump();
    window_.session.type("\x13");  // Ctrl+S
    window_.session.pumpFor(kSettle);
    ScratchInstallation::write(go, "");
    const auto sent = SteadyClock::now();
    while (installation_.recordedCalls().empty() && SteadyClock::now() - sent < kTimeout) {
      window_.session.pumpFor(20ms);
    }
    ASSERT_EQ(installation_.recordedCalls().size(), 1u);
  } else {
    window_.session.type("\x13");
    window_.session.pumpFor(kSettle);
    ::close(held);
  }
  window_.session.pumpFor(kSettle);  // into the stopped write
  // The fax is where the stop found it: before the job, or just after it.
  EXPECT_TRUE(ScratchInstallation::exists(installation_.jobFile));
  EXPECT_EQ(installation_.recordedCalls().size(), c.afterTheJob ? 1u : 0u);
  const std::optional<pid_t> run = findRun(installation_);
  ASSERT_TRUE(run);
  ASSERT_EQ(::kill(*run, c.signal), 0);
  const auto sent = SteadyClock::now();
  while (ScratchInstallation::read(status).find('\n') == std::string::npos &&
         SteadyClock::now() - sent < kTimeout) {
    window_.session.pumpFor(20ms);
  }
  EXPECT_LT(SteadyClock::now() - sent, 1s) << "the run did not end by the signal at once";
  EXPECT_EQ(ScratchInstallation::read(status), std::to_string(128 + c.signal) + "\n");
  window_.session.type("\x11");  // Ctrl+Q
  ASSERT_TRUE(window_.session.waitForEnd(kTimeout));
  const std::string found = ScratchInstallation::read(modes);
  const std::size_t split = found.find('\n');
  ASSERT_NE(split, std::string::npos) << found;
  EXPECT_EQ(found.substr(0, split + 1), found.substr(split + 1)) << "the modes stay changed";
  if (c.afterTheJob) {
    EXPECT_TRUE(digitsIfShaped(newLogBytes(), kForwardRecord)) << newLogBytes();
  } else {
    EXPECT_EQ(newLogBytes(), "");
  }
  EXPECT_EQ(ScratchInstallation::exists(installation_.statusFile), !c.afterTheJob);
  EXPECT_EQ(ScratchInstallation::exists(installation_.jobFile), !c.afterTheJob);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldOutput,
                         ::testing::Values(HeldOutputCase{"TermBeforeTheJob", false, SIGTERM},
                                           HeldOutputCase{"HangupBeforeTheJob", false, SIGHUP},
                                           HeldOutputCase{"QuitBeforeTheJob", false, SIGQUIT},
                                           HeldOutputCase{"TermAfterTheJob", true, SIGTERM},
                                           HeldOutputCase{"HangupAfterTheJob", true, SIGHUP},
                                           HeldOutputCase{"QuitAfterTheJob", true, SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes `path` a FIFO in place of whatever is there.
void makeFifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// Writes `bytes` into the FIFO `path` once its reader has it open, then
// leaves it: the reader sees its end.
void writeFifo(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A break while the fatal report waits for held output: once the output
// goes on, the report comes out and the run ends with 255 at once. The
// settings are a FIFO of LF-only lines, so that the keys come in time.
TEST_F(Interruption, ABreakWhileTheFatalReportIsHeldLetsTheRunEndWith255) {
  installation_.lay();
  makeFifo(installation_.start / "MERIDOX.CFG");
  start();
  window_.session.pumpFor(kSettle);  // waiting for the settings' writer
  window_.session.type("\x13");
  window_.session.pumpFor(kSettle);
  std::string lfOnly;
  for (const std::string& line : installation_.settings()) lfOnly += line + "\n";
  writeFifo(installation_.start / "MERIDOX.CFG", lfOnly);
  window_.session.pumpFor(kSettle);  // into the fatal report's stopped write
  window_.session.type("\x03");
  window_.session.pumpFor(kSettle);
  window_.session.type("\x11");
  const auto resumed = SteadyClock::now();
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending) << window_.screen.dump();
  EXPECT_LT(SteadyClock::now() - resumed, kBreakToEnd);
  EXPECT_EQ(ending->exitStatus, 255) << window_.screen.dump();
  EXPECT_TRUE(window_.shows("Path not found in module meridox at changeDirectory"))
      << window_.screen.dump();
  EXPECT_FALSE(window_.shows("*Break*")) << window_.screen.dump();
  expectNothingDone();
}

// A status file or hold list that is a FIFO whose writer comes after the
// open is waited for, then read as any file.
struct LateWriterCase {
  const char* name;
  bool holdList;  ///< else the status file
  friend void PrintTo(const LateWriterCase& c, std::ostream* out) { *out << c.name; }
};

class LateWriter : public Interruption, public ::testing::WithParamInterface<LateWriterCase> {};

TEST_P(LateWriter, IsWaitedForAndTheFaxForwarded) {
  installation_.lay();
  const fs::path fifo = GetParam().holdList ? installation_.holdListFile : installation_.statusFile;
  const std::string bytes = ScratchInstallation::read(fifo);
  makeFifo(fifo);
  start();
  window_.session.pumpFor(kSettle);
  EXPECT_FALSE(window_.shows("EXITING")) << window_.screen.dump();
  writeFifo(fifo, bytes);
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 3) << window_.screen.dump();
  EXPECT_TRUE(digitsIfShaped(newLogBytes(), kForwardRecord)) << newLogBytes();
  EXPECT_EQ(installation_.recordedCalls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Runs, LateWriter,
                         ::testing::Values(LateWriterCase{"StatusFile", false},
                                           LateWriterCase{"HoldList", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// While a held fax's run waits (its status file a FIFO), the log it opened
// at start-up is deleted, rotated or replaced: the record goes to the file
// that the log's name names when it is written, and what the name named
// before keeps its bytes.
struct ReplacedLogCase {
  const char* name;
  bool relative;  ///< the setting names the log in the start directory
  std::function<void(const fs::path& log)> meanwhile;
  const char* recordIn;  ///< beside the log: the file that gets the record
  const char* before;    ///< what that file holds before the record
  const char* rotated;   ///< beside the log: where the earlier bytes went, or null
  friend void PrintTo(const ReplacedLogCase& c, std::ostream* out) { *out << c.name; }
};

class ReplacedLog : public Interruption, public ::testing::WithParamInterface<ReplacedLogCase> {};

TEST_P(ReplacedLog, TheRecordGoesToTheFileTheNameNames) {
  const ReplacedLogCase& c = GetParam();
  installation_.holdList = "555 010 0199\r\nEOF\r\n";
  const fs::path log = c.relative ? installation_.start / "MERIDOX.LOG" : installation_.logFile;
  if (c.relative) installation_.logSetting = "MERIDOX.LOG";
  installation_.lay();
  ScratchInstallation::write(log, installation_.logBefore);
  makeFifo(installation_.statusFile);
  start();
  window_.session.pumpFor(kSettle);  // the log is open, the status file waited for
  ASSERT_TRUE(ScratchInstallation::exists(log));
  c.meanwhile(log);
  writeFifo(installation_.statusFile, test::statusFile());
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 2) << window_.screen.dump();
  const fs::path target = log.parent_path() / c.recordIn;
  const std::string got = ScratchInstallation::read(target);
  ASSERT_EQ(got.substr(0, std::string(c.before).size()), c.before) << got;
  EXPECT_TRUE(digitsIfShaped(got.substr(std::string(c.before).size()), kHeldRecord)) << got;
  if (c.rotated != nullptr) {
    EXPECT_EQ(ScratchInstallation::read(log.parent_path() / c.rotated), installation_.logBefore);
  }
  if (c.relative) {
    EXPECT_EQ(ScratchInstallation::read(installation_.logFile), installation_.logBefore);
  }
}

constexpr const char* kEarlier =
    "Fax file RCV0041.FAX received at 09:00:00 on 01-02-1996 from 5551234 was not "
    "forwarded\r\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, ReplacedLog,
    ::testing::Values(
        ReplacedLogCase{"Untouched", false, [](const fs::path&) {}, "MERIDOX.LOG", kEarlier,
                        nullptr},
        ReplacedLogCase{"Deleted", false, [](const fs::path& log) { fs::remove(log); },
                        "MERIDOX.LOG", "", nullptr},
        ReplacedLogCase{"Rotated", false,
                        [](const fs::path& log) { fs::rename(log, log.string() + ".1"); },
                        "MERIDOX.LOG", "", "MERIDOX.LOG.1"},
        ReplacedLogCase{"RotatedAndMadeAnew", false,
                        [](const fs::path& log) {
                          fs::rename(log, log.string() + ".1");
                          ScratchInstallation::write(log, "new log\r\n");
                        },
                        "MERIDOX.LOG", "new log\r\n", "MERIDOX.LOG.1"},
        ReplacedLogCase{"ReplacedByALink", false,
                        [](const fs::path& log) {
                          fs::rename(log, log.string() + ".1");
                          ScratchInstallation::write(log.parent_path() / "OTHER.LOG", "other\r\n");
                          fs::create_symlink("OTHER.LOG", log);
                        },
                        "OTHER.LOG", "other\r\n", "MERIDOX.LOG.1"},
        ReplacedLogCase{"RelativeAndRotated", true,
                        [](const fs::path& log) { fs::rename(log, log.string() + ".1"); },
                        "MERIDOX.LOG", "", "MERIDOX.LOG.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another writer keeps the log locked: the run waits 10 s for it, then ends
// in the trap with 70, which has no message. The fax is left as it was: the
// log is reached before anything is deleted.
struct KeptLogCase {
  const char* name;
  std::string holdList;
  bool forwarded;
  friend void PrintTo(const KeptLogCase& c, std::ostream* out) { *out << c.name; }
};

class KeptLog : public Interruption, public ::testing::WithParamInterface<KeptLogCase> {};

TEST_P(KeptLog, EndsInTheTrapAfterTenSecondsWithTheFaxLeft) {
  installation_.holdList = GetParam().holdList;
  installation_.lay();
  const int keeper = test::holdLock(installation_.logFile, test::Keeper::kWriteLock);
  start();
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  const auto took = SteadyClock::now() - began_;
  ::close(keeper);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1) << window_.screen.dump();
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 14s);
  EXPECT_TRUE(window_.shows("EXITING WITH ERRORLEVEL 1")) << window_.screen.dump();
  EXPECT_EQ(ScratchInstallation::read(installation_.logFile), installation_.logBefore);
  EXPECT_EQ(ScratchInstallation::read(installation_.statusFile), test::statusFile());
  if (GetParam().forwarded) {
    // The job ran, and the fax is still there to tell so.
    EXPECT_EQ(installation_.recordedCalls().size(), 1u);
    EXPECT_EQ(ScratchInstallation::read(installation_.jobFile), kJob);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, KeptLog,
                         ::testing::Values(KeptLogCase{"Forward", "5551234\r\nEOF\r\n", true},
                                           KeptLogCase{"Hold", "555 010 0199\r\nEOF\r\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The start-up clear reaches the terminal before the run waits: a held fax
// whose log another run keeps locked waits with the caller's line already
// cleared away, and goes on once the lock is let go.
TEST_F(Interruption, TheStartUpClearReachesTheTerminalBeforeTheRunWaits) {
  installation_.holdList = "555 010 0199\r\nEOF\r\n";
  installation_.lay();
  const int otherRun = test::holdLock(installation_.logFile, test::Keeper::kWriteLock);
  const std::string callersLine = "LEFT BY THE CALLER";
  start({"/bin/sh", "-c", "printf '%s\\r\\n' '" + callersLine + "'; exec \"$0\"", MERIDOX_BINARY});
  // Seen, then cleared, while the run waits (it gives up only after 10 s).
  const bool cleared = window_.session.pumpUntil(
      [&] {
        return window_.bytes.find(callersLine) != std::string::npos && !window_.shows(callersLine);
      },
      5s);
  EXPECT_TRUE(cleared) << window_.screen.dump();
  EXPECT_FALSE(window_.shows("MATCH DETECTED")) << window_.screen.dump();
  ::close(otherRun);
  // The record, the announcement, its five-second pause and the closing
  // screen follow.
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 2) << window_.screen.dump();
  EXPECT_TRUE(window_.shows("EXITING WITH ERRORLEVEL 2")) << window_.screen.dump();
  EXPECT_TRUE(digitsIfShaped(newLogBytes(), kHeldRecord)) << newLogBytes();
}

TEST_F(Interruption, WithEveryStandardStreamClosedTheLogOnlyGainsTheRecord) {
  installation_.lay();
  start({"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-", MERIDOX_BINARY});
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 3);
  const std::string log = ScratchInstallation::read(installation_.logFile);
  ASSERT_EQ(log.substr(0, installation_.logBefore.size()), installation_.logBefore);
  EXPECT_TRUE(digitsIfShaped(newLogBytes(), kForwardRecord)) << newLogBytes();
}

// The screen is a pipe whose reader ended before the first line: the text is
// lost, and the road's status is still the one the caller sees.
struct PipeCase {
  const char* name;
  std::string holdList;
  int status;
  const char* record;  ///< its shape: see digitsIfShaped
  friend void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }
};

class ReaderlessPipe : public Interruption, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(ReaderlessPipe, KeepsTheRoadsStatus) {
  installation_.holdList = GetParam().holdList;
  installation_.lay();
  const fs::path status = installation_.root / "status.txt";
  start({"/bin/sh", "-c", "{ sleep 0.3; \"$0\"; echo $? > \"$1\"; } | true", MERIDOX_BINARY,
         status.string()});
  ASSERT_TRUE(window_.session.waitForEnd(kTimeout));
  EXPECT_EQ(ScratchInstallation::read(status), std::to_string(GetParam().status) + "\n");
  EXPECT_TRUE(digitsIfShaped(newLogBytes(), GetParam().record)) << newLogBytes();
  EXPECT_FALSE(ScratchInstallation::exists(installation_.statusFile));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReaderlessPipe,
    ::testing::Values(PipeCase{"Forward", "5551234\r\nEOF\r\n", 3, kForwardRecord},
                      PipeCase{"Hold", "555 010 0199\r\nEOF\r\n", 2, kHeldRecord}),
    [](const auto& info) { return std::string(info.param.name); });

// A log already past the file-size limit: the record's write fails as on a
// full disk (61), and the trap, with the log released, ends in its fatal
// report (255) instead of a death by SIGXFSZ.
struct SizeLimitCase {
  const char* name;
  std::string holdList;
  bool statusFileLeft;  ///< the hold road writes its record before the deletion
  friend void PrintTo(const SizeLimitCase& c, std::ostream* out) { *out << c.name; }
};

class FileSizeLimit : public Interruption, public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(FileSizeLimit, EndsInTheFatalReportAndTheLogKeepsItsBytes) {
  installation_.holdList = GetParam().holdList;
  std::string log;
  while (log.size() <= 1024) log += installation_.logBefore;
  installation_.logBefore = log;
  installation_.lay();
  // 512-byte blocks: the log is larger already.
  start({"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\"", MERIDOX_BINARY});
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->signal, 0);
  EXPECT_EQ(ending->exitStatus, 255) << window_.screen.dump();
  EXPECT_TRUE(window_.shows("Bad file name or number in module meridox")) << window_.screen.dump();
  EXPECT_EQ(ScratchInstallation::read(installation_.logFile), installation_.logBefore);
  EXPECT_EQ(ScratchInstallation::exists(installation_.statusFile), GetParam().statusFileLeft);
}

INSTANTIATE_TEST_SUITE_P(Runs, FileSizeLimit,
                         ::testing::Values(SizeLimitCase{"Forward", "5551234\r\nEOF\r\n", false},
                                           SizeLimitCase{"Hold", "555 010 0199\r\nEOF\r\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interruption, AHardLinkedJobFileIsRefusedAndBothNamesKeepTheirBytes) {
  installation_.lay();
  const fs::path other = installation_.inbound / "KEEP.TXT";
  ScratchInstallation::write(other, "the operator's own file\r\n");
  fs::create_hard_link(other, installation_.jobFile);
  start();
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1);
  EXPECT_TRUE(window_.shows("EXITING WITH ERRORLEVEL 1")) << window_.screen.dump();
  EXPECT_EQ(ScratchInstallation::read(other), "the operator's own file\r\n");
  EXPECT_EQ(ScratchInstallation::read(installation_.jobFile), "the operator's own file\r\n");
  expectNothingDone();
}

// An inbound directory that the run's user may write and search but not
// list: the run locks its hand-over there all the same, on the lock's file.
TEST_F(Interruption, AnUnlistableInboundDirectoryIsWorkedIn) {
  installation_.lay();
  std::vector<std::string> argv = {MERIDOX_BINARY};
  if (::geteuid() == 0) {
    // Permissions do not bind root: the run becomes an ordinary user's, who
    // owns everything but the inbound directory; that stays root's, open to
    // others for write and search.
    argv = {"/usr/bin/setpriv",
            "--reuid",
            "65534",
            "--regid",
            "65534",
            "--clear-groups",
            test::reachableProgram(MERIDOX_BINARY)};
    if (!fs::exists(argv.front())) GTEST_SKIP() << "setpriv is needed to run as another user";
    ASSERT_EQ(::lchown(installation_.root.c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(installation_.root)) {
      if (entry.path().parent_path() == installation_.inbound) continue;
      if (entry.path() == installation_.inbound) continue;
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
    fs::permissions(installation_.inbound, static_cast<fs::perms>(0733));
  } else {
    fs::permissions(installation_.inbound, static_cast<fs::perms>(0333));
  }
  start(argv);
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  fs::permissions(installation_.inbound, fs::perms::owner_all);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 3) << window_.screen.dump();
  EXPECT_TRUE(digitsIfShaped(newLogBytes(), kForwardRecord)) << newLogBytes();
  EXPECT_FALSE(ScratchInstallation::exists(installation_.jobFile));
  EXPECT_FALSE(ScratchInstallation::exists(installation_.statusFile));
  EXPECT_TRUE(ScratchInstallation::exists(installation_.handOverLock));
}

// An inbound directory on a file system without a free inode: SEND.BAT
// cannot be created (67, which has no trap message), and the trap ends the
// run as for any refused create.
TEST_F(Interruption, NoFreeInodeForTheJobFileEndsInTheTrapWithStatus1) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) {
    GTEST_SKIP() << "needs root and unshare for a file system of its own";
  }
  installation_.lay();
  // unshare exits 1 when it cannot set the namespace up (as in a chroot whose
  // / is no mount point), the very status the run must end in: the setup
  // says "ready" in a file of its own once it stands, else why it failed.
  const fs::path setup = installation_.root / "setup";
  start({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount -t tmpfs -o size=64k,nr_inodes=2 tmpfs \"$1\" 2>\"$2\" || exit; "
         "touch \"$1/a\" \"$1/b\" \"$1/c\" 2>/dev/null; echo ready >\"$2\"; exec \"$0\"",
         MERIDOX_BINARY, installation_.inbound.string(), setup.string()});
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  const std::string setupSaid = ScratchInstallation::read(setup);
  if (setupSaid != "ready\n") {
    GTEST_SKIP() << "no file system of its own here: "
                 << (ScratchInstallation::exists(setup) ? setupSaid : window_.screen.rowText(1));
  }
  EXPECT_EQ(ending->exitStatus, 1) << window_.screen.dump();
  EXPECT_TRUE(window_.shows("EXITING WITH ERRORLEVEL 1")) << window_.screen.dump();
  EXPECT_FALSE(window_.shows("Disk Full")) << window_.screen.dump();
  expectNothingDone();
}

// BGFAX stand-in that announces itself, waits for `go`, then records its call.
void gatedBgfax(ScratchInstallation& installation, const fs::path& go) {
  writeScript(installation.bin / "BGFAX", "echo BGFAX SENDING\nwhile [ ! -e '" + go.string() +
                                              "' ]; do sleep 0.02; done\necho sent >> '" +
                                              installation.calls.string() + "'\n");
}

// Where a SIGTERM or SIGHUP meets the run. Before the job it ends the run at
// once with nothing done; from the job's start to the end of the record step
// (on the hold road: inside the record step) it is held, and ends the run
// once the record is written, whatever the job or the log kept it waiting
// for; after the record it ends the run at once. Either way the run ends by
// the signal, with the status file gone exactly when the log holds the
// record.
enum class Boundary {
  kBeforeTheJob,      ///< waiting for another run's hand-over
  kDuringTheJob,      ///< BGFAX is sending
  kWaitingForTheLog,  ///< in the record step, another writer keeps the log
  kBetweenDeletions,  ///< in the record step, its deletions slowed down
  kAfterTheRecord,    ///< the hold road's pause
};

struct BoundaryCase {
  const char* name;
  Boundary boundary;
  bool held;  ///< the hold road
  int signal;
  bool logged;
  friend void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.name; }
};

class SignalAtABoundary : public Interruption, public ::testing::WithParamInterface<BoundaryCase> {
 protected:
  // Sends the case's signal to the run; with `waits`, checks that the run
  // is still there a while later.
  void signal(bool waits) {
    const std::optional<pid_t> run = findRun(installation_);
    ASSERT_TRUE(run) << window_.screen.dump();
    ASSERT_EQ(::kill(*run, GetParam().signal), 0);
    if (!waits) return;
    window_.session.pumpFor(kSettle);
    EXPECT_TRUE(findRun(installation_)) << "the signal did not wait: " << window_.screen.dump();
  }
};

TEST_P(SignalAtABoundary, EndsTheRunByItWithTheStatusFileGoneExactlyWhenLogged) {
  const BoundaryCase& c = GetParam();
  if (c.held) installation_.holdList = "555 010 0199\r\nEOF\r\n";
  installation_.lay();
  const fs::path go = installation_.root / "go";
  gatedBgfax(installation_, go);
  int keeper = -1;
  auto sent = [&] {
    return window_.session.pumpUntil([&] { return !installation_.recordedCalls().empty(); },
                                     kTimeout);
  };
  switch (c.boundary) {
    case Boundary::kBeforeTheJob:
      keeper = holdHandOverLock(installation_);
      start();
      ASSERT_TRUE(window_.waitFor("NO MATCH DETECTED")) << window_.screen.dump();
      window_.session.pumpFor(kSettle);
      signal(false);
      break;
    case Boundary::kDuringTheJob:
      start();
      ASSERT_TRUE(window_.waitFor("BGFAX SENDING")) << window_.screen.dump();
      window_.session.pumpFor(kSettle);
      signal(true);
      EXPECT_TRUE(installation_.recordedCalls().empty());
      ScratchInstallation::write(go, "");
      break;
    case Boundary::kWaitingForTheLog:
      keeper = test::holdLock(installation_.logFile, test::Keeper::kWriteLock);
      ScratchInstallation::write(go, "");
      start();
      if (!c.held) {
        ASSERT_TRUE(sent()) << window_.screen.dump();
      }
      window_.session.pumpFor(kSettle);  // into the wait for the log
      signal(true);
      ::close(std::exchange(keeper, -1));
      break;
    case Boundary::kBetweenDeletions: {
      if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace, to slow the deletions";
      ScratchInstallation::write(go, "");
      // Each deletion waits 1.5 s before it is made; the signal comes while
      // the status file's does, and lands once it is made.
      start({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlinkat,unlink", "-e",
             "inject=unlinkat,unlink:delay_enter=1500000", MERIDOX_BINARY});
      ASSERT_TRUE(sent()) << window_.screen.dump();
      window_.session.pumpFor(kSettle);
      if (!findRun(installation_)) GTEST_SKIP() << "strace cannot trace here";
      ASSERT_TRUE(ScratchInstallation::exists(installation_.statusFile));
      signal(false);
      break;
    }
    case Boundary::kAfterTheRecord:
      start();
      ASSERT_TRUE(window_.waitFor("MATCH DETECTED")) << window_.screen.dump();
      signal(false);
      break;
  }
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  if (keeper >= 0) ::close(keeper);
  ASSERT_TRUE(ending) << window_.screen.dump();
  EXPECT_EQ(ending->signal, c.signal) << window_.screen.dump();
  const bool logged = !newLogBytes().empty();
  EXPECT_EQ(logged, c.logged) << newLogBytes();
  if (logged) {
    EXPECT_TRUE(digitsIfShaped(newLogBytes(), c.held ? kHeldRecord : kForwardRecord))
        << newLogBytes();
  }
  EXPECT_EQ(ScratchInstallation::exists(installation_.statusFile), !logged);
  if (!c.held) {
    EXPECT_EQ(ScratchInstallation::exists(installation_.jobFile),
              !logged && c.boundary != Boundary::kBeforeTheJob);
    EXPECT_EQ(installation_.recordedCalls().size(),
              c.boundary == Boundary::kBeforeTheJob ? 0u : 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SignalAtABoundary,
    ::testing::Values(
        BoundaryCase{"TermBeforeTheJob", Boundary::kBeforeTheJob, false, SIGTERM, false},
        BoundaryCase{"TermDuringTheJob", Boundary::kDuringTheJob, false, SIGTERM, true},
        BoundaryCase{"HangupDuringTheJob", Boundary::kDuringTheJob, false, SIGHUP, true},
        BoundaryCase{"TermWaitingForTheLog", Boundary::kWaitingForTheLog, false, SIGTERM, true},
        BoundaryCase{"HangupWaitingForTheLogOnTheHoldRoad", Boundary::kWaitingForTheLog, true,
                     SIGHUP, true},
        BoundaryCase{"TermBetweenTheDeletions", Boundary::kBetweenDeletions, false, SIGTERM, true},
        BoundaryCase{"HangupBetweenTheDeletions", Boundary::kBetweenDeletions, false, SIGHUP, true},
        BoundaryCase{"TermAfterTheRecord", Boundary::kAfterTheRecord, true, SIGTERM, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The receive hook hands its turn down as an open descriptor: the run keeps
// it open until it ends, and the job gets none of it.
TEST_F(Interruption, ADescriptorFromTheCallerStaysInTheRunAndReachesNoJob) {
  installation_.lay();
  const fs::path go = installation_.root / "go";
  const fs::path seen = installation_.root / "seen";
  writeScript(installation_.bin / "BGFAX",
              "if [ -e /proc/$$/fd/7 ]; then echo open; else echo closed; fi > '" + seen.string() +
                  "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\necho sent >> '" +
                  installation_.calls.string() + "'\n");
  const fs::path turn = installation_.root / "turn";
  ScratchInstallation::write(turn, "");
  start({"/bin/sh", "-c", "exec 7<\"$1\"; exec \"$0\"", MERIDOX_BINARY, turn.string()});
  ASSERT_TRUE(
      window_.session.pumpUntil([&] { return ScratchInstallation::exists(seen); }, kTimeout))
      << window_.screen.dump();
  const std::optional<pid_t> run = findRun(installation_);
  ASSERT_TRUE(run);
  std::error_code error;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*run) + "/fd/7", error), turn);
  ScratchInstallation::write(go, "");
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 3) << window_.screen.dump();
  EXPECT_EQ(ScratchInstallation::read(seen), "closed\n");
}

// A local user who may only read keeps a lock where runs would wait: on the
// inbound directory, on a job left over, on the log (a read lock, or
// flock's). No run waits for any of them, and every record is written.
struct ReaderCase {
  const char* name;
  bool held;
  std::function<fs::path(const ScratchInstallation&)> file;
  test::Keeper keeper;
  friend void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }
};

class ReadersLock : public Interruption, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReadersLock, KeepsNoRunWaiting) {
  const ReaderCase& c = GetParam();
  if (c.held) installation_.holdList = "555 010 0199\r\nEOF\r\n";
  installation_.lay();
  ScratchInstallation::write(installation_.jobFile, "echo an old job\r\n");
  fs::permissions(installation_.root, fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  const fs::path file = c.file(installation_);
  std::fflush(nullptr);
  const int reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Another user, who may read what a run's user made with the usual modes.
    if (!test::dropPrivileges()) ::_exit(1);
    try {
      test::holdLock(file.string(), c.keeper);
    } catch (...) {
      ::_exit(2);
    }
    ::pause();
    ::_exit(0);
  }
  std::this_thread::sleep_for(kSettle);
  start();
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  const auto took = SteadyClock::now() - began_;
  int readerStatus = 0;
  ::kill(reader, SIGKILL);
  ::waitpid(reader, &readerStatus, 0);
  ASSERT_TRUE(WIFSIGNALED(readerStatus)) << "the reader could not hold its lock";
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, c.held ? 2 : 3) << window_.screen.dump();
  EXPECT_LT(took, c.held ? 8s : 3s);
  EXPECT_TRUE(digitsIfShaped(newLogBytes(), c.held ? kHeldRecord : kForwardRecord))
      << newLogBytes();
  EXPECT_FALSE(ScratchInstallation::exists(installation_.statusFile));
}

fs::path inboundOf(const ScratchInstallation& i) { return i.inbound; }
fs::path jobOf(const ScratchInstallation& i) { return i.jobFile; }
fs::path logOf(const ScratchInstallation& i) { return i.logFile; }

INSTANTIATE_TEST_SUITE_P(
    Runs, ReadersLock,
    ::testing::Values(
        ReaderCase{"FlockOnTheInboundDirectory", false, inboundOf, test::Keeper::kFlock},
        ReaderCase{"ReadLockOnAJobLeftOver", false, jobOf, test::Keeper::kReadLock},
        ReaderCase{"FlockOnAJobLeftOver", false, jobOf, test::Keeper::kFlock},
        ReaderCase{"ReadLockOnTheLog", false, logOf, test::Keeper::kReadLock},
        ReaderCase{"FlockOnTheLog", false, logOf, test::Keeper::kFlock},
        ReaderCase{"ReadLockOnTheLogOnTheHoldRoad", true, logOf, test::Keeper::kReadLock}),
    [](const auto& info) { return std::string(info.param.name); });

// A log that may only grow (chattr +a) and ends in a Ctrl-Z: the record
// would go over the Ctrl-Z, which the kernel refuses (57). The run knows it
// once it has the log's lock, before it deletes anything: the fax is sent,
// and the status file and the job stay to say that it is not logged.
TEST_F(Interruption, AnAppendOnlyLogEndingInCtrlZIsRefusedBeforeTheDeletions) {
  installation_.logBefore += "\x1a";
  installation_.lay();
  test::ScopedAttribute appendOnly(installation_.logFile.string(),
                                   test::FileAttribute::kAppendOnly);
  if (!appendOnly.set()) {
    GTEST_SKIP() << "this file system, or this user, cannot make a file append-only";
  }
  start();
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1) << window_.screen.dump();
  EXPECT_TRUE(window_.shows("EXITING WITH ERRORLEVEL 1")) << window_.screen.dump();
  EXPECT_EQ(installation_.recordedCalls().size(), 1u);
  EXPECT_EQ(ScratchInstallation::read(installation_.logFile), installation_.logBefore);
  EXPECT_EQ(ScratchInstallation::read(installation_.statusFile), test::statusFile());
  EXPECT_EQ(ScratchInstallation::read(installation_.jobFile), kJob);
}

// A job file of another user's in the inbound directory is refused as a
// hard-linked one is (75): that user could change it between its write and
// its run.
TEST_F(Interruption, AJobFileOfAnotherUserIsRefusedAndKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  installation_.lay();
  ScratchInstallation::write(installation_.jobFile, "echo their job\r\n");
  fs::permissions(installation_.jobFile, fs::perms::all & ~fs::perms::owner_exec &
                                             ~fs::perms::group_exec & ~fs::perms::others_exec);
  ASSERT_EQ(::chown(installation_.jobFile.c_str(), 65534, 65534), 0);
  start();
  const std::optional<Ending> ending = window_.session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->exitStatus, 1) << window_.screen.dump();
  EXPECT_EQ(ScratchInstallation::read(installation_.jobFile), "echo their job\r\n");
  expectNothingDone();
}

}  // namespace
}  // namespace meridox::e2e
