/*
 * Checks Win32Terminal by reading back what it did to a real console: the fixture builds a marked
 * screen buffer, hands it and the console's input to the terminal, and the tests compare cells,
 * cursor and waiting input events. Helpers turn 1-based window rows and columns into buffer
 * positions, as the terminal does for itself. Pauses are checked by the time they take, with keys
 * or a break sent from a second thread. Since the break state belongs to the process, the fixture
 * clears it before and after a test. The last two tests need no console: they give the terminal a
 * pipe and a closed handle.
 */
#include "platform/win32/win32_terminal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_signals.h"
#include "testing/win32_test_support.h"

namespace meridox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 9 ticks of the PC timer: 0.494 s.
constexpr int kNineTicks = 9;
// What pauseTicks() computes for 9 ticks: 9 * 65536 * 1000 / 1193182 = 494, rounded down.
constexpr auto kNineTicksLong = 494ms;

auto timed(const std::function<void()>& action) {
  auto start = Clock::now();
  action();
  return Clock::now() - start;
}

// A screen buffer of the test's own, 80 by 50, with the window from buffer
// row 10 on, so that "row 1" is not buffer row 0; and the console's input.
class Win32ConsoleTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here leaves out the test's body, but TearDown() still runs, so
  // the members must be fit for it at whatever point this stops.
  void SetUp() override {
    if (!test::hasConsole()) GTEST_SKIP() << test::kNoConsole;
    input_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    FlushConsoleInputBuffer(input_);
    buffer_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE);
    // The window first, so that it fits in the buffer that follows.
    SMALL_RECT window{0, 10, 79, 34};
    SetConsoleWindowInfo(buffer_, TRUE, &window);
    // A buffer may not be smaller than its window, hence the window of 25 rows set before. It is
    // set again afterwards because the first call fails where the old buffer could not hold it.
    SetConsoleScreenBufferSize(buffer_, COORD{80, 50});
    SetConsoleWindowInfo(buffer_, TRUE, &window);
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
    // The window is taken as the console reports it, not as asked for: the calls above are
    // unchecked, and the helpers need the true corner and width.
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    width_ = info.srWindow.Right - info.srWindow.Left + 1;
    ASSERT_GE(info.dwSize.Y - top_, 25) << "the buffer must hold 25 rows below the window's top";
    // Everything marked, to see what was touched.
    DWORD done;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y;
    FillConsoleOutputCharacterA(buffer_, '#', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(buffer_, kMarked, cells, COORD{0, 0}, &done);
    // Built only now, since the constructor takes the cursor's place relative to the window. A
    // cursor on buffer row 0 with the window's top at 10 gives 0 - 10 + 1 = -9, which is clamped
    // to row 1.
    terminal_ = std::make_unique<Win32Terminal>(buffer_, input_);
    clearBreak();
  }

  void TearDown() override {
    // The terminal goes first: its destructor puts the input mode back through input_, which must
    // still be open.
    terminal_.reset();
    clearBreak();
    if (buffer_ != INVALID_HANDLE_VALUE) CloseHandle(buffer_);
    if (input_ != INVALID_HANDLE_VALUE) {
      FlushConsoleInputBuffer(input_);
      CloseHandle(input_);
    }
  }

  /// The characters of window row `row` (1-based), trailing blanks kept.
  std::string text(int row) const {
    std::string chars(width_, '\0');
    DWORD got = 0;
    ReadConsoleOutputCharacterA(buffer_, chars.data(), width_,
                                COORD{left_, static_cast<SHORT>(top_ + row - 1)}, &got);
    chars.resize(got);
    return chars;
  }
  /// Row `row` without its trailing blanks.
  std::string trimmed(int row) const {
    std::string chars = text(row);
    // On a row of blanks find_last_not_of() gives npos, and npos + 1 is 0, so the whole string is
    // erased.
    chars.erase(chars.find_last_not_of(' ') + 1);
    return chars;
  }
  WORD attribute(int row, int column) const {
    WORD value = 0;
    DWORD got = 0;
    ReadConsoleOutputAttribute(
        buffer_, &value, 1,
        COORD{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(top_ + row - 1)}, &got);
    return value;
  }
  /// The cursor as window row and column.
  std::pair<int, int> cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(buffer_, &info);
    return {info.dwCursorPosition.Y - top_ + 1, info.dwCursorPosition.X - left_ + 1};
  }

  // One key event. The `down` flag decides whether it can end a pause; a key let go does not.
  static INPUT_RECORD key(WORD virtualKey, char ch, bool down) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.AsciiChar = ch;
    return record;
  }
  void type(std::vector<INPUT_RECORD> records) {
    DWORD put = 0;
    ASSERT_TRUE(
        WriteConsoleInputA(input_, records.data(), static_cast<DWORD>(records.size()), &put));
    ASSERT_EQ(put, records.size());
  }
  // Counts input events of any kind, so a key pressed and let go is two.
  DWORD pendingEvents() const {
    DWORD count = 0;
    GetNumberOfConsoleInputEvents(input_, &count);
    return count;
  }

  static constexpr WORD kMarked = 0x1F;  // bright white on blue
  // INVALID_HANDLE_VALUE marks a handle that was not opened, which TearDown() must not close.
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  SHORT left_ = 0;
  SHORT top_ = 0;
  int width_ = 0;
  std::unique_ptr<Win32Terminal> terminal_;
};

