#include "platform/win32/win32_terminal.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/win32/win32_signals.h"

namespace meridox {

namespace {

constexpr std::uint64_t kTimerHertz = 1193182;
constexpr std::uint64_t kTimerDivisor = 65536;
constexpr DWORD kPollMilliseconds = 15;
constexpr DWORD kIntakeMilliseconds = 50;

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A standard handle that names nothing (closed, or a number the caller never
// opened) is dropped now: a file opened later may get that very number.
HANDLE valid(HANDLE handle) {
  if (!usable(handle)) return INVALID_HANDLE_VALUE;
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) ? handle : INVALID_HANDLE_VALUE;
}

}  // namespace

Win32Terminal::Win32Terminal(HANDLE output, HANDLE input)
    : output_(valid(output)), input_(valid(input)) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  screen_ = usable(output_) && GetConsoleScreenBufferInfo(output_, &info);
  keyboard_ = usable(input_) && GetConsoleMode(input_, &inputMode_);
  // Ctrl+C must come as a signal, not as a key, to be a break.
  if (keyboard_) SetConsoleMode(input_, inputMode_ | ENABLE_PROCESSED_INPUT);
  installBreakHandler();
  followCursor();
}

void Win32Terminal::followCursor() {
  if (!screen_) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  Area where;
  if (!GetConsoleScreenBufferInfo(output_, &info) || !area(where)) return;
  row_ = std::clamp(info.dwCursorPosition.Y - where.top + 1, 1, static_cast<int>(where.rows));
  column_ = std::clamp(info.dwCursorPosition.X - where.left + 1, 1, static_cast<int>(where.width));
}

Win32Terminal::~Win32Terminal() { restore(); }

void Win32Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  if (keyboard_) SetConsoleMode(input_, inputMode_);
}

bool Win32Terminal::area(Area& where) const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output_, &info)) return false;
  where.left = info.srWindow.Left;
  where.top = info.srWindow.Top;
  where.width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  // A buffer too short for 24 rows below the window's top gets what it has.
  where.rows = static_cast<SHORT>(std::min<int>(kTextRows, info.dwSize.Y - info.srWindow.Top));
  return where.width > 0 && where.rows > 0;
}

void Win32Terminal::placeCursor(const Area& where) const {
  COORD cursor;
  cursor.X = static_cast<SHORT>(where.left + std::min<int>(column_, where.width) - 1);
  cursor.Y = static_cast<SHORT>(where.top + std::min<int>(row_, where.rows) - 1);
  SetConsoleCursorPosition(output_, cursor);
}

void Win32Terminal::nextRow(const Area& where) {
  column_ = 1;
  if (row_ < where.rows) {
    ++row_;
    return;
  }
  row_ = where.rows;
  SHORT right = static_cast<SHORT>(where.left + where.width - 1);
  SHORT bottom = static_cast<SHORT>(where.top + where.rows - 1);
  CHAR_INFO blank;
  blank.Char.AsciiChar = ' ';
  blank.Attributes = attribute_;
  if (where.rows == 1) {
    DWORD done;
    COORD start{where.left, where.top};
    FillConsoleOutputCharacterA(output_, ' ', where.width, start, &done);
    FillConsoleOutputAttribute(output_, attribute_, where.width, start, &done);
    return;
  }
  // The clip keeps row 25 out of the scroll.
  SMALL_RECT moved{where.left, static_cast<SHORT>(where.top + 1), right, bottom};
  SMALL_RECT clip{where.left, where.top, right, bottom};
  ScrollConsoleScreenBufferA(output_, &moved, &clip, COORD{where.left, where.top}, &blank);
}

