#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "platform/host_probe.h"
#include "testing/test_support.h"

namespace meridox {
namespace {

namespace fs = std::filesystem;

// Where the kernel's chdir(2) to `path` from `cwd` lands, as getcwd(3) names it.
std::string enteredByTheKernel(const std::string& cwd, const std::string& path) {
  test::CurrentDirectory back(cwd);
  if (::chdir(path.c_str()) != 0) return "<not entered>";
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) != nullptr ? here : "<no name>";
}

// An inbound directory reached through links, spelled as a setting may spell
// it, relative to the start directory or not.
struct LinkCase {
  const char* name;
  const char* path;  ///< "@" stands for the scratch directory
};

class LinkedInboundTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  // deep/sub is the directory; the links lead to it in several ways.
  LinkedInboundTest() {
    fs::create_directories(dir_ / "deep/sub");
    fs::create_directories(dir_ / "start");
    fs::create_directory_symlink(dir_ / "deep/sub", dir_ / "absolute");
    fs::create_directory_symlink("deep/sub", dir_ / "relative");
    fs::create_directory_symlink("relative", dir_ / "hop");
    fs::create_directory_symlink("deep/elsewhere/../sub", dir_ / "dotted");
    fs::create_directories(dir_ / "deep/elsewhere");
    fs::create_directory_symlink("deep", dir_ / "parent");
    fs::create_directory_symlink("../deep/sub", dir_ / "start/in");
  }
  std::string spelled(const char* path) const {
    std::string text = path;
    if (text.compare(0, 1, "@") == 0) text.replace(0, 1, dir_.path());
    return text;
  }
  test::TempDir dir_;
};

// A run enters the inbound directory with chdir: the check's probe names the
// directory it lands in, not the link's name, so that what the job meets
// there is looked at where it is.
TEST_P(LinkedInboundTest, IsEnteredWhereTheKernelEntersIt) {
  const std::string start = dir_ / "start";
  const std::string path = spelled(GetParam().path);
  const std::string kernel = enteredByTheKernel(start, path);
  EXPECT_EQ(kernel, dir_ / "deep/sub");
  const HostProbe probe;
  EXPECT_EQ(probe.afterEntering(start, path), kernel);
  EXPECT_EQ(probe.resolve(kernel, "SEND.BAT", false), kernel + "/SEND.BAT");
  // From there, ".." is the directory's own parent, not the link's.
  EXPECT_EQ(probe.resolve(probe.afterEntering(start, path), "../STATUS.RCV", false),
            dir_ / "deep/STATUS.RCV");
}

INSTANTIATE_TEST_SUITE_P(Spellings, LinkedInboundTest,
                         ::testing::Values(LinkCase{"AnAbsoluteLink", "@/absolute"},
                                           LinkCase{"ARelativeLink", "@/relative"},
                                           LinkCase{"ALinkToALink", "@/hop"},
                                           LinkCase{"ALinkWhoseTextHoldsDotDot", "@/dotted"},
                                           LinkCase{"ThroughALinkedParent", "@/parent/sub"},
                                           LinkCase{"ALinkBesideTheStartDirectory", "in"},
                                           LinkCase{"ALinkWithATrailingDot", "@/hop/."},
                                           LinkCase{"ALinkLeftAgainByDotDot", "@/hop/../sub"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Who else may change what a directory holds, from its mode and owner; a
// link is told as a link, never followed.
TEST(DirectoryWriters, AreTheGroupOthersAndAnotherOwnerAndALinkIsALink) {
  test::TempDir dir;
  const HostProbe probe;
  fs::create_directory(dir / "own");
  fs::permissions(dir / "own", static_cast<fs::perms>(0755));
  std::optional<DirectoryWriters> own = probe.writersOf(dir / "own");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->any());
  EXPECT_EQ(own->mode, 0755u);

  fs::permissions(dir / "own", static_cast<fs::perms>(01773));
  std::optional<DirectoryWriters> shared = probe.writersOf(dir / "own");
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->everyone);
  EXPECT_FALSE(shared->group.empty());
  EXPECT_TRUE(shared->owner.empty());
  EXPECT_EQ(shared->mode, 01773u);

  fs::create_directory_symlink(dir / "own", dir / "link");
  std::optional<DirectoryWriters> link = probe.writersOf(dir / "link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->link);
  EXPECT_EQ(link->linkTarget, dir / "own");
  EXPECT_TRUE(link->any());

  test::writeFile(dir / "file", "not a directory");
  EXPECT_FALSE(probe.writersOf(dir / "file"));
  EXPECT_FALSE(probe.writersOf(dir / "missing"));

  if (::geteuid() != 0) return;  // only root gives a directory away
  fs::permissions(dir / "own", static_cast<fs::perms>(0755));
  ASSERT_EQ(::chown((dir / "own").c_str(), 65534, static_cast<gid_t>(-1)), 0);
  std::optional<DirectoryWriters> theirs = probe.writersOf(dir / "own");
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(theirs->owner.empty());
  EXPECT_NE(theirs->owner, theirs->me);
  EXPECT_EQ(theirs->me, "root");
  EXPECT_TRUE(theirs->group.empty());
  EXPECT_FALSE(theirs->everyone);
}

// COMSPEC names the program that opens the job by its name; without it the
// layer runs the job itself.
TEST(JobOpenedByName, OnlyWhenComspecIsSet) {
  test::SavedVariable comspec("COMSPEC");
  ::unsetenv("COMSPEC");
  EXPECT_FALSE(HostProbe().jobOpenedByName());
  ::setenv("COMSPEC", "/bin/sh", 1);
  EXPECT_TRUE(HostProbe().jobOpenedByName());
}

}  // namespace
}  // namespace meridox
