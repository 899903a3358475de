/*
 * Writes the program's fixed screen texts through Console. Each function sets its own colour
 * before its first line, because a colour holds for everything written after it, and none but
 * showExitLine sets another at the end.
 */
#include "console/screens.h"

#include "ground/exit_code.h"

namespace meridox {

void showClosingScreen(Console& console) {
  console.setColour(colour::kYellow);
  console.writeLine("                            MERIDOX V6.00 BETA");
  console.writeLine(" ");
  console.setColour(colour::kLightGreen);
  console.writeLine("                 Written and kept up by the meridox developers");
  for (int blank = 0; blank < 4; ++blank) console.writeLine(" ");
}

void showNoMatch(Console& console) {
  console.setColour(colour::kLightBlue);
  console.writeLine(kNoMatchText);
}

void showMatch(Console& console) {
  console.setColour(colour::kLightRed);
  console.writeLine(kMatchText);
  console.writeLine(" ");
}

void showExitLine(Console& console, int status) {
  // Any status other than kForwarded gets the ERRORLEVEL 2 line.
  if (status == exit_code::kForwarded) {
    console.setColour(colour::kLightCyan);
    console.writeExitLine("EXITING WITH ERRORLEVEL 3");
  } else {
    console.setColour(colour::kMagenta);
    console.writeExitLine("EXITING WITH ERRORLEVEL 2");
  }
  console.setColour(colour::kBrightWhite);
}

}  // namespace meridox