void Win32Terminal::writePlain(std::string_view bytes) const {
  if (!usable(output_)) return;
  while (!bytes.empty()) {
    DWORD put = 0;
    // A screen write never fails the run; what cannot be written is lost.
    if (!WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

void Win32Terminal::clearTextArea() {
  if (!screen_) return;
  Area where;
  if (!area(where)) return;
  for (SHORT r = 0; r < where.rows; ++r) {
    DWORD done;
    COORD start{where.left, static_cast<SHORT>(where.top + r)};
    FillConsoleOutputCharacterA(output_, ' ', where.width, start, &done);
    FillConsoleOutputAttribute(output_, attribute_, where.width, start, &done);
  }
  SetConsoleTextAttribute(output_, attribute_);
  row_ = 1;
  column_ = 1;
  placeCursor(where);
}

void Win32Terminal::setForeground(int colour) {
  attribute_ = static_cast<WORD>(colour & 0x0F);
  if (screen_) SetConsoleTextAttribute(output_, attribute_);
}

void Win32Terminal::write(std::string_view text) {
  if (!screen_) {
    writePlain(text);
    return;
  }
  Area where;
  if (!area(where)) return;
  SetConsoleTextAttribute(output_, attribute_);
  // The row ends are ours to make; the console must not wrap on its own
  // (and scroll the buffer from its last row).
  DWORD mode = 0;
  bool haveMode = GetConsoleMode(output_, &mode);
  if (haveMode) SetConsoleMode(output_, mode & ~ENABLE_WRAP_AT_EOL_OUTPUT);
  while (!text.empty()) {
    if (column_ > where.width) nextRow(where);
    std::size_t room = static_cast<std::size_t>(where.width - column_ + 1);
    std::size_t part = std::min(text.size(), room);
    placeCursor(where);
    DWORD put = 0;
    WriteConsoleA(output_, text.data(), static_cast<DWORD>(part), &put, nullptr);
    column_ += static_cast<int>(part);
    text.remove_prefix(part);
  }
  if (haveMode) SetConsoleMode(output_, mode);
  placeCursor(where);
}

void Win32Terminal::lineEnd() {
  if (!screen_) {
    writePlain("\r\n");
    return;
  }
  Area where;
  if (!area(where)) return;
  nextRow(where);
  placeCursor(where);
}

bool Win32Terminal::newKeyDown(DWORD& seen) const {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(input_, &count)) return false;
  if (count <= seen) {
    // Someone read events meanwhile; what is left counts as old.
    seen = count;
    return false;
  }
  std::vector<INPUT_RECORD> records(count);
  DWORD got = 0;
  if (!PeekConsoleInputA(input_, records.data(), count, &got)) return false;
  for (DWORD i = seen; i < got; ++i) {
    if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) return true;
  }
  seen = got;
  return false;
}

void Win32Terminal::pauseTicks(int ticks) {
  if (ticks <= 0) return;
  ULONGLONG length = static_cast<std::uint64_t>(ticks) * kTimerDivisor * 1000 / kTimerHertz;
  ULONGLONG end = GetTickCount64() + length;
  DWORD seen = 0;
  // Keys typed before the pause do not end it; they stay where they are. A
  // console may take keys in from its terminal only once something waits on
  // its input: a moment's wait first, so that those typed ahead count so.
  if (keyboard_) WaitForSingleObject(input_, kIntakeMilliseconds);
  if (keyboard_ && !GetNumberOfConsoleInputEvents(input_, &seen)) seen = 0;
  HANDLE events[] = {breakEvent(), input_};
  for (;;) {
    if (breakArrived()) return;
    if (keyboard_ && newKeyDown(seen)) return;
    ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    DWORD left = static_cast<DWORD>(end - now);
    // Waiting on the input is what lets such a console take a key in; keys
    // typed ahead keep it signalled, so then look again in a moment instead.
    DWORD count = 1;
    DWORD timeout = left;
    if (keyboard_ && seen == 0) {
      count = 2;
    } else if (keyboard_) {
      timeout = std::min(kPollMilliseconds, left);
    }
    if (WaitForMultipleObjects(count, events, FALSE, timeout) == WAIT_FAILED) {
      Sleep(std::min(kPollMilliseconds, left));
    }
  }
}

bool Win32Terminal::breakPending() { return breakArrived(); }

void Win32Terminal::discardTypeAhead() {
  if (keyboard_) FlushConsoleInputBuffer(input_);
}

// The report's colours are ANSI sequences, which a console shows only once
// asked to: they are used when the console takes them.
bool stdoutIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace meridox
