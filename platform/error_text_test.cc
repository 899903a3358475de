/*
 * Checks how system error messages are fitted into a sentence, first on plain strings and then
 * through HostError and errno values.
 */
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace meridox {
namespace {

TEST(ErrorTextTest, ReadsInsideASentence) {
  struct Case {
    const char* message;
    const char* inSentence;
  };
  // The one-letter and empty messages come back unchanged because inSentence needs two characters
  // before it looks at the second.
  const Case cases[] = {
      {"No such file or directory", "no such file or directory"},
      {"Input/output error", "input/output error"},
      {"RFS specific error", "RFS specific error"},  // a word in capitals stays
      {"already lower case", "already lower case"},
      {"X", "X"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(inSentence(c.message), c.inSentence) << c.message;
}

TEST(ErrorTextTest, AHostErrorEndsInTheSystemsTextInLowerCase) {
  const HostError failure(ENOENT, "cannot open /x");
  EXPECT_STREQ(failure.what(), "cannot open /x: no such file or directory");
  // The numeric code survives beside the reworded text, so callers can still compare it.
  EXPECT_EQ(failure.code(), std::error_code(ENOENT, std::generic_category()));
  EXPECT_EQ(errorText(EACCES), "permission denied");
}

}  // namespace
}  // namespace meridox
