// Times forward runs of meridox against the floor program (as it is and with
// the two deletions meridox must do as well), run by run in turn, in a
// throwaway installation; then counts one run of each under callgrind.
//   meridox_run_bench MERIDOX FLOOR PEAK_RSS [RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/made_up_installation.h"

extern char** environ;

namespace {

constexpr int kWarmUpRuns = 10;
constexpr int kForwarded = 3;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "meridox_run_bench: %s\n", what.c_str());
  std::exit(1);
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) fail("cannot write " + path);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string absolute(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) fail("no such program: " + path);
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The whole made-up installation, in a temporary directory.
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
    writeFile(
        home + "MERIDOX.CFG",
        meridox::test::MadeUpSettings{home + "STATUS.RCV", home + "HOLD.LST", home + "MERIDOX.LOG",
                                      meridox::test::kForwardTarget, inbound, home}
            .configFile());
    // The sender, 555 010 0199, is not on the list: every run forwards.
    writeFile(home + "HOLD.LST", "5551234\r\n555 010 0188\r\nEOF\r\n");
  }
  ~Installation() {
    for (const char* name : {"MERIDOX.CFG", "HOLD.LST", "STATUS.RCV", "MERIDOX.LOG", "FLOOR.LOG",
                             "callgrind.log", "callgrind.out", "peak.txt"}) {
      ::unlink((home + name).c_str());
    }
    for (const char* name : {"SEND.BAT", "FLOOR.BAT"}) ::unlink((inbound + name).c_str());
    ::rmdir(home.c_str());
    ::rmdir(inbound.c_str());
    ::rmdir(root.c_str());
  }
  void freshStatusFile() const { writeFile(home + "STATUS.RCV", meridox::test::statusFile()); }
};

struct Outcome {
  double seconds = 0;
  int status = -1;
};

// The environment a run gets: this one's, or only what a run needs. Start-up
// code walks every variable, so the count of instructions depends on it.
enum class Environment { kInherited, kMinimal };

// Runs `argv` in the current directory with input and output from /dev/null
// and COMSPEC naming `job`, and waits for it.
Outcome run(const std::vector<std::string>& argv, const std::string& job = "/bin/true",
            Environment environment = Environment::kInherited) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env{"COMSPEC=" + job};
  if (environment == Environment::kMinimal) {
    env.emplace_back("PATH=/usr/bin:/bin");
  } else {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "COMSPEC=", 8) != 0) env.emplace_back(*entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  Outcome outcome;
  timespec start, end;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child;
  int error = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
  if (error != 0) fail("cannot start " + argv[0] + ": " + std::strerror(error));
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The instructions of one run of `argv` under callgrind.
unsigned long long instructions(const Installation& place, const std::vector<std::string>& argv,
                                Environment environment) {
  std::string log = place.home + "callgrind.log";
  std::vector<std::string> command{"/usr/bin/valgrind", "--tool=callgrind", "--trace-children=no",
                                   "--log-file=" + log,
                                   "--callgrind-out-file=" + place.home + "callgrind.out"};
  command.insert(command.end(), argv.begin(), argv.end());
  place.freshStatusFile();
  Outcome outcome = run(command, "/bin/true", environment);
  if (outcome.status != kForwarded) fail("a run under callgrind did not forward");
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find("Collected : ");
    if (at != std::string::npos) return std::stoull(line.substr(at + 12));
  }
  fail("no instruction count in " + log);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s MERIDOX FLOOR PEAK_RSS [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string meridox = absolute(argv[1]);
  const std::string floor = absolute(argv[2]);
  const std::string peakRss = absolute(argv[3]);
  const int runs = argc == 5 ? std::atoi(argv[4]) : 200;
  if (runs < 1) fail("RUNS must be a positive number");

  Installation place;
  if (::chdir(place.home.c_str()) != 0) fail("cannot enter " + place.home);
  struct Contender {
    const char* name;
    std::vector<std::string> argv;
    std::vector<double> seconds;
    long maxRssKiB = 0;
  };
  std::vector<Contender> contenders{
      {"meridox", {meridox}, {}},
      {"floor", {floor, place.home, place.inbound}, {}},
      {"floor+delete", {floor, place.home, place.inbound, "--delete"}, {}},
  };
  for (int i = -kWarmUpRuns; i < runs; ++i) {
    for (Contender& c : contenders) {
      place.freshStatusFile();
      Outcome outcome = run(c.argv);
      if (outcome.status != kForwarded) {
        fail(std::string(c.name) + " did not forward (exit status " +
             std::to_string(outcome.status) + ")");
      }
      if (i < 0) continue;
      c.seconds.push_back(outcome.seconds);
    }
    if (exists(place.home + "STATUS.RCV") || exists(place.inbound + "SEND.BAT")) {
      fail("meridox left the status file or the job behind");
    }
  }
  // Peaks through the small helper, so that this process's pages do not count;
  // with a static no-op job (the floor again) meridox's own pages alone count.
  auto peakKiB = [&](const std::vector<std::string>& argv, const std::string& job) {
    long peak = 0;
    for (int i = 0; i < kWarmUpRuns; ++i) {
      std::vector<std::string> measured{peakRss, place.home + "peak.txt"};
      measured.insert(measured.end(), argv.begin(), argv.end());
      place.freshStatusFile();
      if (run(measured, job).status != kForwarded) fail("a measured run did not forward");
      std::ifstream in(place.home + "peak.txt");
      long kib = 0;
      if (!(in >> kib)) fail("no peak from " + peakRss);
      peak = std::max(peak, kib);
    }
    return peak;
  };
  const long ownRssKiB = peakKiB(contenders[0].argv, floor);
  for (Contender& c : contenders) c.maxRssKiB = peakKiB(c.argv, "/bin/true");

  const double ours = median(contenders[0].seconds);
  std::printf(
      "%d forward runs of each, in turn (after %d to warm up); COMSPEC=/bin/true,\n"
      "input and output /dev/null, installation in %s\n",
      runs, kWarmUpRuns, place.root.c_str());
  std::printf("  median wall time\n");
  for (const Contender& c : contenders) {
    double theirs = median(c.seconds);
    std::printf("    %-13s %8.1f us   meridox / this %.2f\n", c.name, theirs * 1e6, ours / theirs);
  }
  std::printf("  peak resident set (goal for meridox <= 2 MiB)\n");
  std::printf("    %-13s %8.2f MiB  its own, with a static no-op job\n", "meridox",
              ownRssKiB / 1024.0);
  for (const Contender& c : contenders) {
    std::printf("    %-13s %8.2f MiB  with /bin/true as the job, whose pages count too\n", c.name,
                c.maxRssKiB / 1024.0);
  }
  if (!exists("/usr/bin/valgrind")) {
    std::printf("  instructions: not counted, /usr/bin/valgrind is missing\n");
    return 0;
  }
  int variables = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) ++variables;
  std::printf(
      "  instructions of one run (callgrind), environment: %d variables | PATH and COMSPEC\n",
      variables);
  unsigned long long inherited = 0, minimal = 0;
  for (const Contender& c : contenders) {
    unsigned long long withAll = instructions(place, c.argv, Environment::kInherited);
    unsigned long long withTwo = instructions(place, c.argv, Environment::kMinimal);
    if (inherited == 0) inherited = withAll, minimal = withTwo;
    std::printf("    %-13s %8llu  meridox / this %.2f  | %8llu  meridox / this %.2f\n", c.name,
                withAll, static_cast<double>(inherited) / withAll, withTwo,
                static_cast<double>(minimal) / withTwo);
  }
  return 0;
}
