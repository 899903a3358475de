/*
 * Checks how the setting's text is turned into a server or a reason, first with literal texts,
 * then through a fake host, then with the file that is shipped. The last test ties each server to
 * its name and its program.
 */
#include "faxserver/fax_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/fake_fax_host.h"

namespace meridox {
namespace {

TEST(ServerSettingTest, NamesTheServerOfItsFirstWord) {
  struct Case {
    const char* text;
    std::optional<FaxServer> server;
    const char* problem;  // a part of it
  };
  const Case cases[] = {
      {"hylafax\n", FaxServer::kHylafax, ""},
      {"mgetty", FaxServer::kMgetty, ""},
      {"# which server\n\n  mgetty  # the modem's\r\n", FaxServer::kMgetty, ""},
      {"\thylafax\t\nmgetty\n", FaxServer::kHylafax, ""},
      {"HylaFAX\n", std::nullopt, "names \"HylaFAX\""},
      {"hylafax mgetty\n", std::nullopt, "names \"hylafax mgetty\""},
      {"sendfax\n", std::nullopt, "not hylafax or mgetty"},
      {"# hylafax\n", std::nullopt, "names no server"},
      {"", std::nullopt, "names no server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServerSetting setting = parseServerSetting(c.text);
    EXPECT_EQ(setting.server, c.server);
    // An empty `problem` in a row is found in any text, so for rows with a server the check after
    // this one does the work: the reason must be empty exactly when a server is set.
    EXPECT_NE(setting.problem.find(c.problem), std::string::npos) << setting.problem;
    EXPECT_EQ(setting.problem.empty(), c.server.has_value());
  }
}

TEST(ServerSettingTest, AMissingFileNamesNoServerAndSaysWhy) {
  fake::FakePlatform files;
  fake::FakeFaxHost host(files);
  ServerSetting setting = readServerSetting(host, "/etc/meridox/fax-server");
  EXPECT_FALSE(setting.server);
  EXPECT_EQ(setting.problem, "it cannot be read (no such file or directory)");
  // Added only after the first read, so the same host and path give first the failure and then the
  // server.
  files.files().addFile("/etc/meridox/fax-server", "mgetty\n");
  EXPECT_EQ(readServerSetting(host, "/etc/meridox/fax-server").server, FaxServer::kMgetty);
}

// The setting as the package and the install ship it, and as its comment
// tells the operator to change it.
TEST(ServerSettingTest, TheShippedSettingNamesNoneUntilALineIsTakenOutOfItsComment) {
  std::ifstream in(MERIDOX_SHIPPED_SETTING, std::ios::binary);
  const std::string shipped(std::istreambuf_iterator<char>(in), {});
  // A file that could not be opened would read as empty, and empty text gives the very reason
  // expected below, so the test would pass without having seen the setting.
  ASSERT_FALSE(shipped.empty());
  const ServerSetting none = parseServerSetting(shipped);
  EXPECT_FALSE(none.server);
  EXPECT_EQ(none.problem, "it names no server (write hylafax or mgetty on a line of its own)");
  for (FaxServer server : {FaxServer::kHylafax, FaxServer::kMgetty}) {
    std::string named = shipped;
    // Needs the line in the form "#hylafax " with a blank after the name. Erasing the one byte
    // after the newline uncovers the name, and what follows on that line must sit behind a '#' of
    // its own for the name to be accepted.
    const std::size_t line = named.find("\n#" + std::string(serverName(server)) + " ");
    ASSERT_NE(line, std::string::npos) << serverName(server);
    named.erase(line + 1, 1);
    EXPECT_EQ(parseServerSetting(named).server, server) << named;
  }
}

TEST(FaxServerTest, EachServerHasItsNameAndItsQueueingProgram) {
  // A round trip through both functions, so a name changed in one place only would show.
  EXPECT_EQ(serverNamed(serverName(FaxServer::kHylafax)), FaxServer::kHylafax);
  EXPECT_EQ(serverNamed(serverName(FaxServer::kMgetty)), FaxServer::kMgetty);
  EXPECT_EQ(sendProgram(FaxServer::kHylafax), "sendfax");
  EXPECT_EQ(sendProgram(FaxServer::kMgetty), "faxspool");
  EXPECT_FALSE(serverNamed(""));
}

}  // namespace
}  // namespace meridox
