#include "platform/win32/win32_signals.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/win32_test_support.h"

namespace meridox {
namespace {

class Win32BreakTest : public ::testing::Test {
 protected:
  void SetUp() override { clearBreak(); }
  void TearDown() override {
    clearBreak();
    releaseConsoleEnd();
  }
};

TEST_F(Win32BreakTest, OnlyTheBreakKeysBecomeAPendingBreak) {
  struct Case {
    const char* label;
    DWORD event;
    bool handled;
  };
  const Case cases[] = {
      {"Ctrl+C", CTRL_C_EVENT, true},
      {"Ctrl+Break", CTRL_BREAK_EVENT, true},
      {"console closed", CTRL_CLOSE_EVENT, false},
      {"log-off", CTRL_LOGOFF_EVENT, false},
      {"shut-down", CTRL_SHUTDOWN_EVENT, false},
  };
  for (const Case& c : cases) {
    clearBreak();
    EXPECT_EQ(handleControlEvent(c.event), c.handled) << c.label;
    EXPECT_EQ(breakArrived(), c.handled) << c.label;
  }
}

TEST_F(Win32BreakTest, ThePendingBreakSignalsItsEventUntilCleared) {
  auto signalled = [] { return WaitForSingleObject(breakEvent(), 0) == WAIT_OBJECT_0; };
  EXPECT_FALSE(signalled());
  handleControlEvent(CTRL_CLOSE_EVENT);
  EXPECT_FALSE(signalled());
  for (DWORD key : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    clearBreak();
    handleControlEvent(key);
    EXPECT_TRUE(signalled()) << key;
    EXPECT_TRUE(signalled()) << key;  // not used up by a wait
  }
  clearBreak();
  EXPECT_FALSE(signalled());
}

// The console's close, a log-off or a shut-down ends the process once the
// handler returns: while the end is held the handler waits, and lets the end
// come as soon as it is released. None of them is a break.
TEST_F(Win32BreakTest, AnEndFromTheConsoleWaitsWhileTheEndIsHeld) {
  for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    holdConsoleEnd();
    std::atomic<bool> returned{false};
    bool handled = true;
    std::thread handler([&] {
      handled = handleControlEvent(event);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned) << event;
    releaseConsoleEnd();
    handler.join();
    EXPECT_FALSE(handled) << event;
    EXPECT_FALSE(breakArrived()) << event;
    // Released, the next one is left to the system at once.
    EXPECT_FALSE(handleControlEvent(event)) << event;
  }
}

// Ctrl+C typed on the console: every process on it gets the signal, so this
// runs only where the console is the test's own (scripts/test-windows gives
// it one). Wine cannot make a Ctrl+Break; the handler test above covers it.
TEST_F(Win32BreakTest, CtrlCTypedOnTheConsoleIsABreak) {
  if (!test::hasConsole()) GTEST_SKIP() << test::kNoConsole;
  if (test::environment("MERIDOX_OWN_CONSOLE") != "1") {
    GTEST_SKIP() << "the console is shared: set MERIDOX_OWN_CONSOLE=1 on a console of its own";
  }
  HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  DWORD mode = 0;
  GetConsoleMode(input, &mode);
  SetConsoleMode(input, mode | ENABLE_PROCESSED_INPUT);
  installBreakHandler();
  installBreakHandler();  // once only: a second call adds no second handler
  auto typeCtrlC = [input] {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = 'C';
    record.Event.KeyEvent.uChar.AsciiChar = 3;
    record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD put = 0;
    WriteConsoleInputA(input, &record, 1, &put);
    for (int waited = 0; waited < 50 && !breakArrived(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  typeCtrlC();
  EXPECT_TRUE(breakArrived());
  FlushConsoleInputBuffer(input);
  SetConsoleMode(input, mode);
  CloseHandle(input);
}

}  // namespace
}  // namespace meridox
