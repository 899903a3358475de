/*
 * Builds the quoted form in one pass: named escapes first, printable ASCII as it is, two hex
 * digits for the rest.
 */
#include "check/text/shown_bytes.h"

namespace meridox::check {

std::string shownBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown = "\"";
  // Unsigned, since a negative char would make byte >> 4 a negative index into kHex; 0x80 must
  // give 8 and 0.
  for (unsigned char byte : bytes) {
    switch (byte) {
      case '\t':
        shown += "\\t";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '"':
        shown += "\\\"";
        break;
      case '\\':
        shown += "\\\\";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7f) {
          shown += static_cast<char>(byte);
        } else {
          shown += "\\x";
          shown += kHex[byte >> 4];
          shown += kHex[byte & 0xf];
        }
    }
  }
  return shown + "\"";
}

}  // namespace meridox::check
