#pragma once

#include <string_view>

#include "platform/platform.h"
#include "run/step_gate.h"

namespace meridox {

/// Foreground colours of the 16-colour text palette that the program uses.
namespace colour {
inline constexpr int kMagenta = 5;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;
}  // namespace colour

/// The colour text screen, written in whole lines.
class Console {
 public:
  Console(Terminal& terminal, StepGate& gate) : terminal_(terminal), gate_(gate) {}

  /// Blanks the text area in the current colours and homes the cursor.
  void clearScreen();
  /// Sets the foreground for what follows; the background stays black.
  void setColour(int foreground);
  /// Writes `text` and a line end; a blank line is " ".
  void writeLine(std::string_view text);
  /// Writes the exit line `text` like writeLine. It is the last step a break
  /// can stop: once it is shown, the run ends with its own status.
  void writeExitLine(std::string_view text);
  /// Waits `seconds` seconds of timer ticks, or until a key is pressed.
  void pauseSeconds(int seconds);

 private:
  Terminal& terminal_;
  StepGate& gate_;
};

/// Timer ticks in `seconds` seconds: 18 a second plus the fifths, rounded.
int ticksForSeconds(int seconds);

/// The title banner, the maker line and the blank lines that end both roads.
void showClosingScreen(Console& console);
/// The forward road's announcement, shown before the fax is handed over.
void showNoMatch(Console& console);
/// The hold road's announcement, shown before its pause.
void showMatch(Console& console);
/// The exit line for `status` (2 or 3), then the colour left in force.
void showExitLine(Console& console, int status);

}  // namespace meridox
