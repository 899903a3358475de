/*
 * Checks what failedRun foretells for an error number, a start directory and a home setting: the
 * exit status, and how its text begins and ends. Each case gets its own temporary tree in which
 * only start/home is made, so the case's home text alone decides whether the run can return there.
 * The fixture swaps the tree's root in for "@" both in the home it passes and in the ending it
 * expects.
 */
#include "check/run_end.h"

#include <gmock/gmock.h>

#include "check/temp_tree.h"
#include "platform/run_error.h"

namespace meridox::check {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

struct TrapCase {
  const char* name;
  int number;
  const char* home;  ///< "@" stands for the tree's root, here and in `ending`
  int exitStatus;
  const char* ending;
  friend void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.name; }
};

class FailedRunTest : public ::testing::TestWithParam<TrapCase> {
 protected:
  std::string placed(std::string text) const {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, tree.root());
      // Steps over the root just put in: if the root's own path held an "@", searching from the
      // same place would replace it without end.
      at += tree.root().size();
    }
    return text;
  }
  TempTree tree;
};

TEST_P(FailedRunTest, EndsAsTheErrorTrapWould) {
  const TrapCase& c = GetParam();
  tree.makeDirectory("start/home");
  FailedRun run = failedRun(c.number, "doing it", "because", tree.path("start"), placed(c.home));
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  // The error's name inside the brackets is left open here.
  EXPECT_THAT(run.text, StartsWith("error " + std::to_string(c.number) + " ("));
  EXPECT_THAT(run.text, EndsWith(placed(c.ending)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRunTest,
    ::testing::Values(
        TrapCase{"BackHome", err::kPathNotFound, "home/", 1,
                 "while doing it: because. It returns to @/start/home and ends with exit 1."},
        TrapCase{"ShowsTheTrapMessage", err::kFileNotFound, "@/start/home/", 1,
                 "It shows \"File Not Found ERROR.....Check configuration file\". It returns "
                 "to @/start/home and ends with exit 1."},
        TrapCase{"NoHomeSet", err::kInputPastEndOfFile, "", 255,
                 "(no home directory is set: error 76 (Path not found)), so it ends with the "
                 "fatal report and exit 255."},
        TrapCase{"HomeGone", err::kBadFileName, "gone/", 255,
                 "/start/gone does not exist: error 76 (Path not found)), so it ends with the "
                 "fatal report and exit 255."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace meridox::check