TEST_F(Win32ConsoleTest, ClearTextAreaBlanksRows1To24InTheCurrentColours) {
  terminal_->setForeground(14);
  terminal_->clearTextArea();
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(text(row), std::string(width_, ' ')) << row;
    EXPECT_EQ(attribute(row, 1), 14) << row;
    EXPECT_EQ(attribute(row, width_), 14) << row;
  }
  // Row 25 still has its marks: the clearing stopped at row 24.
  EXPECT_EQ(text(25), std::string(width_, '#'));
  EXPECT_EQ(attribute(25, 1), kMarked);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(Win32ConsoleTest, WriteUsesTheColourSetForIt) {
  terminal_->clearTextArea();
  terminal_->setForeground(12);
  terminal_->write("MATCH");
  // 15 + 16 is 31, and masked with 0x0F it is 15. Without the mask the cells below would read 31,
  // a blue background.
  terminal_->setForeground(15 + 16);  // no background through the foreground
  terminal_->write(" DETECTED");
  EXPECT_EQ(trimmed(1), "MATCH DETECTED");
  EXPECT_EQ(attribute(1, 1), 12);
  EXPECT_EQ(attribute(1, 5), 12);
  // "MATCH" fills columns 1 to 5 and " DETECTED" columns 6 to 14, so the colour changes at its
  // leading blank and the cursor ends in column 15.
  EXPECT_EQ(attribute(1, 6), 15);
  EXPECT_EQ(attribute(1, 14), 15);
  EXPECT_EQ(cursor(), std::make_pair(1, 15));
}

