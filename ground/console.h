#pragma once

#include <string_view>

#include "ground/step_gate.h"
#include "platform/platform.h"

namespace meridox {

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

}  // namespace meridox
