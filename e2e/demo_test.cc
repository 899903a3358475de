// scripts/demo with the programs of this build: its plain summary when the
// output is a file, and what an operator sees on an 80 by 25 terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/virtual_screen.h"
#include "testing/child_run.h"
#include "testing/posix_child_process.h"
#include "testing/posix_pty_session.h"

#if !defined(MERIDOX_DEMO_SCRIPT) || !defined(MERIDOX_DEMO_PROGRAMS)
#error "MERIDOX_DEMO_SCRIPT and MERIDOX_DEMO_PROGRAMS must be given"
#endif

namespace meridox::e2e {
namespace {

using namespace std::chrono_literals;
using test::ChildGroup;
using test::ChildResult;
using test::Launch;

constexpr auto kTimeout = 30s;
constexpr const char* kCheckHeading = "== How meridox-check reads the demo setup";
constexpr const char* kFirstRunHeading = "== A sender not on the hold list";
constexpr const char* kMore = "-- Press Enter for more --";
constexpr const char* kGoOn = "-- Press Enter to go on --";
constexpr const char* kStartRun = "Press Enter to start meridox";

Launch demo() {
  Launch launch{
      {"/bin/bash", MERIDOX_DEMO_SCRIPT},
      // Only the tools the script calls: the demo's stand-in is the only BGFAX.
      {"PATH=" + test::toolDirectory(
                     {"basename", "cat", "cp", "dirname", "env", "mktemp", "rm", "sed", "stty"}),
       "TERM=xterm", "LC_ALL=C", std::string("MERIDOX_DEMO_PROGRAMS=") + MERIDOX_DEMO_PROGRAMS},
      "/"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      launch.env.push_back(std::string(name) + "=" + value);
  }
  return launch;
}

// The demo's throwaway directory and the clock's stamps differ between runs.
std::string normalized(const std::string& line) {
  static const std::regex kDemoDir("/tmp/mdx\\.[A-Za-z0-9]+");
  static const std::regex kStamp("[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}-[0-9]{2}-[0-9]{4}");
  std::string text =
      std::regex_replace(std::regex_replace(line, kDemoDir, "<demo>"), kStamp, "<stamp>");
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The check's section of the plain summary, a line each.
std::vector<std::string> checkSection(const std::string& output) {
  const std::size_t from = output.find(kCheckHeading);
  const std::size_t to = output.find(kFirstRunHeading);
  if (from == std::string::npos || to == std::string::npos) return {};
  return linesOf(output.substr(from, to - from));
}

ChildResult plainRun() {
  ChildGroup group;
  group.start(demo());
  group.release();
  return group.waitForAll(kTimeout).front();
}

// The check's setup is the one the runs get (PATH, COMSPEC), so it finds
// nothing to warn about, and what it foretells is what the runs then do.
TEST(Demo, PlainSummaryChecksTheSetupTheRunsGet) {
  const ChildResult result = plainRun();
  ASSERT_TRUE(result.ending) << result.output;
  EXPECT_EQ(result.ending->exitStatus, 0) << result.output;
  const std::vector<std::string> check = checkSection(result.output);
  ASSERT_FALSE(check.empty()) << result.output;
  for (const std::string& line : check) {
    EXPECT_EQ(line.find("warning:"), std::string::npos) << line;
    EXPECT_EQ(line.find("error:"), std::string::npos) << line;
  }
  EXPECT_EQ(normalized(check.back()), "   No problem found.") << result.output;
  const std::string told = result.output.substr(0, result.output.find(kFirstRunHeading));
  const std::string done = result.output.substr(told.size());
  for (const char* foretold :
       {"a run ends with exit 3 (forwarded)", "a run ends with exit 2 (held)",
        "SEND.BAT \"BGFAX /SEND RCV0042.FAX     5550123\\r\\n\""}) {
    EXPECT_NE(told.find(foretold), std::string::npos) << foretold << "\n" << result.output;
  }
  for (const char* happened : {"exit status 3", "BGFAX was asked: BGFAX /SEND RCV0042.FAX 5550123",
                               "exit status 2", "BGFAX was not called"}) {
    EXPECT_NE(done.find(happened), std::string::npos) << happened << "\n" << result.output;
  }
}

// A screen's text without its blanks, row after row: a line that wrapped is
// found whole, wherever the emulator cut it.
std::string withoutBlanks(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ') kept += c;
  }
  return kept;
}

std::string screenText(const VirtualScreen& screen) {
  std::string text;
  for (int row = 1; row <= VirtualScreen::kRows; ++row) text += screen.rowText(row);
  return withoutBlanks(normalized(text));
}

// On a terminal of 25 rows the check's report (longer than that) stops at
// each screenful, so that every line of it stands on the screen at a prompt
// before the first run clears it; then both runs go as the operator asks.
TEST(Demo, OnA25RowTerminalEveryLineOfTheCheckIsShownBeforeTheRuns) {
  const ChildResult plain = plainRun();
  std::vector<std::string> check = checkSection(plain.output);
  ASSERT_GT(check.size(), std::size_t{VirtualScreen::kRows}) << "the report fits one screen";

  VirtualScreen screen;
  test::PtySession session(VirtualScreen::kRows, VirtualScreen::kColumns,
                           [&](std::string_view bytes) { screen.feed(bytes); });
  screen.onReply([&](std::string_view reply) { session.type(reply); });
  auto atPrompt = [&](const char* prompt) {
    return screen.rowText(screen.cursor().row).find(prompt) != std::string::npos;
  };
  session.start(demo());
  std::vector<std::string> screens;  // as each prompt found it
  int prompts = 0;
  for (;;) {
    ASSERT_TRUE(session.pumpUntil(
        [&] { return atPrompt(kMore) || atPrompt(kGoOn) || atPrompt(kStartRun); }, kTimeout))
        << screen.dump();
    screens.push_back(screenText(screen));
    if (atPrompt(kStartRun)) break;
    ASSERT_LT(++prompts, 10) << screen.dump();
    session.type("\r");
    // Past this prompt before looking for the next.
    ASSERT_TRUE(session.pumpUntil([&] { return !atPrompt(kMore) && !atPrompt(kGoOn); }, kTimeout));
  }
  EXPECT_GT(prompts, 0);
  for (const std::string& line : check) {
    const std::string wanted = withoutBlanks(normalized(line));
    bool shown = false;
    for (const std::string& text : screens) shown = shown || text.find(wanted) != std::string::npos;
    EXPECT_TRUE(shown) << "scrolled off unread: " << line;
  }

  session.type("\r");
  ASSERT_TRUE(session.pumpUntil([&] { return !atPrompt(kStartRun); }, kTimeout));
  ASSERT_TRUE(session.pumpUntil([&] { return atPrompt(kStartRun); }, kTimeout)) << screen.dump();
  session.type("\r");
  ASSERT_TRUE(session.pumpUntil(
      [&] { return screen.rowText(1).find("MATCH DETECTED") != std::string::npos; }, kTimeout))
      << screen.dump();
  session.type("x");  // cuts the pause short
  const std::optional<test::Ending> ending = session.waitForEnd(kTimeout);
  ASSERT_TRUE(ending) << screen.dump();
  EXPECT_EQ(ending->exitStatus, 0) << screen.dump();
  EXPECT_NE(screen.dump().find("exit status 2"), std::string::npos) << screen.dump();
  screen.onReply(nullptr);
}

}  // namespace
}  // namespace meridox::e2e
