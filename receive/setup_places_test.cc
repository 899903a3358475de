#include "receive/setup_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace meridox {
namespace {

std::vector<std::string> fields(const SetupPlaces& p) {
  return {p.setup, p.config, p.lock, p.inbound, p.failed, p.status, p.log};
}

TEST(SetupPlaces, AreWholeWhereverTheSettingsPointFrom) {
  struct Case {
    const char* name;
    std::string status, log, inbound;  // as MERIDOX.CFG gives them
    SetupPlaces places;                // all but the three of the setup directory
  };
  const Case cases[] = {
      {"absolute settings",
       "/var/bgfax/STATUS.TXT",
       "/var/log/MERIDOX.LOG",
       "/var/fax/in/",
       {"", "", "", "/var/fax/in", "/var/fax/in/FAILED", "/var/bgfax/STATUS.TXT",
        "/var/log/MERIDOX.LOG"}},
      {"relative ones from the setup directory",
       "bgfax/STATUS.TXT",
       "MERIDOX.LOG",
       "in/",
       {"", "", "", "/srv/setup/in", "/srv/setup/in/FAILED", "/srv/setup/bgfax/STATUS.TXT",
        "/srv/setup/MERIDOX.LOG"}},
      {"an inbound directory loses whatever ends it",
       "S",
       "L",
       "IN\\",
       {"", "", "", "/srv/setup/IN", "/srv/setup/IN/FAILED", "/srv/setup/S", "/srv/setup/L"}},
      {"one character names no inbound directory", "", "", "/", {"", "", "", "", "", "", ""}},
      {"none at all", "", "", "", {"", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunConfig settings;
    settings.statusFilePath = c.status;
    settings.logFilePath = c.log;
    settings.inboundDir = c.inbound;
    SetupPlaces wanted = c.places;
    wanted.setup = "/srv/setup";
    wanted.config = "/srv/setup/MERIDOX.CFG";
    wanted.lock = "/srv/setup/RECEIVE.LCK";
    EXPECT_EQ(fields(placesOf("/srv/setup", settings)), fields(wanted));
  }
}

TEST(WholePath, TakesARelativePathFromItsBase) {
  EXPECT_EQ(wholePath("/start", "fax.tif"), "/start/fax.tif");
  EXPECT_EQ(wholePath("/start", "../spool/fax.tif"), "/start/../spool/fax.tif");
  EXPECT_EQ(wholePath("/start", "/var/spool/fax.tif"), "/var/spool/fax.tif");
  EXPECT_EQ(wholePath("/start", ""), "");
}

}  // namespace
}  // namespace meridox
