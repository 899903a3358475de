#include "send/send_command.h"

#include <system_error>

#include "faxserver/fax_server.h"
#include "faxserver/page_bundle.h"
#include "faxserver/set_aside.h"

namespace meridox {

namespace {

constexpr std::string_view kIdent = "BGFAX";
// The hook holds the fax's lock only while it sets the fax aside.
constexpr std::chrono::seconds kFaxLockWait{10};

// Blank output needs no case of its own: find_last_not_of then gives npos, npos + 1 wraps to 0,
// and everything is erased. In the same way a text without a line feed is taken from 0, that is,
// whole.
std::string lastLine(const std::string& output) {
  std::string text = output;
  text.erase(text.find_last_not_of(" \r\n\t") + 1);
  std::string line = text.substr(text.rfind('\n') + 1);
  line.erase(0, line.find_first_not_of(" \t"));
  return line;
}

class Send {
 public:
  Send(const SendRequest& request, FaxHost& host) : request_(request), host_(host) {}

  int run(const std::string& settingPath);

 private:
  std::string name() const { return request_.file.substr(request_.file.rfind('/') + 1); }
  // Where the operator finds a fax that did not get through: in FAILED/'s
  // folder for its fate, else where it was.
  std::string setAsideFax(FaxFate fate) {
    try {
      return "moved to " + setAside(host_, at_, setAsideFolderOf(request_.file), fate, name());
    } catch (const std::system_error& failure) {
      return leftAfter(failure);
    }
  }
  std::string leftAfter(const std::system_error& failure) {
    // One that never reached the server goes back to its own name, which a
    // rename in its own directory gives it where no new file can be made.
    if (at_ != request_.file) {
      try {
        if (host_.moveNew(at_, request_.file, FaxHost::Place::kAnyFolder)) at_ = request_.file;
      } catch (const std::system_error&) {
        // Then it stays under the name that says it was being handed over.
      }
    }
    return "left as " + at_ + ", as it cannot be moved: " + failure.what();
  }
  // The hand-over failed: the server does not have the fax.
  int refuse(const std::string& why) {
    host_.log(kIdent,
              subject_ + " not handed over: " + why + "; the fax is " +
                  setAsideFax(FaxFate::kNotHandedOver),
              true);
    return 1;
  }
  // The server's program was stopped at its bound or ended by a signal: it
  // may have queued the job, so the fax must not be taken for one never
  // handed over.
  int notKnown(const std::string& why) {
    std::string where;
    try {
      where = "moved to " +
              setAside(host_, at_, setAsideFolderOf(request_.file), FaxFate::kNotKnown, name());
    } catch (const std::system_error& failure) {
      where = "left as " + at_ + ", as it cannot be moved: " + failure.what();
    }
    host_.log(kIdent,
              subject_ + " not known to be handed over: " + why +
                  "; the server may have queued it, so look at its queue before sending it " +
                  "again; the fax is " + where,
              true);
    return kNotKnownStatus;
  }
  int handOverAs(FaxServer server);
  int handOver(FaxServer server, std::vector<std::string> argv, const std::string& scratch);

