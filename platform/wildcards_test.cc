/*
 * Checks the wildcard matcher on a table of pattern and name pairs, and the test for whether a
 * name holds a wildcard at all.
 */
#include "platform/wildcards.h"

#include <gtest/gtest.h>

#include <vector>

namespace meridox {
namespace {

TEST(WildcardTest, MatchesByteForByte) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // In the first row the second "*" is tried at "x", then at "a", before "b" fits at the end.
  // "**?" needs one such step back as well: "?" first takes "a", and must be moved on to "b" to
  // use up the name.
  for (const Case& c : std::vector<Case>{{"*a*b", "xaxab", true},
                                         {"a*b*c", "abcbc", true},
                                         {"*.txt", "a.txt.bak", false},
                                         {"*", "", true},
                                         {"?", "", false},
                                         {"", "", true},
                                         {"", "a", false},
                                         {"A.TXT", "a.txt", false},
                                         {"**?", "ab", true},
                                         {"[a]", "a", false}}) {
    EXPECT_EQ(matchesWildcards(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(WildcardTest, TellsANameWithWildcards) {
  EXPECT_TRUE(hasWildcards("*.RCV"));
  EXPECT_TRUE(hasWildcards("STATUS.RC?"));
  EXPECT_FALSE(hasWildcards(".STATUS.RCV"));
  EXPECT_FALSE(hasWildcards(""));
}

}  // namespace
}  // namespace meridox
