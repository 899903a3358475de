// Times forward runs of MERIDOX.EXE in DOSBox against FLOOR.COM, which only
// runs COMMAND /C SEND.BAT with the same stand-in BGFAX, and against
// MERIDOX.EXE itself as a control; and the program's load alone
// (MERIDOX --version). The timer tick (54.9 ms) is the resolution, so each
// contender makes RUNS runs (400 by default) between two readings of the
// tick count, after 100 to warm up, in a DOSBox session of its own on a
// freshly laid C: drive; a round (ROUNDS, 5 by default) takes each contender
// once, in a new random order. CYCLES is DOSBox's processor speed, "max" (as
// fast as this machine emulates, the default) or "fixed N" (N instructions
// an emulated millisecond, whatever the machine's load). Every run is
// checked, by the batch after each run and by what the session left; a
// control off by more than 5% makes the round run again, and after three
// more tries the figures are not given.
//   meridox_dosbox_bench DOS_BUILD [RUNS [ROUNDS [CYCLES]]]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/dos/dos_installation.h"
#include "testing/dos/dosbox_session.h"
#include "testing/made_up_installation.h"
#include "testing/test_support.h"

namespace {

using meridox::test::DosBuild;
using meridox::test::DosInstallation;
using meridox::test::DosLayout;

constexpr int kWarmUpRuns = 100;
constexpr int kRetries = 3;
constexpr double kControlTolerance = 0.05;
constexpr auto kSessionTimeout = std::chrono::seconds(600);
constexpr const char* kArgs = "/SEND RCV0042.FAX 5550123";
constexpr const char* kJob = "BGFAX /SEND RCV0042.FAX     5550123\r\n";

// Thrown, not exited, so that the sessions' drives are removed on the way out.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

/// A test the batch makes after each run, and what it means when it holds.
struct Check {
  const char* condition;  ///< as IF takes it: "errorlevel 4", "not exist \\IN\\ARGS.TXT"
  const char* wrong;
};

struct Contender {
  const char* name;
  const char* directory;  ///< where it starts
  const char* command;
  enum Kind { kMeridox, kFloor, kVersion } kind;
  std::vector<Check> checks;
  /// What the whole session must have left: "" when it did.
  std::function<std::string(const DosInstallation&, int runs)> leftWrong;
  std::vector<long> ticks = {};
};

// A forward run: ERRORLEVEL 3, the job ran, the status file gone.
const std::vector<Check> kForwardChecks = {
    {"errorlevel 4", "errorlevel above 3"},
    {"not errorlevel 3", "errorlevel below 3"},
    {"not exist \\IN\\ARGS.TXT", "no job ran"},
    {"exist \\BGFAX\\STATUS.TXT", "the status file is left"}};
// The floor's run: ERRORLEVEL 0, the job ran, the status file left alone.
const std::vector<Check> kFloorChecks = {
    {"errorlevel 1", "errorlevel above 0"},
    {"not exist \\IN\\ARGS.TXT", "no job ran"},
    {"not exist \\BGFAX\\STATUS.TXT", "the status file is gone"}};
const std::vector<Check> kVersionChecks = {{"errorlevel 1", "errorlevel above 0"}};

std::string read(const DosInstallation& dos, const std::string& relative) {
  return meridox::test::readFile(dos.at(relative));
}

// One forward record a run, nothing else; the job gone and its call as made.
std::string forwardLeftWrong(const DosInstallation& dos, int runs) {
  static const std::regex kRecord(
      "(Fax file RCV0042\\.FAX received at \\d\\d:\\d\\d:\\d\\d on \\d\\d-\\d\\d-\\d{4} from "
      "555 010 0199 was forwarded \r\n)*");
  const std::string log = read(dos, "HOME/MERIDOX.LOG");
  const std::size_t records = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  if (!std::regex_match(log, kRecord) || records != static_cast<std::size_t>(runs)) {
    return "the log's " + std::to_string(records) + " lines are not " + std::to_string(runs) +
           " forward records";
  }
  if (read(dos, "IN/SEND.BAT") != "<missing>") return "the job is left";
  if (read(dos, "IN/ARGS.TXT") != kArgs) return "the job called BGFAX otherwise";
  return "";
}

std::string floorLeftWrong(const DosInstallation& dos, int) {
  if (read(dos, "HOME/MERIDOX.LOG") != "<missing>") return "a log was written";
  if (read(dos, "IN/ARGS.TXT") != kArgs) return "the job called BGFAX otherwise";
  return "";
}

std::string versionLeftWrong(const DosInstallation& dos, int) {
  const std::string answer = read(dos, "OUT/VERSION.TXT");
  if (!answer.starts_with("meridox ") || answer.find('\n') + 1 != answer.size()) {
    return "--version answered \"" + answer + "\"";
  }
  if (read(dos, "HOME/MERIDOX.LOG") != "<missing>") return "a log was written";
  return "";
}

// One session: the contender's runs between two tick counts; its ticks.
long session(const DosBuild& build, const std::string& dosbox, const Contender& c, int runs,
             const std::string& cycles) {
  meridox::test::TempDir work;
  DosInstallation dos(work / "dos", DosLayout::kDosDrive);
  std::filesystem::create_directories(dos.root());
  dos.files["BGFAX/STATUS.SAV"] = meridox::test::statusFile();
  dos.files["IN/SEND.SAV"] = kJob;
  dos.lay();
  build.install(dos.root(), {"DOSTEST.COM", "FLOOR.COM"});

  std::vector<std::string> lines = {"@echo off", std::string("cd ") + c.directory};
  // The floor's job is laid out once; meridox writes its own each run.
  if (c.kind == Contender::kFloor) lines.push_back("copy \\IN\\SEND.SAV \\IN\\SEND.BAT > NUL");
  // Its answer, untimed: the timed runs' goes to NUL.
  if (c.kind == Contender::kVersion) {
    lines.push_back("\\T\\MERIDOX --version > \\OUT\\VERSION.TXT");
  }
  // DOSBox finds its top speed over the first second or so of work: the
  // contender's own runs bring it there before the count starts. A check
  // that holds jumps to a label of its own, which notes the run; a test
  // that does not hold costs no file (a redirection would make its file
  // whether or not).
  for (int run = 1; run <= kWarmUpRuns + runs; ++run) {
    if (run == kWarmUpRuns + 1) lines.push_back("\\T\\DOSTEST TICKS \\OUT\\A.TXT");
    lines.push_back("set RUN=" + std::to_string(run));
    if (c.kind != Contender::kVersion) {
      lines.push_back("copy \\BGFAX\\STATUS.SAV \\BGFAX\\STATUS.TXT > NUL");
      lines.push_back("if exist \\IN\\ARGS.TXT del \\IN\\ARGS.TXT");
    }
    lines.push_back(c.command);
    for (std::size_t i = 0; i < c.checks.size(); ++i) {
      lines.push_back(std::string("if ") + c.checks[i].condition + " goto wrong" +
                      std::to_string(i));
    }
  }
  lines.push_back("\\T\\DOSTEST TICKS \\OUT\\B.TXT");
  lines.push_back("goto end");
  for (std::size_t i = 0; i < c.checks.size(); ++i) {
    lines.push_back(":wrong" + std::to_string(i));
    lines.push_back(std::string("echo run %RUN%: ") + c.checks[i].wrong + " > \\OUT\\BAD.TXT");
    lines.push_back("goto end");
  }
  lines.push_back(":end");
  // A batch file on C: rather than the autoexec, which holds a few lines only.
  std::string batch;
  for (const std::string& line : lines) batch += line + "\r\n";
  meridox::test::writeFile(dos.at("BENCH.BAT"), batch);

  const meridox::test::DosBoxEnd end = meridox::test::runDosBox(
      dosbox, work.path(), {"@echo off", "mount c " + dos.root(), "c:", "call \\BENCH.BAT", "exit"},
      cycles, kSessionTimeout);
  const std::string what = std::string(c.name) + ": ";
  if (!end.ended)
    fail(what + "DOSBox still ran after " + std::to_string(kSessionTimeout.count()) + " s");
  const std::string wrong = read(dos, "OUT/BAD.TXT");
  if (wrong != "<missing>") fail(what + wrong);
  const std::string left = c.leftWrong(dos, kWarmUpRuns + runs);
  if (!left.empty()) fail(what + left);
  const std::optional<long> from = meridox::test::numberIn(read(dos, "OUT/A.TXT"));
  const std::optional<long> to = meridox::test::numberIn(read(dos, "OUT/B.TXT"));
  if (!from || !to || *to < *from) fail(what + "no tick counts, or the day ended between them");
  return *to - *from;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string range(std::vector<double> values, const char* format) {
  std::sort(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, format, values.front());
  std::string shown = text;
  std::snprintf(text, sizeof text, format, values.back());
  if (shown != text) shown += std::string("-") + text;
  std::snprintf(text, sizeof text, format, median(values));
  return shown + " (median " + text + ")";
}

int benchmark(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: %s DOS_BUILD [RUNS [ROUNDS [CYCLES]]]\n", argv[0]);
    return 2;
  }
  const DosBuild build{std::filesystem::absolute(argv[1]).string()};
  if (!build.missing().empty()) fail("no complete DOS build: " + build.missing() + " missing");
  const std::string dosbox = meridox::test::dosboxOnPath();
  if (dosbox.empty()) fail("no dosbox on PATH");
  const int runs = argc >= 3 ? std::atoi(argv[2]) : 400;
  const int rounds = argc >= 4 ? std::atoi(argv[3]) : 5;
  const std::string cycles = argc >= 5 ? argv[4] : "max";
  if (runs < 1 || rounds < 1) fail("RUNS and ROUNDS must be positive numbers");

  // meridox, its control, the floor: the ratios below take them by place.
  std::vector<Contender> contenders = {
      {"meridox", "\\HOME", "\\T\\MERIDOX", Contender::kMeridox, kForwardChecks, forwardLeftWrong},
      {"meridox again", "\\HOME", "\\T\\MERIDOX", Contender::kMeridox, kForwardChecks,
       forwardLeftWrong},
      {"floor", "\\IN", "\\T\\FLOOR", Contender::kFloor, kFloorChecks, floorLeftWrong},
      {"meridox --version", "\\HOME", "\\T\\MERIDOX --version > NUL", Contender::kVersion,
       kVersionChecks, versionLeftWrong}};

  std::mt19937 shuffle{std::random_device{}()};
  std::vector<std::size_t> order = {0, 1, 2, 3};
  std::vector<double> overFloor, overControl;
  for (int round = 1; round <= rounds; ++round) {
    for (int attempt = 0;; ++attempt) {
      std::shuffle(order.begin(), order.end(), shuffle);
      std::vector<long> ticks(contenders.size());
      std::string shown;
      for (std::size_t i : order) {
        ticks[i] = session(build, dosbox, contenders[i], runs, cycles);
        shown += (shown.empty() ? "" : ", ") + std::string(contenders[i].name) + " " +
                 std::to_string(ticks[i]);
      }
      if (ticks[1] == 0 || ticks[2] == 0) fail("too few runs to last a tick: " + shown);
      const double controlRatio = static_cast<double>(ticks[0]) / static_cast<double>(ticks[1]);
      std::printf("round %d: %s ticks; control %.2f\n", round, shown.c_str(), controlRatio);
      if (std::fabs(controlRatio - 1) <= kControlTolerance) {
        for (std::size_t i = 0; i < contenders.size(); ++i) contenders[i].ticks.push_back(ticks[i]);
        overFloor.push_back(static_cast<double>(ticks[0]) / static_cast<double>(ticks[2]));
        overControl.push_back(controlRatio);
        break;
      }
      char why[128];
      std::snprintf(why, sizeof why, "the control is outside 1.00 +- %.2f", kControlTolerance);
      if (attempt == kRetries) fail(std::string(why) + " in round after round: no figures");
      std::printf("  %s: round again\n", why);
    }
  }

  std::printf(
      "%d rounds of %d runs of each (after %d to warm up), each in a DOSBox session of its own\n"
      "(cycles %s) on a freshly laid drive, the contenders in a new random order each round\n",
      rounds, runs, kWarmUpRuns, cycles.c_str());
  for (const Contender& c : contenders) {
    std::vector<double> ticks(c.ticks.begin(), c.ticks.end());
    std::vector<double> ms;
    for (double t : ticks) ms.push_back(t * meridox::test::kMillisecondsPerTick / runs);
    std::printf("  %-18s %s ticks, %s ms a run\n", c.name, range(ticks, "%.0f").c_str(),
                range(ms, "%.1f").c_str());
  }
  std::printf("  meridox / floor    %s\n", range(overFloor, "%.2f").c_str());
  std::printf("  control            %s (meridox / meridox again)\n",
              range(overControl, "%.2f").c_str());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return benchmark(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "meridox_dosbox_bench: %s\n", e.what());
    return 1;
  }
}
