#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "faxserver/fax_server.h"
#include "platform/fax_host.h"

namespace meridox {

/// Whom a fax server tells its own news by mail: HylaFAX's scripts mail
/// its FaxMaster (an account Debian's package makes), mgetty-fax's new_fax
/// mails postmaster. Local addresses, which /etc/aliases may send on.
std::string_view noticeAddress(FaxServer server);

/// The mail system's program, as every Debian mail transport provides it.
inline constexpr const char* kSendmailPath = "/usr/sbin/sendmail";
/// How long it may take to accept a mail before it is stopped.
inline constexpr std::chrono::seconds kMailLimit{60};

/// The mail to `address` with `subject` and the body `lines`, as sendmail
/// reads it: headers, a blank line, the body, each line ending in LF. A
/// byte that is no printable ASCII is written \xHH, so that no text (a
/// station ID) can add a header or leave 7-bit text; a line longer than a
/// mail line may be goes on in the next.
std::string noticeMail(std::string_view address, std::string_view subject,
                       const std::vector<std::string>& lines);

/// Tells the person `server` tells its news of a fax that did not get
/// through, once: the mail goes through sendmail with the address as its
/// one recipient (no shell, nothing of the text on its command line). The
/// system log says, as `ident` and after `about`, that it went, or why not
/// (no sendmail, or it failed).
void tellOperator(FaxHost& host, std::string_view ident, std::string_view about, FaxServer server,
                  std::string_view subject, const std::vector<std::string>& lines);

}  // namespace meridox
