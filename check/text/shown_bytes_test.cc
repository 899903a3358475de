/*
 * Compares shownBytes with the exact text expected for plain, quoted, control and high bytes, and
 * for no bytes at all.
 */
#include "check/text/shown_bytes.h"

#include <gtest/gtest.h>

namespace meridox::check {
namespace {

using namespace std::string_literals;

struct ShownCase {
  // A std::string, not a pointer, because one case holds a zero byte.
  std::string bytes;
  const char* shown;
};

class ShownBytesTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownBytesTest, MakesEveryByteVisible) {
  EXPECT_EQ(shownBytes(GetParam().bytes), GetParam().shown);
}

// The zero-byte case needs its s suffix: without it the string would be built only up to the zero,
// and \x00 would be missing from the result. 0x7f and 0x80 stand just past the printable range.
INSTANTIATE_TEST_SUITE_P(Cases, ShownBytesTest,
                         ::testing::Values(ShownCase{"", "\"\""},
                                           ShownCase{"C:/BGFAX 1", "\"C:/BGFAX 1\""},
                                           ShownCase{"EOF\t", "\"EOF\\t\""},
                                           ShownCase{"a\r\nb", "\"a\\r\\nb\""},
                                           ShownCase{"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
                                           ShownCase{"\x1a\x7f\0"s, "\"\\x1A\\x7F\\x00\""},
                                           ShownCase{"\x80\xff", "\"\\x80\\xFF\""}));

}  // namespace
}  // namespace meridox::check
