#pragma once

// A terminal emulator's screen of 25 rows by 80 columns, fed with what a
// program wrote to its terminal and read back cell by cell.

#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace meridox::e2e {

/// A cell's foreground as the emulator holds it.
inline constexpr int kDefaultColour = -1;  ///< never set: the terminal's own
inline constexpr int kRgbColour = -2;      ///< a direct colour, not the palette

/// The 16-colour text-mode number (1 blue, 4 red, 14 yellow) of an ANSI
/// palette index (1 red, 4 blue, 11 bright yellow): red and blue swap
/// places. Anything outside 0 to 15 comes back unchanged.
int textModeColour(int ansiIndex);

/// A cursor position or a cell, counted from 1.
struct Position {
  int row = 1;
  int column = 1;
  bool operator==(const Position&) const = default;
};

class VirtualScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  VirtualScreen();
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  /// Interprets `bytes` as output written to the terminal.
  void feed(std::string_view bytes);
  /// Receives what the terminal answers on its own (status reports); a real
  /// terminal sends these back to the program as input.
  void onReply(std::function<void(std::string_view)> reply);

  /// The characters of `row`, without trailing blanks.
  std::string rowText(int row) const;
  /// The foreground of a cell: a palette index 0 to 255, kDefaultColour or kRgbColour.
  int colourAt(Position cell) const;
  /// The foreground of a cell as a text-mode colour number (see textModeColour).
  int textColourAt(Position cell) const { return textModeColour(colourAt(cell)); }
  /// True when the cell holds a visible character.
  bool isInked(Position cell) const;
  Position cursor() const;
  /// Every row with its number, for failure messages.
  std::string dump() const;

 private:
  static void relayReply(const char* bytes, std::size_t length, void* self);

  VTerm* terminal_;
  VTermScreen* screen_;
  std::function<void(std::string_view)> reply_;
};

}  // namespace meridox::e2e
