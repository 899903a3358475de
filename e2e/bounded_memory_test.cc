// The real program keeps of a file only what it can use: a status item or a
// hold-list entry of any length fits in the memory of an ordinary run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/scratch_installation.h"
#include "testing/posix_child_process.h"

#ifndef MERIDOX_BINARY
#error "MERIDOX_BINARY must name the program under test"
#endif
#ifndef MERIDOX_STATIC_JOB
#error "MERIDOX_STATIC_JOB must name a static interpreter that runs nothing"
#endif

namespace meridox::e2e {
namespace {

using namespace std::chrono_literals;

// An ordinary run needs about 2 MiB of address space here; a 100 MB item
// kept whole would need fifty times that.
constexpr long kAddressSpace = 8L << 20;
constexpr std::size_t kLongItem = 100'000'000;
constexpr std::size_t kLongEntry = 10'000'000;

struct MemoryCase {
  const char* name;
  std::string holdListTail;  // after the long entry
  int exitStatus;
  const char* recordEnd;
  friend void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }
};

class BoundedMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(BoundedMemory, LongItemsFitInTheMemoryOfAnOrdinaryRun) {
#ifdef MERIDOX_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
  const MemoryCase& c = GetParam();
  ScratchInstallation installation;
  installation.holdList = "5551234\r\n" + std::string(kLongEntry, 'H') + c.holdListTail;
  installation.writeStatusFile = false;
  installation.lay();
  ScratchInstallation::write(
      installation.statusFile,
      test::statusFileWithItem(test::statusItem(test::kFaxFileName, test::kSenderId) +
                               std::string(kLongItem, 'Q')));

  std::vector<std::string> env = installation.environment();
  env.push_back(std::string("COMSPEC=") + MERIDOX_STATIC_JOB);
  test::ChildGroup group;
  group.start(
      test::Launch{{"/usr/bin/prlimit", "--as=" + std::to_string(kAddressSpace), MERIDOX_BINARY},
                   env,
                   installation.start.string()});
  group.release();
  const std::vector<test::ChildResult> results = group.waitForAll(30s);
  ASSERT_TRUE(results[0].ending) << "still running";
  EXPECT_EQ(results[0].ending->exitStatus, c.exitStatus) << results[0].output;
  const std::string log = ScratchInstallation::read(installation.logFile);
  EXPECT_NE(log.find("from " + std::string(test::kSenderId) + " " + c.recordEnd + "\r\n",
                     installation.logBefore.size()),
            std::string::npos)
      << log;
  EXPECT_FALSE(ScratchInstallation::exists(installation.statusFile));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BoundedMemory,
    ::testing::Values(MemoryCase{"Forward", "\r\nEOF\r\n", 3, "was forwarded "},
                      MemoryCase{"Hold", "\r\n" + std::string(test::kSenderId) + "\r\nEOF\r\n", 2,
                                 "was not forwarded"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox::e2e
