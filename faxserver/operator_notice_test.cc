/*
 * Checks the mail text byte for byte and then the sending of it, against a fake host that starts
 * no real program. Each sending case fixes whether sendmail is installed and how its run ends, and
 * the fake records what it was asked to start. The one log line and the recorded start are then
 * compared with what the case expects.
 */
#include "faxserver/operator_notice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_fax_host.h"

namespace meridox {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(NoticeMailTest, HeadersAndBodyOfSevenBitTextThatNoTextCanAddALineTo) {
  // The empty middle line has to survive as a blank line in the body. Only the first blank line of
  // the mail divides headers from body.
  EXPECT_EQ(noticeMail("FaxMaster", "fax from \"5551234\": not handed over", {"one", "", "two"}),
            "To: FaxMaster\n"
            "Subject: fax from \"5551234\": not handed over\n"
            "Auto-Submitted: auto-generated\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=us-ascii\n"
            "Content-Transfer-Encoding: 7bit\n"
            "\n"
            "one\n"
            "\n"
            "two\n");
  // A station ID is what the remote machine sent.
  const std::string hostile =
      noticeMail("postmaster", "from \"x\r\nBcc: all\"\xC3\xA9\\", {"a\nb"});
  // CR and LF each become four visible characters, so Bcc stays inside the subject. The two bytes
  // above ASCII are escaped one by one, and a backslash is doubled, so that one in the text cannot
  // be taken for an escape.
  EXPECT_THAT(hostile, HasSubstr("Subject: from \"x\\x0D\\x0ABcc: all\"\\xC3\\xA9\\\\\n"));
  EXPECT_THAT(hostile, HasSubstr("\n\na\\x0Ab\n"));
  EXPECT_EQ(hostile.find("\nBcc"), std::string::npos);
  // No mail line past what a mail line may hold.
  const std::string mail = noticeMail("FaxMaster", "s", {std::string(2000, 'x')});
  // The first empty line ends the headers, so the body starts two bytes after the place found.
  const std::string body = mail.substr(mail.find("\n\n") + 2);
  // 2000 bytes are cut at 900: two full lines and a rest of 200, with nothing lost between them.
  EXPECT_EQ(body, std::string(900, 'x') + "\n" + std::string(900, 'x') + "\n" +
                      std::string(200, 'x') + "\n");
}

TEST(TellOperatorTest, MailsTheServersPersonOnceOrSaysWhyNot) {
  struct Case {
    const char* what;
    FaxServer server;
    bool sendmail;
    // How the fake sendmail run ends; left at its defaults where no program may start.
    ProgramEnd end;
    const char* logged;
  };
  // Failures differ in what the log must quote: the last line of the output after a bad exit
  // status, the reason when the start failed, the limit after a timeout, else the signal.
  const Case cases[] = {
      {"HylaFAX",
       FaxServer::kHylafax,
       true,
       {true, 0, 0, "", false},
       "log meridox-receive: fax 1: mailed FaxMaster through /usr/sbin/sendmail"},
      {"mgetty-fax",
       FaxServer::kMgetty,
       true,
       {true, 0, 0, "", false},
       "log meridox-receive: fax 1: mailed postmaster through /usr/sbin/sendmail"},
      {"no mail system",
       FaxServer::kHylafax,
       false,
       {},
       "error meridox-receive: fax 1: no mail to FaxMaster: there is no /usr/sbin/sendmail (no "
       "mail system is installed), so the system log alone tells of it"},
      {"refused",
       FaxServer::kMgetty,
       true,
       {true, 75, 0, "sendmail: cannot reach the mail server\nfor now\n", false},
       "error meridox-receive: fax 1: the mail to postmaster was not sent: /usr/sbin/sendmail "
       "ended with exit status 75: \"for now\", so the system log alone tells of it"},
      {"not started",
       FaxServer::kHylafax,
       true,
       {false, -1, 0, "permission denied", false},
       "the mail to FaxMaster was not sent: /usr/sbin/sendmail cannot be started: permission "
       "denied"},
      {"stuck",
       FaxServer::kHylafax,
       true,
       {true, -1, 15, "", true},
       "the mail to FaxMaster was not sent: /usr/sbin/sendmail did not end within 60 s"},
      {"killed",
       FaxServer::kHylafax,
       true,
       {true, -1, 9, "", false},
       "/usr/sbin/sendmail was ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FakePlatform files;
    fake::FakeFaxHost host(files);
    if (c.sendmail) host.installed.insert(kSendmailPath);
    std::vector<ProgramStart> started;
    host.programs = [&](const ProgramStart& start) {
      started.push_back(start);
      return c.end;
    };
    tellOperator(host, "meridox-receive", "fax 1", c.server, "the subject", {"a line"});
    // Exactly one entry is allowed, so a failure may not also be logged as a success.
    EXPECT_THAT(host.logged, ElementsAre(HasSubstr(c.logged)));
    if (!c.sendmail) {
      EXPECT_THAT(started, IsEmpty());
      continue;
    }
    // Stops this test here on a wrong count, since the checks below read the first element.
    ASSERT_EQ(started.size(), 1u);
    const std::string address(noticeAddress(c.server));
    EXPECT_THAT(started[0].argv, ElementsAre("/usr/sbin/sendmail", "-oi", address));
    EXPECT_TRUE(started[0].detached);
    EXPECT_EQ(started[0].timeLimit, kMailLimit);
    EXPECT_EQ(started[0].input, noticeMail(address, "the subject", {"a line"}));
  }
}

}  // namespace
}  // namespace meridox
