/*
 * Tests the read-only file system on a small temporary tree. The path cases need no disk, while
 * the other tests share a fixture with one file and one directory under "start", which is also the
 * base directory. They check the error numbers and their wording, the refusal of changing calls,
 * and what probing tells about files, links and missing names.
 */
#include "check/read_only_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "check/temp_tree.h"
#include "platform/run_error.h"

namespace meridox::check {
namespace {

// One join: `path` as seen from `dir`, and the absolute name expected.
struct ResolveCase {
  const char* dir;
  const char* path;
  const char* resolved;
};

class ResolvePathTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePathTest, JoinsAndFoldsLikeTheRunsCurrentDirectory) {
  EXPECT_EQ(resolvePath(GetParam().dir, GetParam().path), GetParam().resolved);
}

// The cases cover an absolute path that ignores `dir`, doubled and trailing slashes, an empty path
// that yields `dir`, and ".." at the root, which stays at the root.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePathTest,
    ::testing::Values(ResolveCase{"/s", "x", "/s/x"}, ResolveCase{"/s", "/a/b/", "/a/b"},
                      ResolveCase{"/s/t", "../x", "/s/x"}, ResolveCase{"/s/", "./a//b", "/s/a/b"},
                      ResolveCase{"/s", "", "/s"}, ResolveCase{"/", "..", "/"}));

class ReadOnlyFilesTest : public ::testing::Test {
 protected:
  ReadOnlyFilesTest() {
    tree.write("start/file", "bytes");
    tree.makeDirectory("start/dir");
  }
  // Declared before `files`, whose initializer asks the tree for its path; members are built in
  // this order.
  TempTree tree;
  ReadOnlyFiles files{tree.path("start")};
};

TEST_F(ReadOnlyFilesTest, FailsWithTheNumbersARunWouldSee) {
  struct Case {
    const char* path;
    int number;
    // Compared as a part of the message, because the absolute names in it begin with the temporary
    // directory.
    const char* why;
  };
  for (const Case& c :
       {Case{"file", 0, ""}, Case{"", err::kBadFileNameOrNumber, "the name is empty"},
        Case{"RCV*.TXT", err::kBadFileName, "the name holds a wildcard (* or ?)"},
        Case{"missing", err::kFileNotFound, "/start/missing does not exist"},
        Case{"gone/x", err::kPathNotFound, "/start/gone does not exist"},
        Case{"file/x", err::kPathNotFound, "/start/file is not a directory"},
        Case{"dir", err::kPathFileAccessError, "/start/dir is a directory"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.readFailure(c.path), c.number);
    if (c.number != 0) {
      EXPECT_NE(files.whyUnreadable(c.path, c.number).find(c.why), std::string::npos)
          << files.whyUnreadable(c.path, c.number);
    }
  }
  EXPECT_EQ(files.readAll("file"), "bytes");
  // An absolute name must not be joined to the base directory again.
  EXPECT_EQ(files.readAll(tree.path("start/file")), "bytes");
}

TEST_F(ReadOnlyFilesTest, RefusesEverythingButReading) {
  EXPECT_THROW(files.openForAppend("file"), std::logic_error);
  EXPECT_THROW(files.createForWriting("new"), std::logic_error);
  EXPECT_THROW(files.deleteMatching("file"), std::logic_error);
  EXPECT_THROW(files.changeDirectory("dir"), std::logic_error);
  EXPECT_THROW(files.lockCurrentDirectory(), std::logic_error);
  // A throw alone would not show that the disk was left as it was, so the file must still be there
  // and the new one must not.
  EXPECT_TRUE(tree.exists("start/file"));
  EXPECT_FALSE(tree.exists("start/new"));
}

TEST_F(ReadOnlyFilesTest, ProbesWithoutOpening) {
  std::filesystem::create_symlink(tree.path("start/file"), tree.path("start/link"));
  // Replaces all permission bits, so the owner's write bit is gone and readOnly must become true.
  std::filesystem::permissions(tree.path("start/file"), std::filesystem::perms::owner_read);
  PathState file = probePath(tree.path("start/file"));
  EXPECT_EQ(file.kind, PathKind::kFile);
  EXPECT_TRUE(file.readOnly);
  EXPECT_FALSE(file.symlink);
  EXPECT_TRUE(probePath(tree.path("start/link")).symlink);
  EXPECT_EQ(probePath(tree.path("start/dir")).kind, PathKind::kDirectory);
  EXPECT_EQ(probePath(tree.path("start/none")).kind, PathKind::kMissing);
  // The two names differ as text, so this passes through the comparison on disk.
  EXPECT_TRUE(sameFile(tree.path("start/link"), tree.path("start/file")));
  EXPECT_FALSE(sameFile(tree.path("start/dir"), tree.path("start/file")));
  EXPECT_EQ(parentOf("/a/b"), "/a");
  EXPECT_EQ(parentOf("/a"), "/");
}

}  // namespace
}  // namespace meridox::check
