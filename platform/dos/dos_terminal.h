#pragma once

// The text screen in video memory, the BIOS timer ticks and keyboard, and
// the break noted by the program's own interrupt handlers.

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace meridox::dos {

/// Terminal on the PC's text screen: rows 1 to 24 of the active page are
/// the text area, row 25 is left alone. The cursor is the BIOS's, so that
/// the text goes on where a child left it.
class DosTerminal final : public Terminal {
 public:
  static constexpr int kTextRows = 24;

  /// Takes interrupts 1Bh (Ctrl+Break), 23h (DOS's ^C) and 24h (critical
  /// errors); every end of the program puts them back.
  DosTerminal();

  void clearTextArea() override;
  void setForeground(int colour) override;
  void write(std::string_view text) override;
  void lineEnd() override;
  /// Ends early at a key stored in the BIOS keyboard buffer after the pause
  /// began, at Shift, Ctrl or Alt going down, or at a break.
  void pauseTicks(int ticks) override;
  bool breakPending() override;
  void discardTypeAhead() override;

 private:
  struct Cursor {
    int row;     ///< from 0
    int column;  ///< from 0
  };
  Cursor cursor() const;
  void place(Cursor at) const;
  void scrollTextArea(int lines) const;

  std::uint8_t attribute_ = 0x07;
};

}  // namespace meridox::dos
