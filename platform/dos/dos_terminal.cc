/*
 * Writes characters straight into video memory and moves the cursor and scrolls through BIOS
 * interrupt 10h. The page, width and cursor are read afresh from the BIOS data area, so the object
 * itself keeps only the colour attribute. Text flows from write through lineEnd, which scrolls
 * once the last text row is reached. The constructor hooks the break and error interrupts, and
 * pauseTicks polls breakNoted along with the keyboard state.
 */
#include "platform/dos/dos_terminal.h"

#include "dosruntime/dos.h"
#include "dosruntime/process.h"
#include "platform/dos/dos_calls.h"

extern "C" {
void dos_on_break();
void dos_on_control_c();
void dos_on_critical_error();
}

namespace meridox::dos {

namespace {

using dosrt::biosData;

constexpr std::uint8_t kMonochromeMode = 7;
// A day of BIOS ticks, after which the count starts again from 0.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
// The shift flags that going down counts as a key: right and left Shift,
// Ctrl, Alt.
constexpr std::uint8_t kShiftKeys = 0x0F;

std::uint16_t videoSegment() { return biosData().byte(0x49) == kMonochromeMode ? 0xB000 : 0xB800; }
int columns() {
  int count = biosData().word(0x4A);
  return count > 0 ? count : 80;
}
std::uint8_t activePage() { return biosData().byte(0x62); }

void setFailSupported(bool supported) {
  std::uint8_t value = supported ? 1 : 0;
  asm volatile("movb %0, %%cs:dos_fail_supported" : : "q"(value) : "memory");
}

}  // namespace

DosTerminal::DosTerminal() {
  // Set before the vectors are taken, so the flag is ready when the critical error handler can
  // first run. 0x030A is version 3.10, major number in the high byte.
  setFailSupported(version() >= 0x030A);
  dosrt::takeVector(0x1B, dos_on_break);
  dosrt::takeVector(0x23, dos_on_control_c);
  dosrt::takeVector(0x24, dos_on_critical_error);
}

DosTerminal::Cursor DosTerminal::cursor() const {
  // Each page has one word here, row in the high byte: 0x0C05 is row 12, column 5.
  std::uint16_t at = biosData().word(static_cast<std::uint16_t>(0x50 + 2 * activePage()));
  Cursor c{at >> 8, at & 0xFF};
  // Text never reaches row 25, wherever the cursor was left.
  if (c.row >= kTextRows) c.row = kTextRows - 1;
  // A column equal to the width is kept: it marks a full row whose wrap is still to come.
  if (c.column > columns()) c.column = columns();
  return c;
}

void DosTerminal::place(Cursor at) const {
  dosrt::interrupt<0x10>({.ax = 0x0200,
                          .bx = static_cast<std::uint16_t>(activePage() << 8),
                          .dx = static_cast<std::uint16_t>(at.row << 8 | at.column)});
}

void DosTerminal::scrollTextArea(int lines) const {
  // Rows 0 to 23 only; lines 0 blanks them all.
  dosrt::interrupt<0x10>(
      {.ax = static_cast<std::uint16_t>(0x0600 | lines),
       .bx = static_cast<std::uint16_t>(attribute_ << 8),
       .cx = 0,
       .dx = static_cast<std::uint16_t>((kTextRows - 1) << 8 | (columns() - 1))});
}

void DosTerminal::clearTextArea() {
  scrollTextArea(0);
  place({0, 0});
}

void DosTerminal::setForeground(int colour) {
  attribute_ = static_cast<std::uint8_t>(colour & 0x0F);
}

void DosTerminal::write(std::string_view text) {
  Cursor at = cursor();
  const int width = columns();
  dosrt::Far screen(videoSegment(), biosData().word(0x4E));
  for (char ch : text) {
    // Wrapping waits for the next character, so 80 characters on an 80-column row followed by
    // lineEnd leave no blank row. lineEnd works from the BIOS cursor, hence the place before it
    // and the fresh read after.
    if (at.column >= width) {
      place(at);
      lineEnd();
      at = cursor();
    }
    // Two bytes a cell, character then attribute: row 1, column 2 at width 80 gives offset 164.
    std::uint16_t cell = static_cast<std::uint16_t>((at.row * width + at.column) * 2);
    screen.setWord(cell,
                   static_cast<std::uint16_t>(attribute_ << 8 | static_cast<std::uint8_t>(ch)));
    ++at.column;
  }
  place(at);
}

void DosTerminal::lineEnd() {
  Cursor at = cursor();
  at.column = 0;
  if (at.row < kTextRows - 1) {
    ++at.row;
  } else {
    scrollTextArea(1);
  }
  place(at);
}

void DosTerminal::pauseTicks(int ticks) {
  const std::uint32_t start = dosrt::biosTicks();
  const std::uint16_t tail = biosData().word(0x1C);
  std::uint8_t shifts = biosData().byte(0x17) & kShiftKeys;
  while (!breakNoted()) {
    if (biosData().word(0x1C) != tail) return;
    std::uint8_t now = biosData().byte(0x17) & kShiftKeys;
    // Only a bit newly set ends the pause; a release just updates `shifts`, so pressing that key
    // again counts.
    if (now & ~shifts) return;
    shifts = now;
    std::uint32_t ticksNow = dosrt::biosTicks();
    // Covers one restart of the count: from 0x1800A0 to 0x10 is 0x20 ticks.
    std::uint32_t passed = ticksNow >= start ? ticksNow - start : ticksNow + kTicksPerDay - start;
    if (passed >= static_cast<std::uint32_t>(ticks)) return;
    // A multitasker (Windows, OS/2) may give the time to others meanwhile.
    dosrt::interrupt<0x2F>({.ax = 0x1680});
  }
}

bool DosTerminal::breakPending() { return breakNoted(); }

void DosTerminal::discardTypeAhead() {
  // With interrupts off, no key can move the tail between reading it and copying it to the head;
  // equal pointers mean an empty buffer.
  asm volatile("cli" ::: "memory");
  biosData().setWord(0x1A, biosData().word(0x1C));
  asm volatile("sti" ::: "memory");
}

}  // namespace meridox::dos
