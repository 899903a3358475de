// Help and version requests of the programs, given to the real executables
// in an installation where a fax is waiting: they answer and touch nothing.

#include "start/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/scratch_installation.h"
#include "testing/posix_child_process.h"

#if !defined(MERIDOX_BINARY) || !defined(MERIDOX_CHECK_BINARY) || !defined(MERIDOX_VERSION)
#error "MERIDOX_BINARY, MERIDOX_CHECK_BINARY and MERIDOX_VERSION must be given"
#endif

namespace meridox::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildGroup;
using test::ChildResult;
using test::Launch;

constexpr auto kTimeout = 20s;
constexpr const char* kCheckUsageStart = "Usage: meridox-check";

// Every regular file of the tree with its bytes and time of last change.
using Snapshot = std::map<std::string, std::pair<std::string, fs::file_time_type>>;

Snapshot snapshotOf(const fs::path& root) {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    snapshot[entry.path().string()] = {ScratchInstallation::read(entry.path()),
                                       entry.last_write_time()};
  }
  return snapshot;
}

// Runs the program with every file's last access put far back, then notes
// each file whose access time moved (the file system updates it after a read).
constexpr const char* kNoteReads =
    "r=$1; shift; find \"$r\" -type f -exec touch -a -d @946684800 {} +; \"$@\"; s=$?; "
    "find \"$r\" -type f ! -name reads.txt -newerat @946684801 > \"$r/reads.txt\"; exit $s";
constexpr const char* kReadsFile = "reads.txt";

struct RequestCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int status;
  std::string output;  ///< the whole output; without a line end, only its start
  bool touches = false;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

const std::vector<RequestCase>& requestCases() {
  static const std::string usage(meridoxUsage());
  static const std::vector<RequestCase> cases = {
      {"Help", MERIDOX_BINARY, {"--help"}, 0, usage},
      {"H", MERIDOX_BINARY, {"-h"}, 0, usage},
      {"SlashQuestion", MERIDOX_BINARY, {"/?"}, 0, usage},
      {"Version", MERIDOX_BINARY, {"--version"}, 0, "meridox " MERIDOX_VERSION "\n"},
      {"CheckHelp", MERIDOX_CHECK_BINARY, {"--help"}, 0, kCheckUsageStart},
      {"CheckH", MERIDOX_CHECK_BINARY, {"-h"}, 0, kCheckUsageStart},
      {"CheckSlashQuestion", MERIDOX_CHECK_BINARY, {"/?"}, 0, kCheckUsageStart},
      {"CheckVersion",
       MERIDOX_CHECK_BINARY,
       {"--version"},
       0,
       "meridox-check " MERIDOX_VERSION "\n"},
      // Anything else is an ordinary run, its arguments ignored: the fax goes.
      {"HelpNotAloneIsARun", MERIDOX_BINARY, {"--help", "--help"}, 3, "", true},
      {"InexactVersionIsARun", MERIDOX_BINARY, {"--versio"}, 3, "", true},
#ifdef MERIDOX_RECEIVE_BINARY
      // The fax server's two programs answer as these do.
      {"ReceiveHelp", MERIDOX_RECEIVE_BINARY, {"--help"}, 0, "Usage: meridox-receive "},
      {"ReceiveSlashQuestion", MERIDOX_RECEIVE_BINARY, {"/?"}, 0, "Usage: meridox-receive "},
      {"ReceiveVersion",
       MERIDOX_RECEIVE_BINARY,
       {"--version"},
       0,
       "meridox-receive " MERIDOX_VERSION "\n"},
      {"BgfaxHelp", MERIDOX_BGFAX_BINARY, {"-h"}, 0, "Usage: BGFAX /SEND FILE DESTINATION"},
      // The command's mark as well, which tells it apart from another BGFAX.
      {"BgfaxVersion",
       MERIDOX_BGFAX_BINARY,
       {"--version"},
       0,
       "BGFAX (meridox-bgfax-command/1) " MERIDOX_VERSION "\n"},
#endif
  };
  return cases;
}

class CommandLineRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CommandLineRequest, AnswersWithoutTouchingTheInstallation) {
  const RequestCase& c = GetParam();
  ScratchInstallation installation;
  installation.lay();
  const Snapshot before = snapshotOf(installation.root);

  Launch launch{{"/bin/sh", "-c", kNoteReads, "sh", installation.root.string(), c.program},
                installation.environment(),
                installation.start.string()};
  launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
  ChildGroup group;
  group.start(launch);
  group.release();
  const ChildResult result = group.waitForAll(kTimeout).front();

  ASSERT_TRUE(result.ending) << "still running: " << result.output;
  EXPECT_EQ(result.ending->signal, 0);
  EXPECT_EQ(result.ending->exitStatus, c.status) << result.output;
  if (c.output.ends_with('\n')) {
    EXPECT_EQ(result.output, c.output);
  } else {
    EXPECT_TRUE(result.output.starts_with(c.output)) << result.output;
  }
  const fs::path readsFile = installation.root / kReadsFile;
  const std::string reads = ScratchInstallation::read(readsFile);
  fs::remove(readsFile);
  if (c.touches) {
    // A real run shows up in both: the way of looking can see a change and a read.
    EXPECT_NE(snapshotOf(installation.root), before);
    EXPECT_NE(reads.find("MERIDOX.CFG"), std::string::npos) << reads;
    EXPECT_EQ(installation.recordedCalls().size(), 1u);
  } else {
    EXPECT_EQ(snapshotOf(installation.root), before);
    EXPECT_EQ(reads, "") << "read";
    EXPECT_TRUE(installation.recordedCalls().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineRequest, ::testing::ValuesIn(requestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox::e2e
