#include "ground/run_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "testing/fake_platform.h"

namespace meridox {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> fields(const RunConfig& c) {
  return {c.reservedLine1, c.reservedLine2, c.statusFilePath, c.holdListPath, c.logFilePath,
          c.forwardTarget, c.reservedLine7, c.inboundDir,     c.homeDir};
}

std::string lines(std::initializer_list<std::string> texts) {
  std::string file;
  for (const auto& text : texts) file += text + "\r\n";
  return file;
}

struct ConfigCase {
  const char* name;
  std::string file;
  std::vector<std::string> fields;
  int error;  // 0 when all nine settings are read
  friend void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }
};

class LoadRunConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(LoadRunConfigTest, ReadsTheNineSettingsInFileOrder) {
  const ConfigCase& c = GetParam();
  fake::FakePlatform fake;
  fake.files().addFile("/start/MERIDOX.CFG", c.file);
  fake.files().setCwd("/start");
  StepGate gate(fake.platform().terminal);
  Channels channels(fake.platform().files, gate);
  RunConfig config;
  int error = 0;
  try {
    loadRunConfig(channels, config);
  } catch (const RunError& failure) {
    error = failure.number();
  }
  EXPECT_EQ(error, c.error);
  EXPECT_THAT(fields(config), ElementsAreArray(c.fields));
  EXPECT_TRUE(channels.isOpen(kConfigChannel));
}

// A program with no console reads the same, and keeps nothing open.
TEST_P(LoadRunConfigTest, ReadsTheSameFromTheFileSystemAlone) {
  const ConfigCase& c = GetParam();
  fake::FakePlatform fake;
  fake.files().addFile("/start/MERIDOX.CFG", c.file);
  fake.files().setCwd("/start");
  RunConfig config;
  int error = 0;
  try {
    loadRunConfig(fake.platform().files, config);
  } catch (const RunError& failure) {
    error = failure.number();
  }
  EXPECT_EQ(error, c.error);
  EXPECT_THAT(fields(config), ElementsAreArray(c.fields));
  EXPECT_EQ(fake.files().openFileCount(), 0u);
}

const std::string kLong(300, 'L');

INSTANTIATE_TEST_SUITE_P(
    Files, LoadRunConfigTest,
    ::testing::Values(
        ConfigCase{"NineLines",
                   lines({"r1", "r2", "st", "hl", "lg", "ft", "r7", "in/", "home/"}),
                   {"r1", "r2", "st", "hl", "lg", "ft", "r7", "in/", "home/"},
                   0},
        ConfigCase{"TwelveLinesReadNine",
                   lines({"r1", "r2", "st", "hl", "lg", "ft", "r7", "in/", "home/", "x", "y", "z"}),
                   {"r1", "r2", "st", "hl", "lg", "ft", "r7", "in/", "home/"},
                   0},
        ConfigCase{"EightLinesLeaveHomeEmpty",
                   lines({"r1", "r2", "st", "hl", "lg", "ft", "r7", "in/"}),
                   {"r1", "r2", "st", "hl", "lg", "ft", "r7", "in/", ""},
                   62},
        ConfigCase{"CommaShiftsEveryLaterSetting",
                   lines({"r1", "r2", "st", "hl,lg", "ft", "r7", "x", "in/", "home/"}),
                   {"r1", "r2", "st", "hl", "lg", "ft", "r7", "x", "in/"},
                   0},
        ConfigCase{"CommaInAReservedLineShiftsToo",
                   lines({"r1,more", "r2", "st", "hl", "lg", "ft", "r7", "in/", "home/"}),
                   {"r1", "more", "r2", "st", "hl", "lg", "ft", "r7", "in/"},
                   0},
        ConfigCase{"SpacesGoQuotesKeepThem",
                   lines({"", "  ", " st ", "\" hl \"", "\"a,b\"", "ft", "", "in/", "home/"}),
                   {"", "", "st", " hl ", "a,b", "ft", "", "in/", "home/"},
                   0},
        ConfigCase{"LineFeedOnlyIsOneSetting",
                   "r1\nr2\nst\nhl\nlg\nft\nr7\nin/\nhome/\n",
                   {"r1r2sthllgftr7in/home/", "", "", "", "", "", "", "", ""},
                   62},
        ConfigCase{"EmptyFile", "", {"", "", "", "", "", "", "", "", ""}, 62},
        ConfigCase{"LeadingCtrlZ",
                   "\x1a" + lines({"r1", "r2", "st", "hl", "lg", "ft", "r7", "in/", "home/"}),
                   {"", "", "", "", "", "", "", "", ""},
                   62},
        ConfigCase{"LongSettingReadWhole",
                   lines({"r1", "r2", kLong, "hl", "lg", "ft", "r7", "in/", "home/"}),
                   {"r1", "r2", kLong, "hl", "lg", "ft", "r7", "in/", "home/"},
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadRunConfigOpen, LooksOnlyInTheStartDirectory) {
  fake::FakePlatform fake;
  fake.files().addFile("/program/MERIDOX.CFG", "beside the program\r\n");
  fake.files().addDirectory("/start");
  fake.files().setCwd("/start");
  StepGate gate(fake.platform().terminal);
  Channels channels(fake.platform().files, gate);
  RunConfig config;
  try {
    loadRunConfig(channels, config);
    ADD_FAILURE() << "found a file outside the start directory";
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number(), 53);
  }
  EXPECT_EQ(config.reservedLine1, "");
}

TEST(TrimLastChar, DropsWhateverTheLastCharacterIs) {
  struct Case {
    std::string before;
    std::string after;
  };
  for (const Case& c :
       {Case{"/var/fax/in/", "/var/fax/in"}, Case{"/var/fax/in", "/var/fax/i"}, Case{"/", ""}}) {
    std::string setting = c.before;
    trimLastChar(setting);
    EXPECT_EQ(setting, c.after) << c.before;
  }
  std::string empty;
  try {
    trimLastChar(empty);
    ADD_FAILURE() << "trimmed an empty setting";
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number(), 5);
  }
}

}  // namespace
}  // namespace meridox
