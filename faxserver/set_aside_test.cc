/*
 * Checks that a fax is set aside in a FAILED folder beside it, and that a name already taken there
 * gets a number appended.
 */
#include "faxserver/set_aside.h"

#include <gtest/gtest.h>

#include "testing/fake_fax_host.h"

namespace meridox {
namespace {

TEST(SetAsideTest, TheFolderIsBesideTheFax) {
  EXPECT_EQ(setAsideFolderOf("F0001.TIF"), "FAILED");
  EXPECT_EQ(setAsideFolderOf("/var/fax/in/F0001.TIF"), "/var/fax/in/FAILED");
  EXPECT_EQ(setAsideFolderOf("/F0001.TIF"), "/FAILED");
}

TEST(SetAsideTest, NeverReplacesWhatIsThere) {
  fake::FakePlatform files;
  fake::FakeFaxHost host(files);
  for (const char* bytes : {"first", "second", "third"}) {
    // The same path is filled again on each pass, so the second and third fax meet a name in use.
    files.files().addFile("/in/F.TIF", bytes);
    setAside(host, "/in/F.TIF", "/in/FAILED", "F.TIF");
    EXPECT_FALSE(files.files().hasFile("/in/F.TIF"));
  }
  EXPECT_EQ(files.files().fileBytes("/in/FAILED/F.TIF"), "first");
  EXPECT_EQ(files.files().fileBytes("/in/FAILED/F.TIF-1"), "second");
  EXPECT_EQ(files.files().fileBytes("/in/FAILED/F.TIF-2"), "third");
}

}  // namespace
}  // namespace meridox
