#include "receive/setup_places.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace meridox {
namespace {

// The settings that name places, as MERIDOX.CFG gives them.
RunConfig settingsNaming(std::string status, std::string log, std::string inbound) {
  RunConfig settings;
  settings.statusFilePath = std::move(status);
  settings.logFilePath = std::move(log);
  settings.inboundDir = std::move(inbound);
  return settings;
}

TEST(SetupPlaces, AreWholeWhereverTheSettingsPointFrom) {
  struct Case {
    const char* name;
    RunConfig settings;
    std::vector<std::string> places;  // the inbound directory, FAILED/, the status file, the log
  };
  const Case cases[] = {
      {"absolute settings",
       settingsNaming("/var/bgfax/STATUS.TXT", "/var/log/MERIDOX.LOG", "/var/fax/in/"),
       {"/var/fax/in", "/var/fax/in/FAILED", "/var/bgfax/STATUS.TXT", "/var/log/MERIDOX.LOG"}},
      {"relative ones from the setup directory",
       settingsNaming("bgfax/STATUS.TXT", "MERIDOX.LOG", "in/"),
       {"/srv/setup/in", "/srv/setup/in/FAILED", "/srv/setup/bgfax/STATUS.TXT",
        "/srv/setup/MERIDOX.LOG"}},
      {"an inbound directory loses whatever ends it",
       settingsNaming("S", "L", "IN\\"),
       {"/srv/setup/IN", "/srv/setup/IN/FAILED", "/srv/setup/S", "/srv/setup/L"}},
      {"one character names no inbound directory", settingsNaming("", "", "/"), {"", "", "", ""}},
      {"none at all", {}, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    const SetupPlaces places = placesOf("/srv/setup", c.settings);
    EXPECT_EQ(
        (std::vector<std::string>{places.setup, places.config, places.lock, places.inbound,
                                  places.failed, places.status, places.log}),
        (std::vector<std::string>{"/srv/setup", "/srv/setup/MERIDOX.CFG", "/srv/setup/RECEIVE.LCK",
                                  c.places[0], c.places[1], c.places[2], c.places[3]}))
        << c.name;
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
