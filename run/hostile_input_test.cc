// Big and hostile input: each run ends as the rules say, in time linear in
// what it reads and with memory for a few copies of its largest item only.
//
// Memory is measured by counting what operator new hands out while the run
// is going (this binary replaces the global allocation functions), so the
// double's files, made before, do not count and the output files, made
// during the run, do. MERIDOX_BIG_TESTS=1 runs the full sizes (200 MB status
// items, 500 hold-list entries of 1 MB, 100 MB settings).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "forward/relay.h"
#include "ground/text_reader.h"
#include "testing/counting_new.h"
#include "testing/installation_fixture.h"
#include "testing/made_up_installation.h"

namespace meridox {
namespace {

using Clock = std::chrono::steady_clock;

bool bigTests() {
  const char* big = std::getenv("MERIDOX_BIG_TESTS");
  return big != nullptr && std::string(big) == "1";
}

constexpr std::size_t kMiB = 1 << 20;

// Bytes from all 256 values, NUL and Ctrl-Z among them, but none of `except`.
std::string garbage(std::size_t size, const std::string& except, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    do {
      byte = static_cast<char>(random() & 0xff);
    } while (except.find(byte) != std::string::npos);
  }
  return bytes;
}

const std::string kCtrlZ = "\x1a";
const std::string kSeparators = std::string(",\r\n\"") + kCtrlZ;

class HostileRun : public InstallationTest {
 public:
  void TestBody() override {}

  struct Outcome {
    int status;
    double seconds;
    std::size_t peakBytes;  ///< allocated on top of what was live at the start
  };

  Outcome measure() {
    test::resetPeak();
    const std::size_t base = test::liveBytes();
    const auto start = Clock::now();
    const int status = run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {status, seconds, test::peakBytes() - base};
  }

  std::string statusFile(const std::string& third) const { return test::statusFileWithItem(third); }
  // The usual third item with `tail` after the sender's field.
  std::string receiptItem(const std::string& tail) const {
    return test::statusItem(faxFileName, senderId) + tail;
  }
  std::string standardJob() const { return sendLine(faxFileName, forwardTarget); }

  void expectForwarded() {
    ASSERT_EQ(fake.interpreter().jobs().size(), 1u);
    EXPECT_EQ(fake.interpreter().jobs()[0].content, standardJob());
    EXPECT_FALSE(fake.files().hasFile(statusFilePath));
    EXPECT_EQ(fake.files().fileBytes(logFilePath), kForwardRecord);
  }
  void expectFailedEarly() {
    EXPECT_TRUE(fake.interpreter().jobs().empty());
    EXPECT_TRUE(fake.files().hasFile(statusFilePath));
    EXPECT_EQ(fake.files().fileBytes(logFilePath), "");
  }

