/*
 * Mails the operator about a fax and notes in the system log whether that worked. tellOperator
 * picks the address by server, has noticeMail build the message, runs the mail program with it as
 * input and turns the way the program ended into one log line. Text from outside passes through
 * mailText first, so the mail is plain ASCII with lines of limited length.
 */
#include "faxserver/operator_notice.h"

namespace meridox {

namespace {

// A mail line may have 998 bytes; a \xHH takes four.
constexpr std::size_t kMostLine = 900;

// A newline becomes \x0A, so a subject cannot begin a header line of its own. The backslash is
// doubled, which keeps a literal "\x0A" in the text distinct from an escaped byte.
std::string mailText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  // Unsigned, or a byte from 0x80 up could be negative and its shift would index outside kHex.
  for (unsigned char byte : text) {
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += static_cast<char>(byte);
    } else if (byte == '\\') {
      shown += "\\\\";
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    }
  }
  return shown;
}

// Trailing blanks and line ends go first, so "a\nb\n\n" gives "b". With nothing but blanks npos +
// 1 is 0, all is erased and the result is empty.
std::string lastLine(const std::string& output) {
  std::string text = output;
  text.erase(text.find_last_not_of(" \r\n\t") + 1);
  return text.substr(text.rfind('\n') + 1);
}

}  // namespace

std::string_view noticeAddress(FaxServer server) {
  return server == FaxServer::kHylafax ? "FaxMaster" : "postmaster";
}

std::string noticeMail(std::string_view address, std::string_view subject,
                       const std::vector<std::string>& lines) {
  std::string mail = "To: " + mailText(address) + "\n";
  // Cut after the escaping, since that is what lengthens the text: up to four bytes for one.
  mail += "Subject: " + mailText(subject).substr(0, kMostLine) + "\n";
  // No vacation reply or other robot answers a robot (RFC 3834).
  mail += "Auto-Submitted: auto-generated\n";
  mail += "MIME-Version: 1.0\n";
  mail += "Content-Type: text/plain; charset=us-ascii\n";
  mail += "Content-Transfer-Encoding: 7bit\n\n";
  for (const std::string& line : lines) {
    const std::string shown = mailText(line);
    // The test for 0 lets an empty line through once, as a blank line in the mail. A line of 2000
    // bytes comes out as 900, 900 and 200.
    for (std::size_t at = 0; at == 0 || at < shown.size(); at += kMostLine) {
      mail += shown.substr(at, kMostLine) + "\n";
    }
  }
  return mail;
}

void tellOperator(FaxHost& host, std::string_view ident, std::string_view about, FaxServer server,
                  std::string_view subject, const std::vector<std::string>& lines) {
  const std::string address(noticeAddress(server));
  const std::string said = std::string(about) + ": ";
  if (host.findProgram(kSendmailPath).empty()) {
    host.log(ident,
             said + "no mail to " + address + ": there is no " + kSendmailPath +
                 " (no mail system is installed), so the system log alone tells of it",
             true);
    return;
  }
  // With -oi a line holding a lone dot does not end the mail; mailText leaves dots as they are.
  ProgramStart start;
  // The address is ours, not the text's, and cannot be taken for an option.
  start.argv = {kSendmailPath, "-oi", address};
  start.detached = true;
  start.input = noticeMail(address, subject, lines);
  start.timeLimit = kMailLimit;
  const ProgramEnd end = host.runProgram(start);
  // Stays empty only if the program started, kept to its time, met no signal and returned 0. The
  // time limit is tested before the signal, so an end that has both is logged as a timeout.
  std::string failure;
  if (!end.started) {
    failure = "cannot be started: " + end.output;
  } else if (end.timedOut) {
    failure = "did not end within " + std::to_string(kMailLimit.count()) + " s";
  } else if (end.signal != 0) {
    failure = "was ended by signal " + std::to_string(end.signal);
  } else if (end.exitStatus != 0) {
    // Hides the outer `said` within this block; here it is the last line that the mail program
    // printed, added to the reason when there is one.
    const std::string said = lastLine(end.output);
    failure = "ended with exit status " + std::to_string(end.exitStatus) +
              (said.empty() ? "" : ": \"" + said + "\"");
  }
  if (failure.empty()) {
    host.log(ident, said + "mailed " + address + " through " + kSendmailPath, false);
  } else {
    host.log(ident,
             said + "the mail to " + address + " was not sent: " + kSendmailPath + " " + failure +
                 ", so the system log alone tells of it",
             true);
  }
}

}  // namespace meridox
