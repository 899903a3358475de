#include "check/fax_server_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "faxserver/fax_server.h"
#include "testing/fake_fax_host.h"

namespace meridox::check {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kSetting = "/etc/meridox/fax-server";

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