  using InstallationTest::fake;
  using InstallationTest::forwardTarget;
  using InstallationTest::holdListPath;
  using InstallationTest::install;
  using InstallationTest::kHoldRecord;
  using InstallationTest::logFilePath;
  using InstallationTest::senderId;
  using InstallationTest::settings;
  using InstallationTest::statusFilePath;
};

struct HostileCase {
  const char* name;
  std::size_t size;     ///< the hostile dimension in the default suite
  std::size_t bigSize;  ///< and with MERIDOX_BIG_TESTS=1
  /// Lays the installation out with the hostile part `size` bytes big.
  std::function<void(HostileRun&, std::size_t size)> layOut;
  int status;
  /// Checks the files and the calls the run left.
  std::function<void(HostileRun&, std::size_t size)> check;
  /// The largest item the run holds, for the memory bound.
  std::function<std::size_t(std::size_t size)> largestItem;
  /// Every item, or the output, held in one string at most this many times.
  double copies;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

std::size_t itself(std::size_t size) { return size; }

// `count` hold-list entries of `entry` bytes, none the sender, then `after`.
std::string holdEntries(int count, std::size_t entry, const std::string& after) {
  std::string list;
  list.reserve(count * (entry + 2) + after.size());
  for (int n = 0; n < count; ++n) {
    std::string one = std::to_string(n);
    one.resize(entry, 'h');
    list += one + "\r\n";
  }
  return list + after;
}

// The hold list's reads: its 500 entries and one chunk ahead, no more.
void expectReadsUpTo(HostileRun& run, std::size_t bytes) {
  EXPECT_LE(run.fake.calls(fake::Op::kRead), static_cast<int>(bytes / TextReader::kBufferSize + 6));
}

std::vector<HostileCase> hostileCases() {
  return {
      {"HugeStatusItem", 20 * kMiB, 200 * kMiB,
       [](HostileRun& run, std::size_t size) {
         run.fake.files().addFile(run.statusFilePath,
                                  run.statusFile(run.receiptItem(std::string(size, 'x'))));
       },
       3, [](HostileRun& run, std::size_t) { run.expectForwarded(); }, itself, 4},
      {"HugeQuotedStatusItemWithSeparatorsAndNuls", 20 * kMiB, 200 * kMiB,
       [](HostileRun& run, std::size_t size) {
         std::string tail;
         tail.reserve(size);
         while (tail.size() < size) tail += std::string(", \r\n\0 ", 6);
         run.fake.files().addFile(run.statusFilePath,
                                  run.statusFile("\"" + run.receiptItem(tail) + "\""));
       },
       3, [](HostileRun& run, std::size_t) { run.expectForwarded(); }, itself, 4},
      {"HugeItemsBeforeTheReceipt", 20 * kMiB, 200 * kMiB,
       [](HostileRun& run, std::size_t size) {
         std::string huge(size, 'y');
         run.fake.files().addFile(run.statusFilePath,
                                  huge + "\r\n" + huge + "\r\n" + run.receiptItem("") + "\r\n");
       },
       3, [](HostileRun& run, std::size_t) { run.expectForwarded(); }, itself, 4},
      {"NothingAfterACtrlZIsRead", 20 * kMiB, 200 * kMiB,
       [](HostileRun& run, std::size_t size) {
         run.fake.files().addFile(run.statusFilePath, run.statusFile(run.receiptItem("")) + kCtrlZ +
                                                          garbage(size, "", 1));
       },
       3,
       [](HostileRun& run, std::size_t) {
         run.expectForwarded();
         EXPECT_LE(run.fake.calls(fake::Op::kRead), 6);
       },
       [](std::size_t) { return std::size_t{0}; }, 0},
      {"GarbageWithoutSeparatorsIsOneItem", 20 * kMiB, 200 * kMiB,
       [](HostileRun& run, std::size_t size) {
         run.fake.files().addFile(run.statusFilePath, garbage(size, kSeparators, 2));
       },
       1, [](HostileRun& run, std::size_t) { run.expectFailedEarly(); }, itself, 4},
      {"GarbageHoldListIsScreenedFor500EntriesOnly", 20 * kMiB, 200 * kMiB,
       [](HostileRun& run, std::size_t size) {
         run.fake.files().addFile(run.holdListPath, garbage(size, kCtrlZ, 3) + kCtrlZ);
       },
       3,
       [](HostileRun& run, std::size_t) {
         run.expectForwarded();
         EXPECT_LE(run.fake.calls(fake::Op::kRead), 10);
       },
       [](std::size_t) { return std::size_t{0}; }, 0},
      {"HoldList500HugeEntriesWithoutEofSenderThe501st", 40 * 1024, kMiB,
       [](HostileRun& run, std::size_t entry) {
         run.fake.files().addFile(
             run.holdListPath,
             holdEntries(500, entry, run.senderId + "\r\n" + std::string(8 * kMiB, 'z')));
       },
       3,
       [](HostileRun& run, std::size_t entry) {
         run.expectForwarded();
         expectReadsUpTo(run, 500 * (entry + 2));
       },
       itself, 4},
      {"HoldList500HugeEntriesSenderThe500th", 40 * 1024, kMiB,
       [](HostileRun& run, std::size_t entry) {
         run.fake.files().addFile(run.holdListPath, holdEntries(499, entry, run.senderId + "\r\n"));
       },
       2,
       [](HostileRun& run, std::size_t) {
         EXPECT_TRUE(run.fake.interpreter().jobs().empty());
         EXPECT_EQ(run.fake.files().fileBytes(run.logFilePath), HostileRun::kHoldRecord);
       },
       itself, 4},
      {"SettingsOfOneHugeLine", 10 * kMiB, 100 * kMiB,
       [](HostileRun& run, std::size_t size) {
         run.fake.files().addFile("/start/MERIDOX.CFG", std::string(size, 's') + "\r\n");
       },
       // The home setting never came, so even the trap cannot get home.
       255,
       [](HostileRun& run, std::size_t) {
         EXPECT_TRUE(run.fake.interpreter().jobs().empty());
         EXPECT_TRUE(run.fake.files().hasFile(run.statusFilePath));
         EXPECT_FALSE(run.fake.files().hasFile(run.logFilePath));
         EXPECT_NE(run.fake.terminal().consoleText().find("Path not found in module meridox"),
                   std::string::npos);
       },
       itself, 4},
      {"HugeDestinationOnOneLine", 10 * kMiB, 100 * kMiB,
       [](HostileRun& run, std::size_t size) {
         run.forwardTarget = std::string(size, '9');
         std::string config;
         for (const auto& setting : run.settings()) config += setting + ",";
         run.fake.files().addFile("/start/MERIDOX.CFG", config + "\r\n");
       },
       3,
       [](HostileRun& run, std::size_t) {
         run.expectForwarded();
         EXPECT_FALSE(run.fake.files().hasFile("/in/SEND.BAT"));
       },
       // The setting, the job line and its copy in the double's file.
       itself, 8},
  };
}

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, EndsByTheRulesInLinearTimeAndBoundedMemory) {
  const HostileCase& c = GetParam();
  const std::size_t size = bigTests() ? c.bigSize : c.size;
  std::vector<HostileRun::Outcome> outcomes;
  for (std::size_t measured : {size / 4, size}) {
    SCOPED_TRACE("size " + std::to_string(measured));
    HostileRun run;
    run.install();
    c.layOut(run, measured);
    HostileRun::Outcome outcome = run.measure();
    EXPECT_EQ(outcome.status, c.status) << run.fake.terminal().consoleText();
    c.check(run, measured);
    EXPECT_EQ(run.fake.files().openFileCount(), 0u);
    const double allowed = c.copies * static_cast<double>(c.largestItem(measured)) + 2.0 * kMiB;
    EXPECT_LE(static_cast<double>(outcome.peakBytes), allowed)
        << "peak " << outcome.peakBytes << " bytes for a largest item of "
        << c.largestItem(measured);
    outcomes.push_back(outcome);
  }
  // Four times the input may take four times as long; allow ten, plus noise.
  EXPECT_LE(outcomes[1].seconds, 10 * outcomes[0].seconds + 0.05)
      << outcomes[0].seconds << " s, then " << outcomes[1].seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox
