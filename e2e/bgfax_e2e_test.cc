// The built BGFAX as SEND.BAT calls it, with the fax server setting of its
// own namespace and stand-ins for sendfax and faxspool that record how they
// were called.

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/fax_program.h"
#include "faxserver/page_bundle.h"
#include "testing/test_support.h"

#ifndef MERIDOX_BGFAX_BINARY
#error "MERIDOX_BGFAX_BINARY must name the program under test"
#endif

namespace meridox::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records its name and arguments, and each page's bytes, in ../calls, and
// ends with the status in ../status (0 when there is none).
constexpr const char* kStandIn = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
r=$(dirname "$0")/..
echo "$(basename "$0") $*" >>"$r/calls"
for word; do case $word in *.g3) cat "$word" >>"$r/pages"; echo >>"$r/pages" ;; esac; done
exit $(cat "$r/status" 2>/dev/null || echo 0)
)sh";

class Bgfax : public ::testing::Test {
 public:
  void SetUp() override {
    // A skip here also keeps the test body from running, so a machine that cannot provide the
    // setting reports the reason instead of a failure.
    if (const std::string why = whyNoSetting(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "inbound");
    fs::create_directories(dir_ / "tmp");
    // Both names get the same script, which tells them apart in `calls` by the base name it was
    // started under. The mode must include execute permission.
    test::writeFile(dir_ / "bin/sendfax", kStandIn, 0755);
    test::writeFile(dir_ / "bin/faxspool", kStandIn, 0755);
  }

  test::TempDir dir_;
};

TEST_F(Bgfax, HandsTheFaxToTheServersProgramAndKeepsWhatItRefuses) {
  struct Case {
    const char* what;
    const char* setting;
    std::vector<std::string> words;
    std::string fax;
    int serverStatus;
    int status;
    std::string calls;
    std::string pages;
    const char* endsAs;  // in the inbound directory; "": taken away, the server has it
  };
  // The flag shows up in the page's file name: true gives page001-fine.g3, false
  // page002-normal.g3.
  const std::string bundle = bundlePages({{"page one", true}, {"page two", false}});
  const Case cases[] = {
      {"hylafax",
       "hylafax\n",
       {"/SEND", "0SPQ3ZK.TIF", "5550123\r"},
       "II* a TIFF",
       0,
       0,
       "sendfax -n -d 5550123 SENDING-0SPQ3ZK.TIF\n",
       "<missing>",
       ""},
      {"mgetty",
       "mgetty\n",
       {"/send", "0SPQ3ZK.TAR", "555", "0123\r"},
       bundle,
       0,
       0,
       "faxspool 555 0123 TMP/page001-fine.g3 TMP/page002-normal.g3\n",
       "page one\npage two\n",
       ""},
      {"refused",
       "hylafax\n",
       {"/SEND", "0SPQ3ZK.TIF", "5550123"},
       "II* a TIFF",
       1,
       1,
       "sendfax -n -d 5550123 SENDING-0SPQ3ZK.TIF\n",
       "<missing>",
       "FAILED/UNSENT/0SPQ3ZK.TIF"},
      {"no send command",
       "hylafax\n",
       {"/RECV", "0SPQ3ZK.TIF", "5550123"},
       "II* a TIFF",
       0,
       64,
       "<missing>",
       "<missing>",
       "0SPQ3ZK.TIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "inbound");
    fs::create_directories(dir_ / "inbound");
    for (const char* name : {"calls", "pages", "status", "output"}) fs::remove(dir_ / name);
    const std::string fax = c.words[1];
    test::writeFile(dir_ / ("inbound/" + fax), c.fax);
    if (c.serverStatus != 0) test::writeFile(dir_ / "status", std::to_string(c.serverStatus));
    std::vector<std::string> argv = {MERIDOX_BGFAX_BINARY};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    FaxProgram program({argv,
                        {"PATH=" + dir_ / "bin", "TMPDIR=" + dir_ / "tmp", "HOME=/nowhere"},
                        dir_ / "inbound",
                        dir_ / "output",
                        c.setting});
    const std::optional<test::Ending> ending = program.waitForEnd(20s);
    // Everything below reads what the finished run left behind, so a timeout ends the whole test,
    // not just this case.
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitStatus, c.status) << test::readFile(dir_ / "output");
    std::string calls = test::readFile(dir_ / "calls");
    // The scratch directory's name is its own each time.
    const std::string scratch = dir_ / "tmp/meridox-pages.";
    // Cuts from the prefix to the next slash: `<dir>/tmp/meridox-pages.X1/page001-fine.g3` becomes
    // `TMP/page001-fine.g3`. The replacement lacks the prefix, so the loop ends.
    for (std::size_t at; (at = calls.find(scratch)) != std::string::npos;) {
      calls.replace(at, calls.find('/', at + scratch.size()) - at, "TMP");
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(test::readFile(dir_ / "pages"), c.pages);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the scratch directory goes";
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "inbound")) {
      if (entry.is_regular_file()) {
        left.push_back(entry.path().lexically_relative(dir_ / "inbound").string());
      }
    }
    // Compares the full list of files, so a leftover SENDING- copy fails too; empty directories do
    // not count.
    EXPECT_EQ(left, c.endsAs[0] == '\0' ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.endsAs});
  }
}

}  // namespace
}  // namespace meridox::e2e