TEST_F(Win32ConsoleTest, LineEndGoesDownThenScrollsRows1To24Only) {
  terminal_->setForeground(7);
  terminal_->clearTextArea();
  for (int line = 1; line <= 24; ++line) {
    terminal_->write("line " + std::to_string(line));
    // No line end after row 24, so that nothing has scrolled yet and the one below is the first
    // that must.
    if (line < 24) terminal_->lineEnd();
  }
  EXPECT_EQ(cursor(), std::make_pair(24, 8));
  terminal_->setForeground(11);
  terminal_->lineEnd();
  EXPECT_EQ(trimmed(1), "line 2");
  EXPECT_EQ(trimmed(23), "line 24");
  EXPECT_EQ(text(24), std::string(width_, ' '));
  EXPECT_EQ(attribute(24, 1), 11);  // the new row is blanked in the current colours
  EXPECT_EQ(text(25), std::string(width_, '#'));
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(Win32ConsoleTest, WriteGoesOnOnTheNextRowAtTheRightEdge) {
  terminal_->clearTextArea();
  std::string full(width_, 'A');
  terminal_->write(full);
  // The full row left the column at width + 1 without moving down; only this further text makes
  // the terminal go to row 2.
  terminal_->write("BC");
  EXPECT_EQ(text(1), full);
  EXPECT_EQ(trimmed(2), "BC");
  EXPECT_EQ(cursor(), std::make_pair(2, 3));
  // A line that fills the row exactly takes no blank row with its end.
  terminal_->lineEnd();
  terminal_->write(full);
  // The column is again past the edge, and lineEnd() moves down just once, from row 3 to row 4.
  terminal_->lineEnd();
  terminal_->write("D");
  EXPECT_EQ(text(3), full);
  EXPECT_EQ(trimmed(4), "D");
}

TEST_F(Win32ConsoleTest, APauseWithoutKeysLastsItsTicks) {
  // A key typed before the pause does not end it, and stays typed.
  type({key('A', 'A', true), key('A', 'A', false)});
  auto took = timed([&] { terminal_->pauseTicks(kNineTicks); });
  // The pause is measured with GetTickCount64(), which advances in coarse steps, so it may seem a
  // little short here. The upper limit is wide for a busy machine.
  EXPECT_GE(took, kNineTicksLong - 20ms);
  EXPECT_LT(took, 3s);
  // Both events are still there because the pause only peeks at the input.
  EXPECT_EQ(pendingEvents(), 2u);
  EXPECT_LT(timed([&] { terminal_->pauseTicks(0); }), 100ms);
}

TEST_F(Win32ConsoleTest, APauseEndsOnANewKeyAndLeavesItTyped) {
  struct Case {
    const char* label;
    std::vector<INPUT_RECORD> typed;
    bool ends;
  };
  // An event that is no key: it wakes the wait on the input but must not end the pause.
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  focus.Event.FocusEvent.bSetFocus = TRUE;
  const Case cases[] = {
      {"a letter", {key('A', 'A', true)}, true},
      {"Shift alone", {key(VK_SHIFT, 0, true)}, true},
      {"Ctrl alone", {key(VK_CONTROL, 0, true)}, true},
      {"a key let go", {key('A', 'A', false)}, false},
      {"a focus change", {focus}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FlushConsoleInputBuffer(input_);
    auto typist = std::async(std::launch::async, [&] {
      // Longer than the 50 ms for which pauseTicks() first takes in keys typed ahead; an event
      // arriving within that time would count as old.
      std::this_thread::sleep_for(100ms);
      type(c.typed);
    });
    // 18 ticks: about a second.
    auto took = timed([&] { terminal_->pauseTicks(18); });
    // Waits for the typist, so that its events are in before they are counted and `c` is no longer
    // in use.
    typist.get();
    if (c.ends) {
      EXPECT_LT(took, 700ms);
    } else {
      // 18 ticks come to 988 ms; an event that does not end the pause must leave it nearly that
      // long.
      EXPECT_GE(took, 950ms);
    }
    EXPECT_EQ(pendingEvents(), c.typed.size());
  }
}

TEST_F(Win32ConsoleTest, ABreakEndsAPauseAndStaysPending) {
  EXPECT_FALSE(terminal_->breakPending());
  auto breaker = std::async(std::launch::async, [] {
    std::this_thread::sleep_for(100ms);
    // Called from another thread, as the system calls the real handler; the break's event wakes
    // the pause.
    handleControlEvent(CTRL_BREAK_EVENT);
  });
  // 91 ticks are about 5 s, so ending within 2 s can only come from the break.
  auto took = timed([&] { terminal_->pauseTicks(91); });
  breaker.get();
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(terminal_->breakPending());
  // Asked twice, since asking must not use the break up.
  EXPECT_TRUE(terminal_->breakPending());
}

TEST_F(Win32ConsoleTest, DiscardTypeAheadEmptiesTheKeyboard) {
  type({key('A', 'A', true), key('A', 'A', false), key(VK_RETURN, '\r', true)});
  ASSERT_EQ(pendingEvents(), 3u);
  terminal_->discardTypeAhead();
  EXPECT_EQ(pendingEvents(), 0u);
}

TEST_F(Win32ConsoleTest, RestorePutsBackTheInputModeFound) {
  // The fixture's terminal has changed the input mode; destroying it first lets `original` be the
  // mode from before.
  terminal_.reset();
  DWORD original = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &original));
  // Turned off beforehand, so that the terminal's change and its undoing can both be seen.
  ASSERT_TRUE(SetConsoleMode(input_, original & ~ENABLE_PROCESSED_INPUT));
  terminal_ = std::make_unique<Win32Terminal>(buffer_, input_);
  DWORD during = 0;
  GetConsoleMode(input_, &during);
  EXPECT_TRUE(during & ENABLE_PROCESSED_INPUT);  // Ctrl+C comes as a break
  terminal_->restore();
  DWORD after = 0;
  GetConsoleMode(input_, &after);
  EXPECT_FALSE(after & ENABLE_PROCESSED_INPUT);
  // This stays in force: the terminal was already restored, so its destructor leaves the mode
  // alone.
  SetConsoleMode(input_, original);
}

