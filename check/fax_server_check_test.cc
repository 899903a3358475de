#include "check/fax_server_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "faxserver/fax_server.h"
#include "testing/fake_fax_host.h"

namespace meridox::check {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kSetting = "/etc/meridox/fax-server";

// A program file read in pieces of at most `chunk` bytes; counts what was read.
struct ProgramFile {
  std::string bytes;
  std::size_t chunk = kProgramPiece;
  std::uint64_t read = 0;

  PieceAt pieces() {
    return [this](std::uint64_t offset) {
      if (offset >= bytes.size()) return std::string();
      const std::size_t n = std::min<std::uint64_t>(chunk, bytes.size() - offset);
      read += n;
      return bytes.substr(offset, n);
    };
  }
};

TEST(FaxServerCheckTest, FindsTheMarkWhereverThePiecesCutIt) {
  const std::string mark = kSendCommandMark;
  const std::string big(3 << 20, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t chunk;
    bool holds;
  };
  const Case cases[] = {
      {"the mark alone", mark, kProgramPiece, true},
      {"cut by every piece", "ab" + mark + "cd", 5, true},
      {"its first byte at a piece's end", "abcdef" + mark, 7, true},
      {"one byte a piece", "x" + mark + "x", 1, true},
      {"across two whole pieces", std::string(kProgramPiece - 5, 'x') + mark, kProgramPiece, true},
      {"at the end of megabytes", big + mark, kProgramPiece, true},
      {"only its start at the end", big + mark.substr(0, mark.size() - 1), kProgramPiece, false},
      {"broken by a byte", mark.substr(0, 10) + "?" + mark.substr(10), 4, false},
      {"an empty file", "", kProgramPiece, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFile file{c.bytes, c.chunk};
    EXPECT_EQ(holdsSendCommandMark(file.pieces()), c.holds);
    // No mark: not until the end.
    if (!c.holds) {
      EXPECT_EQ(file.read, c.bytes.size());
    }
  }
}

// The program file is megabytes: the look stops at the mark.
TEST(FaxServerCheckTest, ReadsNoFurtherThanTheMark) {
  ProgramFile file{
      "\x7f"
      "ELF" +
      std::string(kSendCommandMark) + std::string(3 << 20, 'x')};
  EXPECT_TRUE(holdsSendCommandMark(file.pieces()));
  EXPECT_EQ(file.read, kProgramPiece);
}

TEST(FaxServerCheckTest, WarnsOnlyWhenTheJobsBgfaxIsOursAndItsServerCannotQueue) {
  struct Case {
    const char* what;
    bool comspec;
    bool bgfaxOnPath;
    std::string bgfaxBytes;
    const char* setting;  // nullptr: no setting file
    std::set<std::string> installed;
    const char* warning;  // nullptr: none
  };
  const std::string ours =
      "\x7f"
      "ELF..." +
      std::string(kSendCommandMark) + "...";
  const Case cases[] = {
      {"queueing program there", false, true, ours, "hylafax\n", {"sendfax"}, nullptr},
      {"mgetty's there", false, true, ours, "mgetty\n", {"faxspool"}, nullptr},
      {"no sendfax",
       false,
       true,
       ours,
       "hylafax\n",
       {"faxspool"},
       "names, hylafax, and no sendfax is found on PATH"},
      {"mgetty's sendfax is no faxspool",
       false,
       true,
       ours,
       "mgetty\n",
       {"sendfax"},
       "names, mgetty, and no faxspool is found on PATH"},
      {"no setting",
       false,
       true,
       ours,
       nullptr,
       {"sendfax"},
       "names, but it cannot be read (no such file or directory): every forwarded fax"},
      {"a setting that names none",
       false,
       true,
       ours,
       "# later\n",
       {"sendfax"},
       "names, but it names no server"},
      {"another BGFAX", false, true, "#!/bin/sh\necho sent\n", nullptr, {}, nullptr},
      {"no BGFAX", false, false, ours, nullptr, {}, nullptr},
      {"COMSPEC runs the job", true, true, ours, nullptr, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FakePlatform files;
    fake::FakeFaxHost host(files);
    if (c.comspec) host.environment.insert("COMSPEC");
    host.installed = c.installed;
    if (c.bgfaxOnPath) host.installed.insert("BGFAX");
    files.files().addFile("/usr/bin/BGFAX", c.bgfaxBytes);
    if (c.setting) files.files().addFile(kSetting, c.setting);
    std::vector<std::string> warnings = faxServerWarnings(host, kSetting);
    if (c.warning == nullptr) {
      EXPECT_THAT(warnings, IsEmpty());
      continue;
    }
    EXPECT_THAT(warnings, ElementsAre(HasSubstr(c.warning)));
    EXPECT_THAT(warnings.front(),
                HasSubstr("the job's BGFAX, /usr/bin/BGFAX, hands each fax to the server that "
                          "/etc/meridox/fax-server"));
    for (const std::string& call : host.calls) EXPECT_NE(call.rfind("run", 0), 0u) << call;
  }
}

// The host's file is read a piece at a time: a mark across two pieces counts.
TEST(FaxServerCheckTest, FindsTheMarkAcrossTwoReadsOfTheProgram) {
  fake::FakePlatform files;
  fake::FakeFaxHost host(files);
  host.installed = {"BGFAX"};
  files.files().addFile("/usr/bin/BGFAX", std::string(kProgramPiece - 5, 'x') +
                                              std::string(kSendCommandMark) + "...");
  files.files().addFile(kSetting, "hylafax\n");
  EXPECT_THAT(faxServerWarnings(host, kSetting), ElementsAre(HasSubstr("no sendfax is found")));
}

// The job looks for BGFAX from the inbound directory, where it starts: the
// check is told where that is, and looks at that file, not at one PATH finds.
TEST(FaxServerCheckTest, LooksAtTheBgfaxTheJobFinds) {
  fake::FakePlatform files;
  fake::FakeFaxHost host(files);
  const std::string ours =
      "\x7f"
      "ELF..." +
      std::string(kSendCommandMark) + "...";
  files.files().addFile("/fax/in/BGFAX", ours);
  files.files().addFile(kSetting, "hylafax\n");
  EXPECT_THAT(faxServerWarnings(host, kSetting, "/fax/in/BGFAX"),
              ElementsAre(HasSubstr("the job's BGFAX, /fax/in/BGFAX, hands each fax to the "
                                    "server that /etc/meridox/fax-server names, hylafax, and no "
                                    "sendfax is found on PATH")));
  EXPECT_THAT(faxServerWarnings(host, kSetting, ""), IsEmpty());
  // What PATH finds from here is not what the job runs when it finds none.
  files.files().addFile("/usr/bin/BGFAX", ours);
  host.installed = {"BGFAX"};
  EXPECT_THAT(faxServerWarnings(host, kSetting), ElementsAre(HasSubstr("/usr/bin/BGFAX")));
  EXPECT_THAT(faxServerWarnings(host, kSetting, ""), IsEmpty());
}

}  // namespace
}  // namespace meridox::check
