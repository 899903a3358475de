// Times forward runs of meridox against the lean floor, a shell script doing
// the same job and meridox itself as a control, each in an installation of
// its own, and gives the median of the ratios paired within each turn; then
// takes meridox's peak resident set, its time over the input's size, and
// counts instructions under callgrind. Every run is checked; a control off by
// more than 2% makes the round run again, and after three more tries the
// figures are not given.
// Given another build of meridox, it times that one in the same turns, twice
// a turn as meridox itself: a program run twice a turn gains a few percent
// over one run once.
//   meridox_run_bench MERIDOX BENCH_DIR SHELL_SCRIPT [RUNS [OTHER_MERIDOX]]

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "testing/made_up_installation.h"

namespace {

constexpr int kWarmUpTurns = 10;
constexpr int kRetries = 3;
constexpr double kControlTolerance = 0.02;
constexpr double kLeanFloorGoal = 1.05;
constexpr int kPeakRuns = 10;
constexpr int kSizeRuns = 11;
constexpr int kForwarded = 3;
constexpr const char* kHoldList = "5551234\r\n555 010 0188\r\nEOF\r\n";
constexpr const char* kEarlierRecord =
    "Fax file RCV0041.FAX received at 09:00:00 on 01-02-1996 from 5551234 was not forwarded\r\n";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "meridox_run_bench: %s\n", what.c_str());
  std::exit(1);
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) fail("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string absolute(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) fail("no such file: " + path);
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// One contender's whole made-up installation, in a temporary directory.
struct Installation {
  std::string root, home, inbound;

  Installation() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/meridox-bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
    root = pattern;
    home = root + "/home/";
    inbound = root + "/inbound/";
    if (::mkdir(home.c_str(), 0777) != 0 || ::mkdir(inbound.c_str(), 0777) != 0) {
      fail("cannot make the installation's directories");
    }
    writeFile(home + "MERIDOX.CFG",
              meridox::test::MadeUpSettings{home + "STATUS.RCV", home + "HOLD.LST", logPath(),
                                            meridox::test::kForwardTarget, inbound, home}
                  .configFile());
    // The sender, 555 010 0199, is not on the list: every run forwards.
    holdList(kHoldList);
    writeFile(logPath(), kEarlierRecord);
  }
  ~Installation() {
    for (const char* name : {"MERIDOX.CFG", "HOLD.LST", "STATUS.RCV", "MERIDOX.LOG",
                             "callgrind.log", "callgrind.out", "peak.txt"}) {
      ::unlink((home + name).c_str());
    }
    ::unlink((inbound + "SEND.BAT").c_str());
    ::rmdir(home.c_str());
    ::rmdir(inbound.c_str());
    ::rmdir(root.c_str());
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  std::string logPath() const { return home + "MERIDOX.LOG"; }
  void holdList(const std::string& text) const { writeFile(home + "HOLD.LST", text); }
  void freshStatusFile(const std::string& text = meridox::test::statusFile()) const {
    writeFile(home + "STATUS.RCV", text);
  }
};

// Each run gets only PATH and COMSPEC: start-up code walks every variable,
// so a fixed environment keeps counts comparable from machine to machine.
std::vector<std::string> environment(const std::string& job) {
  return {"PATH=/usr/bin:/bin", "COMSPEC=" + job};
}

struct Outcome {
  double seconds = 0;
  int status = -1;
};

// Runs `argv` in `directory` with input and output from /dev/null, and waits.
Outcome run(const std::vector<std::string>& argv, const std::string& directory,
            const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  Outcome outcome;
  timespec start, end;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child;
  int error = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
  if (error != 0) fail("cannot start " + argv[0] + ": " + meridox::errorText(error));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("cannot wait for " + argv[0]);
  }
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  ::posix_spawn_file_actions_destroy(&actions);

  outcome.seconds = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

struct Contender {
  std::string name;
  std::vector<std::string> argv;
  Installation place;
  std::vector<double> seconds;
};

// Lays a fresh status file (untimed), runs once and checks what the run left:
// exit status 3, the status file and the job gone, and exactly one more
// record in the log.
double checkedRun(Contender& c, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env,
                  const std::string& status = meridox::test::statusFile()) {
  static const std::regex record(
      "Fax file RCV0042\\.FAX received at \\d\\d:\\d\\d:\\d\\d on \\d\\d-\\d\\d-\\d{4} from "
      "555 010 0199 was forwarded \r\n");
  c.place.freshStatusFile(status);
  const std::string before = readFile(c.place.logPath());
  Outcome outcome = run(argv, c.place.home, env);
  const std::string what = c.name + " (" + argv.front() + ")";
  if (outcome.status != kForwarded) {
    fail(what + " did not forward: exit status " + std::to_string(outcome.status));
  }
  if (exists(c.place.home + "STATUS.RCV")) fail(what + " left the status file behind");
  if (exists(c.place.inbound + "SEND.BAT")) fail(what + " left the job behind");
  const std::string after = readFile(c.place.logPath());
  if (after.compare(0, before.size(), before) != 0 ||
      !std::regex_match(after.substr(before.size()), record)) {
    fail(what + " did not add exactly one record to the log: " + after.substr(before.size()));
  }
  return outcome.seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The instructions of one checked run of `c` under callgrind.
unsigned long long instructions(Contender& c, const std::string& job) {
  const std::string log = c.place.home + "callgrind.log";
  std::vector<std::string> command{"/usr/bin/valgrind", "--tool=callgrind", "--trace-children=no",
                                   "--log-file=" + log,
                                   "--callgrind-out-file=" + c.place.home + "callgrind.out"};
  command.insert(command.end(), c.argv.begin(), c.argv.end());
  checkedRun(c, command, environment(job));
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find("Collected : ");
    if (at != std::string::npos) return std::stoull(line.substr(at + 12));
  }
  fail("no instruction count in " + log);
}

// The peak resident set of `c`'s own process in each of `count` runs, in
// KiB, through the small static helper, so that neither this process's pages
// nor the job's count.
std::vector<long> peaksKiB(Contender& c, const std::string& helper, const std::string& job,
                           int count, const std::string& status) {
  std::vector<long> peaks;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> measured{helper, c.place.home + "peak.txt"};
    measured.insert(measured.end(), c.argv.begin(), c.argv.end());
    checkedRun(c, measured, environment(job), status);
    std::ifstream in(c.place.home + "peak.txt");
    long kib = 0;
    if (!(in >> kib)) fail("no peak from " + helper);
    peaks.push_back(kib);
  }
  return peaks;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// A status file whose third item is `bytes` longer than the ordinary one.
std::string statusWithLongItem(std::size_t bytes) {
  std::string status = meridox::test::statusFile();
  status.insert(status.rfind("\r\n"), std::string(bytes, 'Q'));
  return status;
}

// A hold list whose entry before "EOF" is `bytes` long.
std::string holdListWithLongEntry(std::size_t bytes) {
  return "5551234\r\n" + std::string(bytes, 'H') + "\r\nEOF\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: %s MERIDOX BENCH_DIR SHELL_SCRIPT [RUNS [OTHER_MERIDOX]]\n",
                 argv[0]);
    return 2;
  }
  const std::string meridox = absolute(argv[1]);
  const std::string bench = absolute(argv[2]) + "/";
  const std::string script = absolute(argv[3]);
  const int runs = argc >= 5 ? std::atoi(argv[4]) : 200;
  const std::string other = argc >= 6 ? absolute(argv[5]) : std::string();
  if (runs < 1) fail("RUNS must be a positive number");
  const std::string job = bench + "meridox_job";

  // In a vector of pointers: each contender keeps its installation in place.
  std::vector<std::pair<const char*, std::string>> programs = {
      {"meridox", meridox},
      {"meridox again", meridox},
      {"lean floor", bench + "meridox_lean_floor"},
      {"shell script", "/bin/sh"}};
  if (!other.empty()) {
    programs.emplace_back("other", other);
    programs.emplace_back("other again", other);
  }
  std::vector<std::unique_ptr<Contender>> contenders;
  for (const auto& [name, program] : programs) {
    auto c = std::make_unique<Contender>();
    c->name = name;
    c->argv = {program};
    if (c->name == "shell script") c->argv.push_back(script);
    contenders.push_back(std::move(c));
  }
  Contender& ours = *contenders[0];
  Contender& control = *contenders[1];
  Contender& lean = *contenders[2];
  // Each turn's runs are close together in time: the ratio of two of them
  // sees the same load on the machine, which the ratio of two medians over
  // the whole round does not.
  const auto pairedRatioOf = [](const Contender& a, const Contender& b) {
    std::vector<double> ratios;
    for (std::size_t turn = 0; turn < a.seconds.size(); ++turn)
      ratios.push_back(a.seconds[turn] / b.seconds[turn]);
    return median(ratios);
  };
  const auto pairedRatio = [&](const Contender& c) { return pairedRatioOf(ours, c); };

  std::mt19937 shuffle{std::random_device{}()};
  std::vector<Contender*> order;
  for (auto& c : contenders) order.push_back(c.get());
  const std::vector<std::string> env = environment(job);
  double controlRatio = 0;
  int attempt = 0;
  for (;; ++attempt) {
    for (auto& c : contenders) c->seconds.clear();
    for (int turn = -kWarmUpTurns; turn < runs; ++turn) {
      std::shuffle(order.begin(), order.end(), shuffle);
      for (Contender* c : order) {
        double seconds = checkedRun(*c, c->argv, env);
        if (turn >= 0) c->seconds.push_back(seconds);
      }
    }
    controlRatio = pairedRatio(control);
    if (std::fabs(controlRatio - 1) <= kControlTolerance || attempt == kRetries) break;
    std::printf("  control meridox / meridox again %.3f, outside 1.00 +- %.2f: round again\n",
                controlRatio, kControlTolerance);
  }

  std::printf(
      "%d forward runs of each (after %d to warm up), a new random order each turn, each\n"
      "in its own installation under %s; environment PATH and COMSPEC (a static no-op job)\n",
      runs, kWarmUpTurns, ours.place.root.substr(0, ours.place.root.rfind('/')).c_str());
  std::printf("  median wall time, and the median of the %d ratios paired within a turn\n", runs);
  for (const auto& c : contenders) {
    std::printf("    %-13s %8.1f us   meridox / this %.3f\n", c->name.c_str(),
                median(c->seconds) * 1e6, pairedRatio(*c));
  }
  if (!other.empty()) {
    std::printf("    other / lean floor %.3f, other / other again %.3f\n",
                pairedRatioOf(*contenders[4], lean), pairedRatioOf(*contenders[4], *contenders[5]));
  }
  const double leanRatio = pairedRatio(lean);
  std::printf("  goal: meridox / lean floor %.3f <= %.2f %s\n", leanRatio, kLeanFloorGoal,
              verdict(leanRatio <= kLeanFloorGoal));
  const bool trusted = std::fabs(controlRatio - 1) <= kControlTolerance;
  std::printf("  control: meridox / meridox again %.3f (%s)\n", controlRatio,
              trusted ? "within 1.00 +- 0.02" : "outside 1.00 +- 0.02");
  if (!trusted) {
    std::printf(
        "THESE FIGURES CANNOT BE TRUSTED: the control stayed outside 1.00 +- %.2f in %d rounds\n",
        kControlTolerance, attempt + 1);
    return 1;
  }

  // The peak with an ordinary status file, then with a 100 MB third item and
  // a 10 MB hold-list entry before the end marker.
  const std::string helper = bench + "meridox_peak_rss";
  const std::vector<long> ordinary =
      peaksKiB(ours, helper, job, kPeakRuns, meridox::test::statusFile());
  ours.place.holdList(holdListWithLongEntry(10'000'000));
  const std::vector<long> big =
      peaksKiB(ours, helper, job, kPeakRuns, statusWithLongItem(100'000'000));
  ours.place.holdList(kHoldList);
  std::printf("  peak resident set of meridox's own process (goal <= 1 MiB in every run)\n");
  for (const auto& [name, peaks] : {std::pair{"ordinary run", &ordinary},
                                    std::pair{"100 MB third item, 10 MB hold entry", &big}}) {
    const long most = *std::max_element(peaks->begin(), peaks->end());
    const long within =
        std::count_if(peaks->begin(), peaks->end(), [](long kib) { return kib <= 1024; });
    std::printf("    %-36s %6.2f-%.2f MiB, <= 1 MiB in %ld of %zu %s\n", name,
                *std::min_element(peaks->begin(), peaks->end()) / 1024.0, most / 1024.0, within,
                peaks->size(), verdict(most <= 1024));
  }

  // The time a run takes beyond an ordinary one, per megabyte of input: a
  // third item of each size and a hold-list entry a tenth of it, each run
  // paired with an ordinary run in the control's installation.
  std::printf(
      "  wall time beyond an ordinary run, per MB of input (median of %d paired differences)\n",
      kSizeRuns);
  std::vector<double> perMegabyte;
  for (std::size_t megabytes : {10, 30, 100}) {
    const std::size_t item = megabytes * 1'000'000;
    ours.place.holdList(holdListWithLongEntry(item / 10));
    const std::string status = statusWithLongItem(item);
    std::vector<double> seconds, beyond;
    for (int i = 0; i < kSizeRuns; ++i) {
      seconds.push_back(checkedRun(ours, ours.argv, env, status));
      beyond.push_back(seconds.back() - checkedRun(control, control.argv, env));
    }
    const double input = static_cast<double>(item + item / 10) / 1e6;
    perMegabyte.push_back(median(beyond) / input);
    std::printf("    %3zu MB item, %2zu MB entry  %7.1f ms  %6.1f us/MB  %.2f of the first\n",
                megabytes, megabytes / 10, median(seconds) * 1e3, perMegabyte.back() * 1e6,
                perMegabyte.back() / perMegabyte.front());
  }
  ours.place.holdList(kHoldList);

  if (!exists("/usr/bin/valgrind")) {
    std::printf("  instructions: not counted, /usr/bin/valgrind is missing\n");
    return 0;
  }
  // The ordinary run, then one whose hold list holds 499 other entries, then "EOF".
  std::string longList;
  for (int i = 0; i < 499; ++i)
    longList += "555 " + std::to_string(100 + i) + " " + std::to_string(1000 + i) + "\r\n";
  longList += "EOF\r\n";
  std::printf("  instructions of one run (callgrind)    ordinary run  | 499 entries, then EOF\n");
  unsigned long long oursShort = 0, oursLong = 0;
  for (Contender* c : {&ours, &lean}) {
    unsigned long long ordinaryRun = instructions(*c, job);
    c->place.holdList(longList);
    unsigned long long listed = instructions(*c, job);
    c->place.holdList(kHoldList);
    if (c == &ours) oursShort = ordinaryRun, oursLong = listed;
    std::printf("    %-13s %10llu  meridox / this %.2f | %10llu  meridox / this %.2f\n",
                c->name.c_str(), ordinaryRun, static_cast<double>(oursShort) / ordinaryRun, listed,
                static_cast<double>(oursLong) / listed);
  }
  return 0;
}
