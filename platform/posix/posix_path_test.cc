/*
 * Checks the walk over PATH as a table, then onPath against real files. In the table the callback
 * only records each place and answers from a map, so no file is touched and the exact order of
 * attempts can be compared. PathSetTo changes PATH for the whole process, so it must be alive
 * while the search runs, and its destructor puts the earlier state back even when a check fails.
 */
#include "platform/posix/posix_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace meridox {
namespace {

// PATH as a case sets it (nullopt: unset), the one the test found back after.
class PathSetTo {
 public:
  explicit PathSetTo(const std::optional<std::string>& path) {
    // Copied before PATH is changed, because setenv and unsetenv may invalidate what getenv
    // returned.
    if (const char* was = ::getenv("PATH")) saved_ = was;
    if (path) {
      ::setenv("PATH", path->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  PathSetTo(const PathSetTo&) = delete;
  PathSetTo& operator=(const PathSetTo&) = delete;
  ~PathSetTo() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  // Without a value when PATH was unset, which is restored as unset and not as an empty PATH: the
  // two are searched differently.
  std::optional<std::string> saved_;
};

struct SearchCase {
  const char* label;
  const PathRules* rules;
  std::optional<std::string> path;
  std::map<std::string, int> errors;  // a place's answer; ENOENT where none is given
  // Every expected attempt in order, so one made after the search should have ended fails the case
  // too.
  std::vector<std::string> tried;
  int error;
  std::size_t decidedBy;
  std::string place;
  friend void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.label; }
};

class SearchPathTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchPathTest, TriesEachPlaceByItsRulesAndTellsWhatDecided) {
  const SearchCase& c = GetParam();
  const PathSetTo path(c.path);
  std::vector<std::string> tried;
  const PathSearch search = searchPath(*c.rules, "prog", [&](const std::string& place) {
    tried.push_back(place);
    const auto it = c.errors.find(place);
    return it == c.errors.end() ? ENOENT : it->second;
  });
  EXPECT_EQ(tried, c.tried);
  EXPECT_EQ(search.error, c.error);
  EXPECT_EQ(search.decidedBy, c.decidedBy);
  // With no deciding attempt there is no place to compare.
  if (c.decidedBy != PathSearch::kNoAttempt) {
    EXPECT_EQ(search.place, c.place);
  }
}

constexpr std::size_t kNone = PathSearch::kNoAttempt;

// In LibraryRemembersTheFirstRefusalAndGoesOn, ENOTDIR at attempt 0 is passed over, EACCES at 1 is
// kept, EACCES at 2 does not replace it and ENOENT at 3 changes nothing, which leaves EACCES, 1
// and "b/prog". In LibraryStopsAtAnotherError, ENOEXEC at 1 overrides the refusal kept from 0, and
// "c/prog" is never tried although it would succeed.
INSTANTIATE_TEST_SUITE_P(
    Rules, SearchPathTest,
    ::testing::Values(
        SearchCase{"LibraryDefaultWhenUnset",
                   &kLibraryPathRules,
                   std::nullopt,
                   {},
                   {"/bin/prog", "/usr/bin/prog"},
                   ENOENT,
                   kNone,
                   ""},
        SearchCase{
            "ShellDefaultWhenUnset",
            &kShellPathRules,
            std::nullopt,
            {{"/usr/bin/prog", 0}},
            {"/usr/local/sbin/prog", "/usr/local/bin/prog", "/usr/sbin/prog", "/usr/bin/prog"},
            0,
            3,
            "/usr/bin/prog"},
        SearchCase{"LibraryEmptyEntryIsTheNameAlone",
                   &kLibraryPathRules,
                   "a::b",
                   {},
                   {"a/prog", "prog", "b/prog"},
                   ENOENT,
                   kNone,
                   ""},
        SearchCase{"ShellEmptyEntryIsDot",
                   &kShellPathRules,
                   ":a",
                   {{"./prog", 0}},
                   {"./prog"},
                   0,
                   0,
                   "./prog"},
        SearchCase{"LibraryRemembersTheFirstRefusalAndGoesOn",
                   &kLibraryPathRules,
                   "a:b:c:d",
                   {{"a/prog", ENOTDIR}, {"b/prog", EACCES}, {"c/prog", EACCES}},
                   {"a/prog", "b/prog", "c/prog", "d/prog"},
                   EACCES,
                   1,
                   "b/prog"},
        SearchCase{"LibraryFindsPastARefusal",
                   &kLibraryPathRules,
                   "a:b",
                   {{"a/prog", EACCES}, {"b/prog", 0}},
                   {"a/prog", "b/prog"},
                   0,
                   1,
                   "b/prog"},
        SearchCase{"LibraryStopsAtAnotherError",
                   &kLibraryPathRules,
                   "a:b:c",
                   {{"a/prog", EACCES}, {"b/prog", ENOEXEC}, {"c/prog", 0}},
                   {"a/prog", "b/prog"},
                   ENOEXEC,
                   1,
                   "b/prog"},
        SearchCase{"ShellGoesOnPastAnyError",
                   &kShellPathRules,
                   "a:b:c",
                   {{"a/prog", EACCES}, {"b/prog", ENOEXEC}},
                   {"a/prog", "b/prog", "c/prog"},
                   ENOENT,
                   kNone,
                   ""},
        SearchCase{
            "AnEmptyPathIsOneEmptyEntry", &kLibraryPathRules, "", {}, {"prog"}, ENOENT, kNone, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OnPathTest, FindsARunnableFileAndNamesOneHereSoThatItIsNotSearchedAgain) {
  test::TempDir dir;
  // No execute bit for anyone, so runnable turns it down even though its entry comes first.
  test::writeFile(dir / "prog", "#!/bin/sh\n", 0644);
  ::mkdir((dir / "bin").c_str(), 0755);
  test::writeFile(dir / "bin/prog", "#!/bin/sh\n", 0755);
  {
    const PathSetTo path(dir.path() + ":" + dir.path() + "/bin");
    EXPECT_EQ(onPath("prog"), dir / "bin/prog") << "the first is not runnable";
    EXPECT_EQ(onPath("other"), "");
  }
  // Makes the runnable copy the one in the current directory, where the empty entry looks.
  const test::CurrentDirectory here(dir / "bin");
  // The colon at the end leaves an empty last entry. The library's rules try it as plain "prog",
  // and onPath puts "./" before the result because it has no slash.
  const PathSetTo path("/nowhere:");
  EXPECT_EQ(onPath("prog"), "./prog");
}

}  // namespace
}  // namespace meridox
