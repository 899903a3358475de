/*
 * Warns, without sending a fax, when the server that a job's BGFAX hands faxes to is not set, not
 * installed or not ready. Control passes through faxServerWarnings, which looks in the program
 * file for the project's mark, reads the setting, looks for the queueing program on PATH and then
 * asks serverWarnings, which takes a HylaFAX or an mgetty branch. What the checks learn of the
 * machine comes through the FaxHost they are given. An empty list means only that there is nothing
 * to warn of, which is also the result when BGFAX is not found, cannot be read or is another
 * program.
 */
#include "check/fax_server_check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "faxserver/fax_server.h"

namespace meridox::check {

namespace {

// A part of a sentence: callers put the cause before it, and some go on with words such as " until
// it does", so it has no capital and no full stop.
constexpr const char* kSetAside =
    "every forwarded fax is set aside in the inbound directory's FAILED/UNSENT/";

// What sendfax finds as its server, and where it found each part.
struct ServerAddress {
  std::string hostName = "localhost";
  std::string port = "4559";
  std::string hostFrom = "HylaFAX's defaults";
  std::string portFrom = "HylaFAX's defaults";
  // Host and port are settled apart, so a host from FAXSERVER can go with a port from
  // sendfax.conf; then both sources are named.
  std::string from() const {
    return hostFrom == portFrom ? hostFrom : hostFrom + " and " + portFrom;
  }
};

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

bool sameWord(std::string_view a, std::string_view b) {
  // 'H' (0x48) and 'h' (0x68) differ in the bit 0x20 alone, so setting it on both sides ignores
  // case. It also pairs some signs, such as '@' and '`', so one side should be a word of letters,
  // as the tags here are.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// The last value of `tag` in a client configuration of "Tag: value" lines,
// '#' to the end of a line a comment, a value in double quotes as it is.
std::optional<std::string> configValue(std::string_view text, std::string_view tag) {
  std::optional<std::string> value;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t colon = line.find(':');
    // A commented-out "# Host: a" yields the word "# Host", which matches no tag, so such lines
    // need no test of their own.
    if (colon == std::string_view::npos || !sameWord(trimmed(line.substr(0, colon)), tag)) continue;
    std::string rest = trimmed(line.substr(colon + 1));
    if (!rest.empty() && rest[0] == '"') {
      // Inside quotes '#' and blanks belong to the value. Without a closing quote the count is
      // larger than any line, and everything after the opening quote is taken.
      rest = rest.substr(1, rest.find('"', 1) - 1);
    } else {
      // "fax1 # old" is cut at '#' and trimmed to "fax1"; the next step keeps only the first word
      // of what is left.
      rest = trimmed(rest.substr(0, rest.find_first_of("#")));
      rest = rest.substr(0, rest.find_first_of(" \t"));
    }
    value = rest;
  }
  return value;
}

// As HylaFAX's client finds its server: the Host and Port of its
// configuration files, the later ones first, over the defaults; where none
// names a host, FAXSERVER, [modem@]host[:port], over them all. A Host is a
// host name alone.
ServerAddress hylafaxServer(FaxHost& host) {
  ServerAddress address;
  bool hostSet = false;
  // Each file overwrites what the ones before it set, so the last in this list wins, for the host
  // and the port separately.
  for (const char* file :
       {"/etc/hylafax/hfaxd.conf", "/etc/hylafax/hyla.conf", "/etc/hylafax/sendfax.conf"}) {
    std::string text;
    try {
      text = host.readFile(file);
    } catch (const std::system_error&) {
      continue;
    }
    // An empty value counts as not set: it neither replaces an earlier host nor shuts out
    // FAXSERVER.
    if (const std::optional<std::string> name = configValue(text, "Host"); name && !name->empty()) {
      address.hostName = *name;
      address.hostFrom = file;
      hostSet = true;
    }
    if (const std::optional<std::string> port = configValue(text, "Port"); port && !port->empty()) {
      address.port = *port;
      address.portFrom = file;
    }
  }
  const std::optional<std::string> given = host.environmentValue("FAXSERVER");
  // A host from a configuration file shuts out FAXSERVER altogether, its port included.
  if (hostSet || !given || given->empty()) return address;
  // Without an '@', npos + 1 wraps to 0 and the whole value is kept. "ttyS0@fax:4560" leaves
  // "fax:4560", which the steps below split into the host "fax" and the port "4560".
  std::string server = given->substr(given->find('@') + 1);
  const std::size_t colon = server.rfind(':');
  // More than one colon: an IPv6 address, without a port.
  if (colon != std::string::npos && server.find(':') == colon) {
    address.port = server.substr(colon + 1);
    address.portFrom = "FAXSERVER";
    server.erase(colon);
  }
  // ":4560" names a port alone, so the host found before stays.
  if (!server.empty()) {
    address.hostName = server;
    address.hostFrom = "FAXSERVER";
  }
  return address;
}

std::vector<std::string> hylafaxWarnings(FaxHost& host) {
  const ServerAddress address = hylafaxServer(host);
  const ServiceAnswer answer =
      host.askService(address.hostName, address.port, "QUIT\r\n", kGreetingWait);
  // rfind with position 0 tests only the start of the greeting, so a 220 further on does not
  // count.
  if (answer.reached && answer.greeting.rfind("220", 0) == 0 && answer.problem.empty()) return {};
  const std::string where = address.hostName + ":" + address.port +
                            " (where sendfax hands it each job, by " + address.from() + ")";
  if (!answer.reached) {
    return {"hfaxd does not answer at " + where + ": " + answer.problem + "; " + kSetAside +
            " until it does (systemctl start hylafax, or /etc/init.d/hylafax start)"};
  }
  return {"hfaxd at " + where + " does not greet with 220, ready: " +
          (answer.greeting.empty() ? answer.problem : "\"" + answer.greeting + "\"") +
          "; it takes no jobs now, and " + kSetAside + " until it does"};
}

// The helper faxspool hands its jobs to: where the script names it.
std::string faxqHelperOf(FaxHost& host) {
  std::string helper = "/usr/lib/mgetty-fax/faxq-helper";
  const std::string faxspool = host.findProgram("faxspool");
  if (faxspool.empty()) return helper;
  try {
    const std::string script = host.readFile(faxspool);
    for (std::size_t at = script.find("FAXQ_HELPER="); at != std::string::npos;
         at = script.find("FAXQ_HELPER=", at + 1)) {
      // Only an assignment at the very start of a line counts, which passes over indented and
      // commented-out ones.
      if (at > 0 && script[at - 1] != '\n') continue;
      // 12 is the length of "FAXQ_HELPER=". On a last line without a newline the count comes out
      // huge, and substr stops at the end of the script.
      std::string value = script.substr(at + 12, script.find('\n', at) - at - 12);
      value = trimmed(value);
      // A value that is not a plain absolute path, such as one in quotes or built from a variable,
      // is passed over, and the search goes on to the next assignment.
      if (!value.empty() && value[0] == '/') return value;
    }
  } catch (const std::system_error&) {
    // Then the helper is where Debian puts it.
  }
  return helper;
}

// The users listed in fax.allow or fax.deny: each line's first word.
bool listed(const std::string& text, const std::string& user) {
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(from, end - from));
    // The whole first word must match: a line "faxadmin" does not list the user "fax".
    if (line.substr(0, line.find_first_of(" \t")) == user) return true;
    from = end + 1;
  }
  return false;
}