  const SendRequest& request_;
  FaxHost& host_;
  std::string subject_;
  std::unique_ptr<FaxHost::OpenFile> fax_;
  std::unique_ptr<Lock> lock_;
  std::string at_;  // where the fax is now
};

int Send::run(const std::string& settingPath) {
  host_.holdTerminations();
  subject_ = request_.file + " for \"" + request_.destination + "\"";
  at_ = request_.file;
  fax_ = host_.openFile(request_.file);
  if (!fax_) {
    host_.log(kIdent,
              subject_ + " not handed over: there is no such file in " + host_.currentDirectory(),
              true);
    return 1;
  }
  bool heldByHook = false;
  try {
    // The hook takes the fax's lock before it looks where the fax went, so
    // that what it finds is not what we are about to change.
    lock_ = host_.lockOpenFile(*fax_, kFaxLockWait);
    heldByHook = !lock_ && host_.heldTermination() == 0;
  } catch (const std::system_error&) {
    // A fax we may not write, or no /proc: the names alone then tell.
  }
  if (heldByHook) {
    host_.log(kIdent, subject_ + " not handed over: its hook holds it, to set it aside", true);
    return 1;
  }
  if (!host_.names(request_.file, *fax_)) {
    host_.log(kIdent, subject_ + " not handed over: it was moved meanwhile", true);
    return 1;
  }
  const ServerSetting setting = readServerSetting(host_, settingPath);
  if (!setting.server)
    return refuse("the fax server setting " + settingPath + ": " + setting.problem);
  try {
    return handOverAs(*setting.server);
  } catch (const std::exception& failure) {
    // A scratch file that cannot be written, a fax that cannot be taken:
    // the server has not got it, and the fax is kept all the same.
    return refuse(failure.what());
  }
}

int Send::handOverAs(FaxServer server) {
  if (request_.destination.empty()) return refuse("SEND.BAT names no destination");
  // Each program reads a word that begins with '-' as one of its options.
  if (request_.destination[0] == '-') return refuse("a destination cannot begin with '-'");
  const std::string program(sendProgram(server));
  const std::string handing = handingOverPathOf(request_.file);
  if (server == FaxServer::kHylafax) {
    const std::string file = handing[0] == '-' ? "./" + handing : handing;
    return handOver(server, {program, "-n", "-d", request_.destination, file}, "");
  }
  std::vector<BundledPage> pages;
  try {
    pages = listBundle(host_.sizeOf(*fax_), [this](std::uint64_t offset, std::size_t count) {
      return host_.readAt(*fax_, offset, count);
    });
  } catch (const BadBundle& bad) {
    return refuse(request_.file + " is no bundle of fax pages: " + bad.what());
  }
  const std::string scratch = host_.makeScratchDirectory();
  std::vector<std::string> argv = {program};
  // faxspool sends every page at one resolution: normal only when all are.
  bool allNormal = true;
  for (const BundledPage& page : pages) allNormal = allNormal && !page.fine;
  if (allNormal) argv.push_back("-n");
  argv.push_back(request_.destination);
  try {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      argv.push_back(scratch + "/" + bundledPageName(i + 1, pages[i].fine));
      host_.publishMade(argv.back(), FaxHost::Place::kAnyFolder,
                        [&](const FaxHost::ByteSink& sink) {
                          host_.copyOut(*fax_, pages[i].offset, pages[i].size, sink);
                        });
    }
  } catch (...) {
    host_.removeScratchDirectory(scratch);
    throw;
  }
  return handOver(server, argv, scratch);
}

int Send::handOver(FaxServer server, std::vector<std::string> argv, const std::string& scratch) {
  struct Scrap {
    FaxHost& host;
    const std::string& scratch;
    ~Scrap() {
      if (!scratch.empty()) host.removeScratchDirectory(scratch);
    }
  } scrap{host_, scratch};
  if (const int signal = host_.heldTermination()) {
    return refuse("stopped by signal " + std::to_string(signal) + " before the hand-over");
  }
  // From here the server's program may have the fax: the name says so, to
  // whoever finds it should we end before we know.
  const std::string handing = handingOverPathOf(request_.file);
  if (!host_.moveNew(request_.file, handing, FaxHost::Place::kAnyFolder)) {
    return refuse(handing + " is there already");
  }
  at_ = handing;
  ProgramStart start;
  start.argv = std::move(argv);
  start.passOutputOn = true;
  start.timeLimit = kHandOverLimit;
  const ProgramEnd end = host_.runProgram(start);
  const std::string program = start.argv.front();
  if (!end.started) return refuse(program + " cannot be started: " + end.output);
  if (end.timedOut) {
    return notKnown(program + " did not end within " + std::to_string(kHandOverLimit.count()) +
                    " s and was stopped");
  }
  if (end.signal != 0) {
    return notKnown(program + " was ended by signal " + std::to_string(end.signal));
  }
  if (end.exitStatus != 0) {
    const std::string said = lastLine(end.output);
    return refuse(program + " ended with exit status " + std::to_string(end.exitStatus) +
                  (said.empty() ? "" : ": \"" + said + "\""));
  }
  // The server has it: its going from the inbound directory is the sign
  // that the hook goes by.
  std::string gone = "; removed from the inbound directory";
  try {
    host_.removeFile(handing);
  } catch (const std::system_error& failure) {
    gone = ", but it cannot be removed, and stays as " + handing + ": " + failure.what();
  }
  host_.log(kIdent, subject_ + " handed to " + std::string(serverName(server)) + gone,
            gone[0] != ';');
  return 0;
}

}  // namespace

std::optional<SendRequest> sendRequestOf(const std::vector<std::string>& args,
                                         std::string& problem) {
  std::vector<std::string> words = args;
  if (!words.empty() && !words.back().empty() && words.back().back() == '\r') {
    words.back().pop_back();
    // A word that was only the CR goes altogether; kept as an empty word, it would turn "555" into
    // "555 " when the words are joined.
    if (words.back().empty()) words.pop_back();
  }
  auto isSend = [](const std::string& word) {
    if (word.size() != 5 || word[0] != '/') return false;
    for (std::size_t i = 1; i < 5; ++i) {
      // Clearing bit 0x20 folds ASCII case: 's' (0x73) becomes 'S' (0x53). The X only fills index
      // 0, where the slash was already checked, so that one index serves both strings.
      if ((word[i] & ~0x20) != "XSEND"[i]) return false;
    }
    return true;
  };
  // The size test comes first because the others index into words. A missing destination passes
  // here, so that Send can refuse it and set the fax aside.
  if (words.size() < 2 || !isSend(words[0]) || words[1].empty()) {
    problem = "usage: BGFAX /SEND FILE DESTINATION";
    return std::nullopt;
  }
  SendRequest request{words[1], ""};
  for (std::size_t i = 2; i < words.size(); ++i) {
    // The space goes in from the second destination word on: "555", "010", "0199" give "555 010
    // 0199".
    request.destination += (i > 2 ? " " : "") + words[i];
  }
  return request;
}

int sendFax(const SendRequest& request, FaxHost& host, const std::string& settingPath) {
  return Send(request, host).run(settingPath);
}

}  // namespace meridox
