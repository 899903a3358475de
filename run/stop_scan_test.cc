#include "run/stop_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace meridox {
namespace {

bool isStop(unsigned char byte, Stops stops) {
  const std::string set =
      stops == Stops::kQuoted ? std::string("\"\x1a", 2) : std::string(",\r\n\x1a", 4);
  return byte == 0 || set.find(static_cast<char>(byte)) != std::string::npos;
}

// Every byte value, at places inside, at the edges of and after a vector
// block: only the stop bytes of each rule end the scan, on each scan.
TEST(FindStop, StopsAtTheStopBytesOfEachRuleAndNoOthers) {
  std::vector<ScanPath> paths = {ScanPath::kPortable};
  if (hasVectorScan()) paths.push_back(ScanPath::kVector);
  for (ScanPath path : paths) {
    useScanPath(path);
    for (Stops stops : {Stops::kUnquoted, Stops::kQuoted}) {
      for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at : {0, 1, 31, 32, 33, 63, 64, 65, 100, 129}) {
          std::string text(130, 'a');
          text[at] = static_cast<char>(byte);
          const char* begin = text.c_str();
          const char* found = findStop(begin, begin + text.size(), stops);
          EXPECT_EQ(found - begin, isStop(byte, stops) ? at : text.size())
              << (path == ScanPath::kVector ? "vector" : "portable") << " scan, "
              << (stops == Stops::kQuoted ? "quoted" : "unquoted") << ", byte " << byte << " at "
              << at;
        }
      }
    }
  }
  useScanPath(ScanPath::kVector);
}

}  // namespace
}  // namespace meridox
