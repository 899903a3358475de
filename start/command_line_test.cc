/*
 * Pins down which argument lists count as a request, how the version line is put together, what
 * writeAnswer returns for a good and a failed write, and the shape of the usage text. The tests
 * share no state, so their order does not matter.
 */
#include "start/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace meridox {
namespace {

struct RequestCase {
  std::vector<std::string_view> args;
  CommandLineRequest request;
};

TEST(CommandLine, OnlyALoneExactRequestIsAnswered) {
  const std::vector<RequestCase> cases = {
      {{}, CommandLineRequest::kRun},
      {{"--help"}, CommandLineRequest::kHelp},
      {{"-h"}, CommandLineRequest::kHelp},
      {{"/?"}, CommandLineRequest::kHelp},
      {{"--version"}, CommandLineRequest::kVersion},
      // Not exact: an ordinary run, whose arguments are ignored.
      {{"--HELP"}, CommandLineRequest::kRun},
      {{"-H"}, CommandLineRequest::kRun},
      {{"/h"}, CommandLineRequest::kRun},
      {{"-?"}, CommandLineRequest::kRun},
      {{"--version "}, CommandLineRequest::kRun},
      {{"-v"}, CommandLineRequest::kRun},
      {{""}, CommandLineRequest::kRun},
      {{std::string_view("-h\0x", 4)}, CommandLineRequest::kRun},
      // Not alone.
      {{"--help", "--help"}, CommandLineRequest::kRun},
      {{"--version", "x"}, CommandLineRequest::kRun},
      {{"x", "-h"}, CommandLineRequest::kRun},
  };
  for (const RequestCase& c : cases) {
    std::string shown;
    // The brackets make empty arguments and trailing spaces visible in a failure message:
    // "--version " shows as [--version ], and one empty argument as [].
    for (std::string_view arg : c.args) shown += "[" + std::string(arg) + "]";
    EXPECT_EQ(requestOf(c.args), c.request) << shown;
  }
}

TEST(CommandLine, VersionLineNamesTheProgramAndTheOneVersion) {
  EXPECT_EQ(versionLine({"meridox-check", "Usage: x\n"}),
            "meridox-check " + std::string(version()) + "\n");
  EXPECT_EQ(versionLine({"BGFAX", "", "mark/1"}),
            "BGFAX (mark/1) " + std::string(version()) + "\n");
  EXPECT_FALSE(version().empty());
  // npos means that no character other than a digit or a dot was found, so a version like "1.2-rc"
  // would fail.
  EXPECT_EQ(version().find_first_not_of("0123456789."), std::string_view::npos) << version();
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenEndsWithOne) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(writeAnswer("Usage: x\n", file), 0);
  // A stream open for both needs a repositioning between writing and reading; this one also
  // returns to the first byte.
  std::rewind(file);
  // Zeroed and longer than the nine bytes expected, so the text is terminated when it becomes a
  // string below.
  char read[16] = {};
  EXPECT_EQ(std::fread(read, 1, sizeof read, file), 9u);
  EXPECT_EQ(std::string(read), "Usage: x\n");
  std::fclose(file);
  // A full disk.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  // So short a text normally sits in the stream's buffer, and the error appears only when
  // writeAnswer flushes it.
  EXPECT_EQ(writeAnswer("Usage: x\n", full), 1);
  std::fclose(full);
}

TEST(CommandLine, UsageFitsATerminalAndEndsItsLines) {
  const std::string_view usage = meridoxUsage();
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');
  for (std::size_t start = 0; start < usage.size();) {
    const std::size_t end = usage.find('\n', start);
    // end is the index of the newline, so the 79 columns do not count it.
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace meridox
