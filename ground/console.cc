#include "ground/console.h"

namespace meridox {

void Console::clearScreen() {
  gate_.enter("clearScreen");
  terminal_.clearTextArea();
}

void Console::setColour(int foreground) {
  gate_.enter("setColour");
  terminal_.setForeground(foreground);
}

void Console::writeLine(std::string_view text) {
  gate_.enter("writeLine");
  terminal_.write(text);
  terminal_.lineEnd();
}

void Console::writeExitLine(std::string_view text) {
  writeLine(text);
  gate_.open();
}

void Console::pauseSeconds(int seconds) {
  gate_.enter("pauseSeconds");
  terminal_.pauseTicks(ticksForSeconds(seconds));
}

int ticksForSeconds(int seconds) { return 18 * seconds + (seconds + 2) / 5; }

}  // namespace meridox