// Whether a cron line, not a comment, calls faxrunq or faxrunqd.
bool callsFaxrunq(const std::string& text) {
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(from, end - from));
    from = end + 1;
    if (line.empty() || line[0] == '#') continue;
    for (std::size_t at = line.find("faxrunq"); at != std::string::npos;
         at = line.find("faxrunq", at + 1)) {
      // The name must stand as a command of its own: "/usr/bin/faxrunqd -v" counts, while
      // "/var/log/faxrunq.log" fails at the '.' after the name.
      const bool begins = at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t' ||
                          line[at - 1] == '/' || line[at - 1] == ';';
      std::size_t after = at + 7;
      if (after < line.size() && line[after] == 'd') ++after;
      const bool ends =
          after == line.size() || std::string(" \t;&|>").find(line[after]) != std::string::npos;
      if (begins && ends) return true;
    }
  }
  return false;
}

// faxspool hands each job to its faxq-helper, which must be set-user-id to
// write the queue.
std::optional<std::string> helperWarning(FaxHost& host) {
  const std::string helper = faxqHelperOf(host);
  const FaxHost::Facts facts = host.factsOf(helper, true);
  if (facts.kind != FaxHost::Kind::kFile) {
    return "faxspool puts each job into the queue through its faxq-helper, " + helper +
           ", which is not there: " + kSetAside;
  }
  // Mode 4755 passes, having the set-user-id bit and an execute bit; 0755 lacks the first and goes
  // on to the warning.
  if ((facts.mode & 04000) != 0 && (facts.mode & 0111) != 0) return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", facts.mode);
  return "faxspool puts each job into the queue through its faxq-helper, " + helper +
         ", which is not set-user-id (mode " + mode +
         "), so it may not write the queue: " + kSetAside + " (as root: chmod 4755 " + helper +
         ", owned by the queue's user, " + host.userName(facts.owner) + ")";
}

