#include "ground/stop_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace meridox {
namespace {

bool isStop(unsigned char byte, Stops stops) {
  const std::string set =
      stops == Stops::kQuoted ? std::string("\"\x1a", 2) : std::string(",\r\n\x1a", 4);
  return byte == 0 || set.find(static_cast<char>(byte)) != std::string::npos;
}

// Every byte value, at places at the start, inside and at the end of a long
// run: only the stop bytes of each rule end the scan.
TEST(FindStop, StopsAtTheStopBytesOfEachRuleAndNoOthers) {
  for (Stops stops : {Stops::kUnquoted, Stops::kQuoted}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at : {0, 1, 31, 32, 33, 63, 64, 65, 100, 129}) {
        std::string text(130, 'a');
        text[at] = static_cast<char>(byte);
        const char* begin = text.c_str();
        EXPECT_EQ(findStop(begin, stops) - begin, isStop(byte, stops) ? at : text.size())
            << (stops == Stops::kQuoted ? "quoted" : "unquoted") << ", byte " << byte << " at "
            << at;
      }
    }
  }
}

}  // namespace
}  // namespace meridox
