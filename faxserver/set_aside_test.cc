/*
 * Checks the paths worked out for a failed fax, then files faxes on a fake host to see which name
 * each one gets. The path functions are pure text work, while the filing tests need the fake's
 * files, links and owners. What matters throughout is that no fax is lost: not by being
 * overwritten, nor by a move that fails halfway.
 */
#include "faxserver/set_aside.h"

#include <gtest/gtest.h>

#include "testing/fake_fax_host.h"

namespace meridox {
namespace {

TEST(SetAsideTest, TheFolderIsBesideTheFaxAndEachFateHasOneOfItsOwn) {
  // Without a slash the folder is relative, as the fax path is. In the root directory the slash
  // itself has to be kept.
  EXPECT_EQ(setAsideFolderOf("F0001.TIF"), "FAILED");
  EXPECT_EQ(setAsideFolderOf("/var/fax/in/F0001.TIF"), "/var/fax/in/FAILED");
  EXPECT_EQ(setAsideFolderOf("/F0001.TIF"), "/FAILED");
  struct Case {
    FaxFate fate;
    const char* folder;
    const char* words;
  };
  const Case cases[] = {
      {FaxFate::kHandedOver, "/in/FAILED/QUEUED", "handed over"},
      {FaxFate::kNotHandedOver, "/in/FAILED/UNSENT", "not handed over"},
      {FaxFate::kNotKnown, "/in/FAILED/UNKNOWN", "not known to be handed over"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fateFolder("/in/FAILED", c.fate), c.folder);
    EXPECT_EQ(fateWords(c.fate), c.words);
    EXPECT_LE(fateFolderName(c.fate).size(), 8u) << "an 8.3 name, as the faxes' are";
  }
}

TEST(SetAsideTest, NeverReplacesWhatIsThere) {
  fake::FakePlatform files;
  fake::FakeFaxHost host(files);
  // The same name arrives three times, so the second and third find it taken.
  for (const char* bytes : {"first", "second", "third"}) {
    files.files().addFile("/in/F.TIF", bytes);
    // Only the first 23 characters are compared, the path without the number that later rounds
    // add.
    EXPECT_EQ(
        setAside(host, "/in/F.TIF", "/in/FAILED", FaxFate::kNotHandedOver, "F.TIF").substr(0, 23),
        "/in/FAILED/UNSENT/F.TIF");
    EXPECT_FALSE(files.files().hasFile("/in/F.TIF"));
  }
  EXPECT_EQ(files.files().fileBytes("/in/FAILED/UNSENT/F.TIF"), "first");
  EXPECT_EQ(files.files().fileBytes("/in/FAILED/UNSENT/F.TIF-1"), "second");
  EXPECT_EQ(files.files().fileBytes("/in/FAILED/UNSENT/F.TIF-2"), "third");
  // A new file goes through the same search for a name as a moved one: three are taken, so it gets
  // -3.
  EXPECT_EQ(setAsideNew(host, "/in/FAILED", FaxFate::kNotHandedOver, "F.TIF",
                        [](const FaxHost::ByteSink& sink) { sink("fourth"); }),
            "/in/FAILED/UNSENT/F.TIF-3");
  EXPECT_EQ(files.files().fileBytes("/in/FAILED/UNSENT/F.TIF-3"), "fourth");
}

TEST(SetAsideTest, AFolderThatIsALinkOrAnothersTakesNothing) {
  struct Case {
    const char* what;
    std::function<void(fake::FakeFaxHost&, fake::FakePlatform&)> lay;
  };
  // One case spoils the inner folder and the other the outer, since both levels must be our own.
  const Case cases[] = {
      {"FAILED/UNKNOWN is a link",
       [](fake::FakeFaxHost& host, fake::FakePlatform&) {
         host.links.insert("/in/FAILED/UNKNOWN");
       }},
      {"FAILED is another's",
       [](fake::FakeFaxHost& host, fake::FakePlatform& files) {
         files.files().addDirectory("/in/FAILED");
         host.owners["/in/FAILED"] = 2000;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FakePlatform files;
    fake::FakeFaxHost host(files);
    files.files().addFile("/in/F.TIF", "fax");
    c.lay(host, files);
    EXPECT_THROW(setAside(host, "/in/F.TIF", "/in/FAILED", FaxFate::kNotKnown, "F.TIF"),
                 std::system_error);
    // After a refusal the fax must still be where it was, so that it can be filed again.
    EXPECT_TRUE(files.files().hasFile("/in/F.TIF"));
  }
}

TEST(SetAsideTest, AFaxBeingHandedOverHasANameThatSaysSo) {
  // The prefix goes before the file name, not the path, so the fax stays in its directory.
  EXPECT_EQ(handingOverPathOf("0SPQ3ZK.TIF"), "SENDING-0SPQ3ZK.TIF");
  EXPECT_EQ(handingOverPathOf("/fax/in/0SPQ3ZK.TAR"), "/fax/in/SENDING-0SPQ3ZK.TAR");
}

}  // namespace
}  // namespace meridox
