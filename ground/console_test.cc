#include "ground/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_platform.h"

namespace meridox {
namespace {

TEST(TicksForSeconds, CountsEighteenATickPlusTheRoundedFifths) {
  struct Case {
    int seconds, ticks;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 18}, Case{2, 36}, Case{3, 55}, Case{4, 73}, Case{5, 91},
                        Case{7, 127}, Case{8, 146}, Case{10, 182}}) {
    EXPECT_EQ(ticksForSeconds(c.seconds), c.ticks) << c.seconds;
  }
}

TEST(ConsoleTest, ALineEndOnTheLastRowScrollsTheTextAreaOnly) {
  fake::FakePlatform screen;
  StepGate gate(screen.platform().terminal);
  Console console(screen.platform().terminal, gate);
  console.clearScreen();
  for (int line = 1; line <= 30; ++line) console.writeLine("line " + std::to_string(line));
  EXPECT_EQ(screen.terminal().row(1), "line 8");
  EXPECT_EQ(screen.terminal().row(24), "");
  EXPECT_EQ(screen.terminal().row(23), "line 30");
  EXPECT_EQ(screen.terminal().cursorRow(), 24);
  EXPECT_EQ(screen.terminal().row(25), "");
}

}  // namespace
}  // namespace meridox
