/*
 * Runs the libvterm emulator as a screen that tests can query. Bytes given to feed() update its
 * cells, and answers the emulator produces go through relayReply() to the handler set with
 * onReply(). The query methods count from 1 and convert to libvterm's zero-based positions.
 */
#include "e2e/virtual_screen.h"

#include <vterm.h>

#include <cstdio>

namespace meridox::e2e {

namespace {

VTermPos toVterm(Position cell) { return VTermPos{cell.row - 1, cell.column - 1}; }

}  // namespace

int textModeColour(int ansiIndex) {
  if (ansiIndex < 0 || ansiIndex > 15) return ansiIndex;
  int red = ansiIndex & 1;
  // Bits 1 and 3, green and brightness, stay. For index 11, binary 1011, they give 10; its red bit
  // moves up to add 4, which makes 14.
  int blue = (ansiIndex >> 2) & 1;
  return (ansiIndex & 0b1010) | (red << 2) | blue;
}

VirtualScreen::VirtualScreen() : terminal_(vterm_new(kRows, kColumns)) {
  vterm_set_utf8(terminal_, 1);
  // libvterm keeps this pointer, so the object must stay at its address.
  vterm_output_set_callback(terminal_, &VirtualScreen::relayReply, this);
  screen_ = vterm_obtain_screen(terminal_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VirtualScreen::~VirtualScreen() { vterm_free(terminal_); }

void VirtualScreen::feed(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
}

void VirtualScreen::onReply(std::function<void(std::string_view)> reply) {
  reply_ = std::move(reply);
}

void VirtualScreen::relayReply(const char* bytes, std::size_t length, void* self) {
  auto* screen = static_cast<VirtualScreen*>(self);
  // Replies that arrive while no handler is set are dropped.
  if (screen->reply_) screen->reply_(std::string_view(bytes, length));
}

std::string VirtualScreen::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, toVterm({row, column}), &cell);
    uint32_t ch = cell.chars[0];
    // The program writes ASCII only; anything else shows up as '?'.
    text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  // A blank row gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

int VirtualScreen::colourAt(Position cell) const {
  VTermScreenCell got;
  vterm_screen_get_cell(screen_, toVterm(cell), &got);
  // Tested first because a default colour also carries an indexed or RGB type.
  if (VTERM_COLOR_IS_DEFAULT_FG(&got.fg)) return kDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&got.fg)) return got.fg.indexed.idx;
  return kRgbColour;
}

bool VirtualScreen::isInked(Position cell) const {
  VTermScreenCell got;
  vterm_screen_get_cell(screen_, toVterm(cell), &got);
  // A cell never written holds 0, not a blank.
  return got.chars[0] != 0 && got.chars[0] != ' ';
}

Position VirtualScreen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string VirtualScreen::dump() const {
  std::string text;
  for (int row = 1; row <= kRows; ++row) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d|", row);
    text += number + rowText(row) + "\n";
  }
  return text;
}

}  // namespace meridox::e2e