// Output to a pipe or a file: the bytes alone, lines ended by CR LF.
TEST(Win32PlainOutputTest, TextGoesOutAsPlainBytes) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  // Nothing reads until the terminal is done, so the pipe's buffer must hold all the output, here
  // 121 bytes.
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 1 << 16));
  {
    // The pipe's reading end serves as an input that is not a console: the terminal then has no
    // keyboard and leaves it alone.
    Win32Terminal terminal(writer, reader);
    terminal.clearTextArea();
    terminal.setForeground(9);
    terminal.write("NO MATCH DETECTED");
    terminal.lineEnd();
    terminal.clearTextArea();
    // Longer than an 80-column row, to show that plain output is not broken at a screen width.
    terminal.write(std::string(100, 'x'));
    terminal.lineEnd();
    EXPECT_GE(timed([&] { terminal.pauseTicks(kNineTicks); }), kNineTicksLong - 20ms);
    terminal.discardTypeAhead();
  }
  // With the last writing end closed, ReadFile() fails once the pipe is empty; left open, the loop
  // below would wait forever.
  CloseHandle(writer);
  std::string bytes;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  CloseHandle(reader);
  EXPECT_EQ(bytes, "NO MATCH DETECTED\r\n" + std::string(100, 'x') + "\r\n");
}

// A standard handle that names nothing when the program starts: its number
// may go to a file the run opens later, which must not get the screen text.
TEST(Win32PlainOutputTest, AHandleThatNamesNothingIsNoScreenForALaterFile) {
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  // The process id keeps test runs at the same time from sharing the file.
  std::string path = std::string(temp) + "meridox-reused-" + std::to_string(GetCurrentProcessId());
  auto open = [&] {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE gone = open();
  ASSERT_NE(gone, INVALID_HANDLE_VALUE);
  CloseHandle(gone);
  {
    // The handle is already closed here, and the constructor must drop it now: once the number is
    // in use again, it could not be told from a good one.
    Win32Terminal terminal(gone, gone);
    HANDLE file = open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only a reused number can show the mistake, and the system does not promise to reuse it.
    if (file != gone) {
      CloseHandle(file);
      DeleteFileA(path.c_str());
      GTEST_SKIP() << "the system gave the file another number";
    }
    terminal.clearTextArea();
    terminal.write("NO MATCH DETECTED");
    terminal.lineEnd();
    EXPECT_GE(timed([&] { terminal.pauseTicks(kNineTicks); }), kNineTicksLong - 20ms);
    terminal.discardTypeAhead();
    CloseHandle(file);
  }
  // Had the terminal kept the number, its text would have landed in this file.
  EXPECT_EQ(test::readFile(path), "");
  DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace meridox
