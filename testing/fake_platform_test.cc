/*
 * Checks the double itself, mostly through the platform interface the program uses, while the
 * test-side methods set up the tree and look at the outcome. The expected numbers are run errors,
 * with 0 for a call that succeeds.
 */
#include "testing/fake_platform.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "testing/error_of.h"

namespace meridox::fake {
namespace {

using test::errorOf;

TEST(FakePlatform, FailsTheNthCallOnceOrFromThenOn) {
  FakePlatform fake;
  fake.files().addDirectory("/a");
  FileSystem& files = fake.platform().files;
  fake.fail(Op::kChangeDirectory, 2, 76);
  fake.fail(Op::kDeleteMatching, 1, 75, /*fromThenOn=*/true);
  EXPECT_EQ(errorOf([&] { files.changeDirectory("/a"); }), 0);
  EXPECT_EQ(errorOf([&] { files.changeDirectory("/a"); }), 76);
  EXPECT_EQ(errorOf([&] { files.changeDirectory("/a"); }), 0);
  // No "x" exists, so without the fault this would be 53; getting 75 shows that the fault comes
  // before the search.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(errorOf([&] { files.deleteMatching("x"); }), 75);
  // The call that failed is among the three.
  EXPECT_EQ(fake.calls(Op::kChangeDirectory), 3);
}

TEST(FakePlatform, ResolvesPathsLikeTheHost) {
  FakePlatform fake;
  fake.files().addDirectory("/a/b");
  // The trailing slash is dropped by setCwd, or the next result would not hold for the stored
  // name.
  fake.files().setCwd("/a/b/");
  EXPECT_EQ(fake.files().normalize("c"), "/a/b/c");
  // a and b are pushed, ".." drops b, c and d follow, and "." and the last slash add nothing.
  EXPECT_EQ(fake.files().normalize("../c/./d/"), "/a/c/d");
  EXPECT_EQ(fake.files().normalize("/x//y"), "/x/y");
  FileSystem& files = fake.platform().files;
  EXPECT_EQ(errorOf([&] { files.openForReading("missing", Sharing::kCompatibility); }), 53);
  // Here the parent /a/b/no is missing, which gives 76; "missing" above has an existing parent and
  // gives 53.
  EXPECT_EQ(errorOf([&] { files.openForReading("no/such", Sharing::kCompatibility); }), 76);
  EXPECT_EQ(errorOf([&] { files.openForReading("/a", Sharing::kCompatibility); }), 75);
  EXPECT_EQ(errorOf([&] { files.changeDirectory(""); }), 76);
}

TEST(FakePlatform, RefusesToDeleteWhatIsOpenOrReadOnly) {
  FakePlatform fake;
  fake.files().addFile("/d/open.txt", "x");
  fake.files().addFile("/d/ro.txt", "x", /*readOnly=*/true);
  FileSystem& files = fake.platform().files;
  auto opened = files.openForReading("/d/open.txt", Sharing::kCompatibility);
  EXPECT_EQ(errorOf([&] { files.deleteMatching("/d/open.*"); }), 55);
  // Both files match, but open.txt comes first in path order, so its 55 hides the 75 of ro.txt.
  EXPECT_EQ(errorOf([&] { files.deleteMatching("/d/*.txt"); }), 55);
  EXPECT_TRUE(fake.files().hasFile("/d/ro.txt"));
  // Destroying the handle brings the open count to 0, which leaves the read-only file as the one
  // obstacle.
  opened.reset();
  EXPECT_EQ(errorOf([&] { files.deleteMatching("/d/*.txt"); }), 75);
  EXPECT_TRUE(fake.files().hasFile("/d/open.txt"));  // nothing goes when one match is refused
  EXPECT_EQ(errorOf([&] { files.deleteMatching("/d/none.*"); }), 53);
  // A missing directory counts as no match when deleting, not as 76.
  EXPECT_EQ(errorOf([&] { files.deleteMatching("/nodir/x"); }), 53);
}

TEST(FakePlatform, HidesADotNameFromWildcardsOnly) {
  struct Case {
    const char* pattern;
    int number;
    bool dotNameGone;
  };
  for (const Case& c : {Case{"/d/*", 0, false}, Case{"/d/?hidden", 53, false},
                        Case{"/d/.hidden", 0, true}, Case{"/d/.gone", 53, false}}) {
    // A new double for each case, since a successful delete changes the tree.
    FakePlatform fake;
    fake.files().addFile("/d/.hidden", "x");
    fake.files().addFile("/d/plain", "x");
    EXPECT_EQ(errorOf([&] { fake.platform().files.deleteMatching(c.pattern); }), c.number)
        << c.pattern;
    EXPECT_EQ(fake.files().hasFile("/d/.hidden"), !c.dotNameGone) << c.pattern;
  }
}

TEST(FakePlatform, AnAppendFileIsWrittenOnlyUnderItsLock) {
  FakePlatform fake;
  fake.files().addFile("/d/log", "old\r\n");
  auto log = fake.platform().files.openForAppend("/d/log");
  EXPECT_EQ(fake.files().lockedFileCount(), 0u);
  {
    // The block ends this lock, so "release" stands before "close" in the trace below.
    auto locked = log->lock(BreakDuringWait::kEndsIt);
    EXPECT_EQ(fake.files().lockedFileCount(), 1u);
    // Overwrites in place: "old" becomes "oNd" and the length stays, then the append adds its line
    // at the end.
    locked->writeAt(1, "N");
    locked->append("new\r\n");
  }
  EXPECT_EQ(fake.files().lockedFileCount(), 0u);
  log->close();
  EXPECT_EQ(fake.files().fileBytes("/d/log"), "oNd\r\nnew\r\n");
  EXPECT_EQ(fake.trace(),
            (std::vector<std::string>{"openForAppend /d/log", "lock /d/log", "writeAt /d/log",
                                      "append /d/log", "release /d/log", "close /d/log"}));
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

TEST(FakePlatform, ABusyLockEndsInABreakWhereOneMayEndItElse70) {
  FakePlatform fake;
  // The root exists from the start and opening for append creates the file, so no setup is needed.
  auto log = fake.platform().files.openForAppend("/log");
  fake.files().lockBusy(true);
  EXPECT_EQ(errorOf([&] { log->lock(BreakDuringWait::kEndsIt); }), 70);
  fake.terminal().breakAtCheck(1);
  EXPECT_THROW(log->lock(BreakDuringWait::kEndsIt), BreakRequested);
  // kWaits does not ask for a break, so the busy lock gives 70 again.
  EXPECT_EQ(errorOf([&] { log->lock(BreakDuringWait::kWaits); }), 70);
  fake.files().lockBusy(false);
  EXPECT_NE(log->lock(BreakDuringWait::kWaits), nullptr);
}

}  // namespace
}  // namespace meridox::fake
