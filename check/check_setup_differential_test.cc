// The checker's dry run beside the real program: for each hostile setup the
// exit status and every file's change must be what the check foretold.

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "check/check_setup.h"
#include "check/dry_run_platform.h"
#include "platform/host_files.h"
#include "testing/child_run.h"
#include "testing/setup_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define MERIDOX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERIDOX_ADDRESS_SANITIZER 1
#endif
#endif

namespace meridox::check {
namespace {

#ifdef MERIDOX_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace fs = std::filesystem;

// Each file under `root` with its bytes; links and other kinds by kind.
std::map<std::string, std::string> contents(const std::string& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().string();
    if (entry.is_symlink()) {
      found[name] = "<link>";
    } else if (entry.is_regular_file()) {
      std::ifstream in(name, std::ios::binary);
      found[name] = std::string(std::istreambuf_iterator<char>(in), {});
    } else if (!entry.is_directory()) {
      found[name] = "<other>";
    }
  }
  return found;
}

// The run's record carries the wall clock's time; the dry run's its own.
std::string described(const std::map<std::string, std::string>& files, const std::string& root) {
  static const std::regex kStamp("[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}-[0-9]{2}-[0-9]{4}");
  std::string text;
  for (const auto& [name, bytes] : files) {
    text += name.substr(root.size()) + ": " + std::regex_replace(bytes, kStamp, "<stamp>") + "\n";
  }
  return text;
}

struct Hostile {
  const char* name;
  std::function<void(SetupTest&)> settings = [](SetupTest&) {};  ///< before the installation
  std::function<void(SetupTest&)> tree = [](SetupTest&) {};      ///< after it
  std::string senderId = "555 010 0198";                         ///< not listed
  std::vector<std::string> keptByRoot = {};                      ///< relative names
  std::optional<std::string> comspec = std::nullopt;  ///< "" unsets it; else the stand-in's
  friend void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }
};

class DifferentialTest : public SetupTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(DifferentialTest, TheCheckForetellsWhatTheRunDoes) {
  const Hostile& c = GetParam();
  if (c.settings) c.settings(*this);
  install();
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", c.senderId));
  tree.write("in/RCV0042.FAX", "fax image");
  if (c.tree) c.tree(*this);
  std::vector<std::string> kept;
  for (const std::string& name : c.keptByRoot) kept.push_back(tree.path(name));
  test::handOverToUnprivileged(tree.root(), kept);

  std::string comspec = c.comspec.value_or(this->comspec());
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  if (!comspec.empty()) env.push_back("COMSPEC=" + comspec);
  const auto before = contents(tree.root());

  std::string foretold = test::inUnprivilegedChild([&] {
    if (comspec.empty()) {
      ::unsetenv("COMSPEC");
    } else {
      ::setenv("COMSPEC", comspec.c_str(), 1);
    }
    ::setenv("PATH", "/usr/bin:/bin", 1);
    std::unique_ptr<FileSystem> files = makeHostFileSystem();
    DryRunPlatform dry(*files, hostProbe(), tree.path("start"), {1996, 6, 15, 14, 3, 27, 10});
    DryRunEnd end = dry.run();
    if (!end.exitStatus) return std::string("not foretold");
    auto after = before;
    for (const auto& [name, effect] : dry.effects()) {
      if (effect.deleted) {
        after.erase(name);
        continue;
      }
      std::string bytes = effect.created ? "" : after[name];
      std::size_t from = static_cast<std::size_t>(effect.writtenFrom);
      if (bytes.size() < from + effect.bytes.size()) bytes.resize(from + effect.bytes.size());
      bytes.replace(from, effect.bytes.size(), effect.bytes);
      after[name] = bytes;
    }
    return "exit " + std::to_string(*end.exitStatus) + "\n" + described(after, tree.root());
  });

  test::ProgramRun run =
      test::runProgram({test::reachableProgram(MERIDOX_BINARY)}, tree.path("start"), env);
  std::string done = "exit " + std::to_string(run.exitStatus) + "\n" +
                     described(contents(tree.root()), tree.root());
  EXPECT_EQ(foretold, done) << "the run's output:\n" << run.output;
}

