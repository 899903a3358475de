#pragma once

// The text screen on the Win32 console: 16-colour attributes, rows 1 to 24
// of the visible window as the text area, row 25 left alone. Output that is
// not a console (a pipe, a file) gets the plain bytes instead.

#include <windows.h>

#include <string_view>

#include "platform/platform.h"

namespace meridox {

class Win32Terminal final : public Terminal {
 public:
  static constexpr int kTextRows = 24;

  /// Takes over `output` and `input` (the standard handles, or a test's own
  /// screen buffer); either may be something other than a console, or name
  /// nothing at all, which loses the screen output or the keys.
  Win32Terminal(HANDLE output, HANDLE input);
  ~Win32Terminal() override;
  Win32Terminal(const Win32Terminal&) = delete;
  Win32Terminal& operator=(const Win32Terminal&) = delete;

  /// Puts back the console input mode found at the start; the colours stay
  /// as the program left them. Safe to call more than once.
  void restore();
  /// Takes the cursor's place from the console, as a child that wrote to it
  /// left it: what follows stands after the child's output.
  void followCursor();

  void clearTextArea() override;
  void setForeground(int colour) override;
  void write(std::string_view text) override;
  void lineEnd() override;
  void pauseTicks(int ticks) override;
  bool breakPending() override;
  void discardTypeAhead() override;

 private:
  struct Area {
    SHORT left;
    SHORT top;
    SHORT width;
    SHORT rows;
  };
  /// Where the text area lies in the screen buffer now.
  bool area(Area& where) const;
  void placeCursor(const Area& where) const;
  void nextRow(const Area& where);
  void writePlain(std::string_view bytes) const;
  /// True when a key went down since the first `seen` input events.
  bool newKeyDown(DWORD& seen) const;

  HANDLE output_;
  HANDLE input_;
  bool screen_ = false;
  bool keyboard_ = false;
  DWORD inputMode_ = 0;
  bool restored_ = false;
  WORD attribute_ = 7;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace meridox