// Whom faxspool sees as its real user: the setup directory's owner, whom
// the hook runs meridox as, else the user who asks.
struct Sender {
  unsigned uid;
  std::string user;
  std::string who;  // the user, with why it is this one
};

Sender senderOf(FaxHost& host, const std::string& setupDir) {
  const FaxHost::Facts setup = setupDir.empty() ? FaxHost::Facts{} : host.factsOf(setupDir, true);
  const bool owned = setup.kind == FaxHost::Kind::kDirectory;
  // A setup directory that is not there or is no directory has no owner to go by, so the user
  // running the check stands in.
  const unsigned uid = owned ? setup.owner : host.userId();
  const std::string user = host.userName(uid);
  return {uid, user,
          user + (owned ? " (the owner of the setup directory, whom the hook runs meridox as)"
                        : " (who runs meridox)")};
}

// faxq-helper admits the real user by fax.allow, else fax.deny, else root
// alone.
std::optional<std::string> admissionWarning(FaxHost& host, const std::string& setupDir) {
  const auto [uid, user, who] = senderOf(host, setupDir);
  constexpr const char* kAllow = "/etc/mgetty/fax.allow";
  constexpr const char* kDeny = "/etc/mgetty/fax.deny";
  // Set by the lambda below when a file is there but cannot be read. The lambda returns no value
  // only for a missing file, because a missing fax.allow passes the decision on, while an empty
  // one admits nobody.
  std::string unreadable;
  const auto read = [&](const char* path) -> std::optional<std::string> {
    if (host.kindOf(path) == FaxHost::Kind::kMissing) return std::nullopt;
    try {
      return host.readFile(path);
    } catch (const std::system_error&) {
      unreadable = path;
      return std::string();
    }
  };
  const std::string listIt = "; add a line " + user + " to " + kAllow;
  const std::optional<std::string> allow = read(kAllow);
  // fax.deny is consulted only where fax.allow is missing.
  const std::optional<std::string> deny = allow ? std::nullopt : read(kDeny);
  // This must come before the tests of the lists: an unreadable file was returned as empty text,
  // which would otherwise pass for a list without the user.
  if (!unreadable.empty()) {
    return unreadable + " cannot be read by " + host.userName(host.userId()) +
           ", so whether faxspool takes faxes from " + who +
           " is not known: as root the check reads it";
  }
  if (allow && !listed(*allow, user)) {
    return "faxspool takes faxes only from the users " + std::string(kAllow) +
           " lists, and not from " + who + ": " + kSetAside + listIt;
  }
  if (deny && listed(*deny, user)) {
    return "faxspool takes faxes from all users but those " + std::string(kDeny) + " lists, and " +
           who + " is among them: " + kSetAside + "; take the line out of " + kDeny;
  }
  // With neither file there, user id 0 is the one let through without a warning.
  if (!allow && !deny && uid != 0) {
    return "neither " + std::string(kAllow) + " nor " + kDeny +
           " is there, so faxspool takes faxes from root alone, not from " + who + ": " +
           kSetAside + listIt;
  }
  return std::nullopt;
}

// The queue is sent by a running faxrunqd or by faxrunq from cron.
std::optional<std::string> queueRunnerWarning(FaxHost& host) {
  if (host.programRuns("faxrunqd")) return std::nullopt;
  std::vector<std::string> crontabs = {"/etc/crontab"};
  std::string unread;
  for (const char* dir : {"/etc/cron.d", "/var/spool/cron/crontabs"}) {
    try {
      // The parentheses make "/" + name a std::string first; dir + "/" would add two pointers and
      // not compile.
      for (const std::string& name : host.namesIn(dir)) crontabs.push_back(dir + ("/" + name));
    } catch (const std::system_error& failure) {
      // A directory that does not exist holds no cron lines and is no gap in the search; any other
      // failure is remembered and told in the warning, since a faxrunq line might be there.
      if (failure.code().value() != ENOENT) unread = dir;
    }
  }
  for (const std::string& crontab : crontabs) {
    try {
      if (callsFaxrunq(host.readFile(crontab))) return std::nullopt;
    } catch (const std::system_error& failure) {
      if (failure.code().value() != ENOENT && crontab != "/etc/crontab") unread = crontab;
    }
  }
  constexpr const char* kNotRun = "/etc/mgetty/.faxrunqd_not_to_be_run";
  return std::string(
             "no faxrunqd runs, and no cron line calls faxrunq (in /etc/crontab, "
             "/etc/cron.d/ and the users' crontabs") +
         (unread.empty() ? ""
                         : "; " + unread + " cannot be read by " + host.userName(host.userId()) +
                               ": as root the check looks there too") +
         "): faxspool puts each forwarded fax into the queue, and nothing sends it; start "
         "faxrunqd (/etc/init.d/mgetty-fax start" +
         (host.kindOf(kNotRun) != FaxHost::Kind::kMissing
              ? std::string(", which starts it only once ") + kNotRun + " is gone"
              : std::string()) +
         ") or call faxrunq from cron";
}