void mode(SetupTest& t, const std::string& name, fs::perms perms) {
  fs::permissions(t.tree.path(name), perms);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, DifferentialTest,
    ::testing::Values(
        Hostile{"Forwarded"}, Hostile{"Held", {}, {}, "555 010 0199"},
        Hostile{"ExistingLogEndingInCtrlZ",
                {},
                [](SetupTest& t) { t.tree.write("home/MERIDOX.LOG", "old record\r\n\x1a"); }},
        Hostile{"HoldListNobodyMayRead",
                {},
                [](SetupTest& t) { mode(t, "home/HOLD.LST", fs::perms::none); }},
        Hostile{"InboundDirectoryOthersMayNotList",
                {},
                [](SetupTest& t) {
                  mode(t, "in",
                       fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec |
                           fs::perms::others_write | fs::perms::others_exec);
                },
                "555 010 0198",
                {"in"}},
        Hostile{"RelativeStatusFileDeletedFromTheInboundDirectory",
                [](SetupTest& t) { t.statusFilePath = "../bgfax/STATUS.TXT"; }},
        Hostile{"ReadOnlyStatusFileOnTheHoldRoad",
                {},
                [](SetupTest& t) { mode(t, "bgfax/STATUS.TXT", fs::perms::owner_read); },
                "555 010 0199"},
        Hostile{"HomeDirectoryMissing", [](SetupTest& t) { t.homeDir = t.tree.path("nohome/"); }},
        Hostile{"LogDirectoryMissing",
                [](SetupTest& t) { t.logFilePath = t.tree.path("nolog/MERIDOX.LOG"); }},
        Hostile{
            "LogIsADirectory", {}, [](SetupTest& t) { t.tree.makeDirectory("home/MERIDOX.LOG"); }},
        Hostile{"ReadOnlyJobLeftOver",
                {},
                [](SetupTest& t) {
                  t.tree.write("in/SEND.BAT", "echo old\r\n");
                  mode(t, "in/SEND.BAT", fs::perms::owner_read);
                }},
        Hostile{"JobNameIsALink",
                {},
                [](SetupTest& t) {
                  fs::create_symlink(t.tree.path("home/elsewhere"), t.tree.path("in/SEND.BAT"));
                }},
        Hostile{"NoConfigurationFile", [](SetupTest& t) { t.writeConfig = false; }},
        Hostile{"OneSettingOnly", [](SetupTest& t) { t.config = "MERIDOX SETTINGS\r\n"; }},
        Hostile{"HoldListWithoutEndMarker", [](SetupTest& t) { t.holdList = "5551234\r\n"; }},
        Hostile{"HoldListMissing", [](SetupTest& t) { t.holdList.reset(); }},
        Hostile{"ByteOrderMarkHidesTheFirstEntry",
                [](SetupTest& t) {
                  t.holdList =
                      "\xEF\xBB\xBF"
                      "555 010 0199\r\nEOF\r\n";
                },
                {},
                "555 010 0199"},
        Hostile{"StatusFileIsADirectory",
                {},
                [](SetupTest& t) {
                  fs::remove(t.tree.path("bgfax/STATUS.TXT"));
                  t.tree.makeDirectory("bgfax/STATUS.TXT");
                }},
        Hostile{"FileNameTheJobRefuses",
                {},
                [](SetupTest& t) {
                  t.tree.write("bgfax/STATUS.TXT", SetupTest::statusFile("RCV&42.FAX", "5"));
                }},
        Hostile{"ComspecCannotBeRun", {}, {}, "555 010 0198", {}, "/nonexistent/COMMAND"},
        Hostile{"NoComspecAndNoBgfax", {}, {}, "555 010 0198", {}, ""},
        Hostile{"EmptyInboundDirectory", [](SetupTest& t) { t.inboundDir = ""; }},
        Hostile{"StatusFileNamedWithALeadingDot",
                [](SetupTest& t) { t.statusFilePath = t.tree.path("bgfax/.STATUS"); },
                [](SetupTest& t) {
                  fs::rename(t.tree.path("bgfax/STATUS.TXT"), t.tree.path("bgfax/.STATUS"));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A hold list far larger than the memory the check may use: the check reads
// it as a run does, an item at a time, and never holds the whole file.
TEST_F(SetupTest, AHugeHoldListIsReadWithoutHoldingIt) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
  holdList = "";
  install();
  constexpr std::uintmax_t kListBytes = std::uintmax_t{1} << 30;
  fs::resize_file(tree.path("home/HOLD.LST"), kListBytes);  // sparse: NULs, which the reader drops
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  test::handOverToUnprivileged(tree.root());
  std::string told = test::inUnprivilegedChild(
      [&] {
        CheckOptions options;
        options.startDir = tree.path("start");
        options.now = {1996, 6, 15, 14, 3, 27, 10};
        Report report = checkSetup(options);
        return textOf(report, Topic::kRunEnd) + textOf(report, Topic::kNoEndMarker) +
               textOf(report, Topic::kEntryTooLong);
      },
      std::size_t{512} << 20);
  // The list's own review reads it as far as the run, to its end.
  EXPECT_THAT(told, ::testing::HasSubstr("a run ends in error 62 (Input past end of file) while "
                                         "screening the station ID"));
  EXPECT_THAT(told, ::testing::HasSubstr("the list ends without \"EOF\""));
  EXPECT_THAT(told, ::testing::Not(::testing::HasSubstr("too long to be held")));
  test::ProgramRun run =
      test::runProgram({test::reachableProgram(MERIDOX_BINARY)}, tree.path("start"),
                       {"PATH=/usr/bin:/bin", "COMSPEC=" + comspec()});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
}

}  // namespace
}  // namespace meridox::check