std::vector<std::string> mgettyWarnings(FaxHost& host, const std::string& setupDir) {
  std::vector<std::string> warnings;
  // The three checks do not depend on each other, so one run can report all that stands in the
  // way, in the order helper, admission, queue.
  for (const std::optional<std::string>& warning :
       {helperWarning(host), admissionWarning(host, setupDir), queueRunnerWarning(host)}) {
    if (warning) warnings.push_back(*warning);
  }
  return warnings;
}

}  // namespace

bool holdsSendCommandMark(const PieceAt& pieceAt) {
  const std::string_view mark = kSendCommandMark;
  // The end of one piece that may begin the mark is kept before the next.
  const std::size_t overlap = mark.size() - 1;
  // Holds the tail of what came before plus the current piece, so memory stays bounded however
  // large the program is.
  std::string seen;
  for (std::uint64_t offset = 0;;) {
    const std::string piece = pieceAt(offset);
    // An empty piece is the only end of a file without the mark, so pieceAt must return one past
    // the end or the loop would not stop.
    if (piece.empty()) return false;
    offset += piece.size();
    // For a mark of 10 bytes the last 9 are kept: enough to complete a mark split between two
    // pieces, too few to hold a whole one.
    seen.erase(0, seen.size() - std::min(overlap, seen.size()));
    seen += piece;
    if (seen.find(mark) != std::string::npos) return true;
  }
}

std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath) {
  if (host.hasEnvironment("COMSPEC")) return {};
  return faxServerWarnings(host, settingPath, host.findProgram("BGFAX"));
}

std::vector<std::string> faxServerWarnings(FaxHost& host, const std::string& settingPath,
                                           const std::string& bgfax, const std::string& setupDir) {
  // Tested here too, as hostFaxServerWarnings comes straight to this overload. An empty bgfax
  // means that none was found.
  if (host.hasEnvironment("COMSPEC") || bgfax.empty()) return {};
  try {
    const std::unique_ptr<FaxHost::OpenFile> file = host.openFile(bgfax);
    // Captures file by reference and dereferences it only when called, so the test for null below
    // must come before the search.
    const PieceAt pieceAt = [&host, &file](std::uint64_t offset) {
      return host.readAt(*file, offset, kProgramPiece);
    };
    if (!file || !holdsSendCommandMark(pieceAt)) return {};
  } catch (const std::system_error&) {
    return {};
  }
  // The shared start of two warnings; each completes it with " names" and its own cause.
  const std::string hands =
      "the job's BGFAX, " + bgfax + ", hands each fax to the server that " + settingPath;
  const ServerSetting setting = readServerSetting(host, settingPath);
  if (!setting.server) {
    return {hands + " names, but " + setting.problem + ": " + kSetAside};
  }
  std::vector<std::string> warnings;
  const std::string program(sendProgram(*setting.server));
  if (host.findProgram(program).empty()) {
    warnings.push_back(hands + " names, " + std::string(serverName(*setting.server)) + ", and no " +
                       program + " is found on PATH: " + kSetAside);
  }
  // The server is asked even when its queueing program was not found, so both troubles show at
  // once.
  for (std::string& warning : serverWarnings(host, *setting.server, setupDir)) {
    warnings.push_back(std::move(warning));
  }
  return warnings;
}

std::vector<std::string> serverWarnings(FaxHost& host, FaxServer server,
                                        const std::string& setupDir) {
  return server == FaxServer::kHylafax ? hylafaxWarnings(host) : mgettyWarnings(host, setupDir);
}

std::vector<std::string> hostFaxServerWarnings(const std::string& bgfax,
                                               const std::string& setupDir) {
  return faxServerWarnings(hostFaxHost(), faxServerSettingPath(), bgfax, setupDir);
}

}  // namespace meridox::check
