#include "receive/receive_hook.h"

#include <optional>
#include <system_error>

#include "faxserver/page_bundle.h"
#include "faxserver/set_aside.h"
#include "ground/channels.h"
#include "ground/run_config.h"
#include "ground/step_gate.h"
#include "intake/fax_receipt.h"
#include "platform/memory/recorded_console.h"
#include "platform/run_error.h"
#include "receive/status_text.h"

namespace meridox {

namespace {

constexpr std::string_view kIdent = "meridox-receive";
// Names tried in one second before giving up: receptions of one setup take
// turns, so only other setups sharing the inbound directory take names.
constexpr int kNameAttempts = 100;
// Said of every refusal before the fax reaches the inbound directory.
constexpr char kStaysWithServer[] = "; the fax stays with the server only";

// The settings reader's steps want a gate; nothing here can break them off.
class NoRecord final : public CallRecord {
 public:
  void record(std::string) override {}
  std::size_t recorded() const override { return 0; }
};

struct Reader {
  NoRecord record;
  RecordedTerminal terminal{record};
  StepGate gate{terminal};
  Channels channels;
  explicit Reader(FileSystem& files) : channels(files, gate) {}
  ~Reader() {
    channels.closeAllReporting([](const RunError&) {});
  }
};

std::string describe(const RunError& failure) {
  return std::string(standardMessage(failure.number())) + " (error " +
         std::to_string(failure.number()) + ")";
}

// A run's settings, read from the current directory as a run reads them.
RunConfig readSettings(FileSystem& files) {
  Reader reader(files);
  RunConfig config;
  loadRunConfig(reader.channels, config);
  return config;
}

// The fax a status file names, as its job line hands it to BGFAX; "" when
// the file cannot be read so or names no plain file.
std::string faxNamedBy(FileSystem& files, const std::string& statusPath) {
  try {
    Reader reader(files);
    openStatusFile(reader.channels, statusPath);
    std::string name = readFaxReceipt(reader.channels).faxFileName;
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.find_first_of(" /") != std::string::npos || name == "." || name == "..") return "";
    return name;
  } catch (const RunError&) {
    return "";
  }
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// mgetty names a page "f", then "n" for normal resolution or "f" for fine.
bool finePage(const std::string& path) {
  const std::string name = baseName(path);
  return !(name.size() > 1 && name[1] == 'n');
}

// The last screen lines meridox wrote, for the log.
std::string lastScreenLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(from, end - from);
    line.erase(line.find_last_not_of(" \r\t") + 1);
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty()) lines.push_back(line);
    from = end + 1;
  }
  std::string last;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    last += (last.empty() ? "" : " / ") + lines[i];
  }
  return last.empty() ? "nothing" : "\"" + last + "\"";
}

class Hook {
 public:
  Hook(const Reception& reception, FaxHost& host, FileSystem& files, std::string settingPath)
      : reception_(reception), host_(host), files_(files), settingPath_(std::move(settingPath)) {}

  int run();

 private:
  void say(const std::string& line, bool error = false) {
    host_.log(kIdent, subject_ + ": " + line, error);
  }
  std::string full(const std::string& path) const {
    return path.empty() || path[0] == '/' ? path : origin_ + "/" + path;
  }
  /// The files the server handed over, opened while we may still read them.
  bool openReception();
  /// As root, the identity of the setup directory's owner; then the setup
  /// must be our own.
  bool takeSetupOwnersIdentity();
  /// The setup's turn; none when it did not come or the lock file is not ours.
  std::unique_ptr<Lock> takeTurn();
  /// The settings, read as meridox reads them, with the inbound directory
  /// that they name; none where the fax cannot go there.
  std::optional<RunConfig> readSetup();
  /// What the hook and meridox work on is our own, and with COMSPEC set no
  /// one else can write where the interpreter opens SEND.BAT by name.
  bool setupIsSafe(const RunConfig& config);
  /// Whether `path` is missing, or is our own file or directory (no link);
  /// says why not.
  bool oursOrMissing(const std::string& what, const std::string& path, bool directory);
  /// What the operator runs to give the files of runs as root to our user.
  std::string handOverFromRoot() const;
  void setAsideLeftBehind(const std::string& statusPath);
  bool placeFax(std::string& name);
  int runMeridox(const std::string& name, const RunConfig& config, const Lock& turn);
  /// Removes the fax from the inbound directory once meridox is done with it.
  void tidy(const std::string& name, const std::string& outcome, bool forwarded);

  const Reception& reception_;
  FaxHost& host_;
  FileSystem& files_;
  const std::string settingPath_;
  std::vector<std::unique_ptr<FaxHost::OpenFile>> received_;
  std::string origin_;
  std::string subject_;
  std::string setup_;
  std::string user_;
  std::string inbound_;
  std::string status_;
};

int Hook::run() {
  origin_ = host_.currentDirectory();
  const std::string id = stationIdForStatus(reception_.stationId);
  subject_ =
      "fax " + reception_.files.front() +
      (reception_.files.size() > 1 ? " (" + std::to_string(reception_.files.size()) + " pages)"
                                   : "") +
      " from \"" + id + "\"";
  try {
    if (!openReception() || !takeSetupOwnersIdentity()) return 1;
    std::unique_ptr<Lock> turn = takeTurn();
    if (!turn) return 1;
    std::optional<RunConfig> config = readSetup();
    if (!config || !setupIsSafe(*config)) return 1;
    if (host_.kindOf(status_) != FaxHost::Kind::kMissing) setAsideLeftBehind(status_);
    std::string name;
    if (!placeFax(name)) return 1;
    const std::string serverTitle = reception_.server == FaxServer::kHylafax ? "HYLAFAX" : "MGETTY";
    if (!host_.publishNew(status_, statusFileText(serverTitle, name, id))) {
      say("a status file " + status_ + " appeared meanwhile and is left as it is; the fax is " +
              setAside(host_, inbound_ + "/" + name, setAsideFolderOf(inbound_ + "/" + name), name),
          true);
      return 1;
    }
    return runMeridox(name, *config, *turn);
  } catch (const std::exception& failure) {
    say(std::string(failure.what()) + "; what was done so far stays", true);
    return 1;
  }
}

bool Hook::openReception() {
  for (const std::string& file : reception_.files) {
    received_.push_back(host_.openFile(full(file)));
    if (!received_.back()) {
      say(file + " is not a file; nothing done", true);
      return false;
    }
  }
  return true;
}

bool Hook::takeSetupOwnersIdentity() {
  setup_ = full(reception_.setupDir);
  FaxHost::Facts setup = host_.factsOf(setup_, true);
  if (setup.kind != FaxHost::Kind::kDirectory) {
    say("the setup directory " + setup_ + " does not exist" + kStaysWithServer, true);
    return false;
  }
  if (host_.userId() == 0 && setup.owner != 0) {
    host_.becomeUser(setup.owner);
    setup = host_.factsOf(setup_, true);
  }
  const unsigned me = host_.userId();
  user_ = host_.userName(me);
  if (setup.owner == me && (me != 0 || reception_.allowRoot)) return true;
  if (setup.owner == me) {
    say("the setup directory " + setup_ + " is root's, and meridox does not run as root: give " +
            "the setup to the user it is to run as (as root: chown -R USER: " + setup_ +
            ", and the inbound directory and status file where MERIDOX.CFG names them " +
            "elsewhere" +
            (reception_.server == FaxServer::kMgetty
                 ? "; and a line USER in /etc/mgetty/fax.allow, so that faxspool takes its faxes"
                 : "") +
            "), or call meridox-receive with " + kAllowRootOption + kStaysWithServer,
        true);
  } else if (setup.owner == 0) {
    say("the setup directory " + setup_ + " is root's, not " + user_ +
            "'s, whom meridox-receive runs as: " + handOverFromRoot() + kStaysWithServer,
        true);
  } else {
    say("the setup directory " + setup_ + " is " + host_.userName(setup.owner) + "'s, not " +
            user_ + "'s, whom meridox-receive runs as: it works only in a setup of its own" +
            kStaysWithServer,
        true);
  }
  return false;
}

std::string Hook::handOverFromRoot() const {
  std::string paths = setup_;
  auto under = [](const std::string& path, const std::string& dir) {
    return path.rfind(dir + "/", 0) == 0;
  };
  if (!inbound_.empty() && !under(inbound_, setup_)) paths += " " + inbound_;
  if (!status_.empty() && !under(status_, setup_) && !under(status_, inbound_)) {
    paths += " " + status_;
  }
  return "as root, run chown -R " + user_ + ": " + paths +
         (reception_.server == FaxServer::kMgetty
              ? ", and add a line " + user_ +
                    " to /etc/mgetty/fax.allow, so that faxspool takes its faxes"
              : "");
}

bool Hook::oursOrMissing(const std::string& what, const std::string& path, bool directory) {
  const FaxHost::Facts facts = host_.factsOf(path, false);
  if (facts.kind == FaxHost::Kind::kMissing) return true;
  const FaxHost::Kind wanted = directory ? FaxHost::Kind::kDirectory : FaxHost::Kind::kFile;
  std::string why;
  if (facts.kind == FaxHost::Kind::kLink) {
    why = " is a symbolic link, which the hook does not follow";
  } else if (facts.kind != wanted) {
    why = directory ? " is not a directory" : " is not a plain file";
  } else if (facts.owner == 0 && host_.userId() != 0) {
    why = " is root's, made when meridox ran as root: " + handOverFromRoot();
  } else if (facts.owner != host_.userId()) {
    why = " is " + host_.userName(facts.owner) + "'s, not " + user_ +
          "'s, whom meridox-receive runs as: another user's file could stand in for ours";
  } else {
    return true;
  }
  say(what + " " + path + why + kStaysWithServer, true);
  return false;
}

std::unique_ptr<Lock> Hook::takeTurn() {
  const std::string lock = setup_ + "/" + kReceiveLockName;
  if (!oursOrMissing("the lock file", lock, false)) return nullptr;
  std::unique_ptr<Lock> turn = host_.lockFile(lock, kTurnWait);
  if (!turn) {
    say("its turn (a lock on " + lock + ") did not come within " +
            std::to_string(kTurnWait.count()) + " s" + kStaysWithServer,
        true);
  }
  return turn;
}

std::optional<RunConfig> Hook::readSetup() {
  RunConfig config;
  try {
    files_.changeDirectory(setup_);
    config = readSettings(files_);
  } catch (const RunError& failure) {
    say(setup_ + "/" + kConfigFileName + " cannot be read as meridox reads it: " +
            describe(failure) + "; meridox-check " + setup_ + " tells why" + kStaysWithServer,
        true);
    return std::nullopt;
  }
  ServerSetting setting = readServerSetting(host_, settingPath_);
  if (setting.server != reception_.server) {
    say("the fax server setting " + settingPath_ +
            (setting.server ? " names " + std::string(serverName(*setting.server))
                            : ": " + setting.problem) +
            ", but this fax came from " + std::string(serverName(reception_.server)) +
            ": a forward hands it to the server the setting names",
        true);
  }
  inbound_ = config.inboundDir;
  if (inbound_.size() < 2) {
    say("the inbound directory (line 8 of " + std::string(kConfigFileName) +
            ") names no directory" + kStaysWithServer,
        true);
    return std::nullopt;
  }
  trimLastChar(inbound_);
  inbound_ = full(inbound_[0] == '/' ? inbound_ : setup_ + "/" + inbound_);
  if (host_.kindOf(inbound_) != FaxHost::Kind::kDirectory) {
    say("the inbound directory " + inbound_ + " (line 8 of " + kConfigFileName +
            ") does not exist" + kStaysWithServer,
        true);
    return std::nullopt;
  }
  status_ = config.statusFilePath;
  status_ = status_.empty() || status_[0] == '/' ? status_ : setup_ + "/" + status_;
  return config;
}

bool Hook::setupIsSafe(const RunConfig& config) {
  const std::string failed = setAsideFolderOf(inbound_ + "/");
  if (!oursOrMissing("the status file", status_, false) ||
      !oursOrMissing("the folder", failed, true)) {
    return false;
  }
  // meridox appends to it as we are; one that runs as root made it root's.
  std::string log = config.logFilePath;
  log = log.empty() || log[0] == '/' ? log : setup_ + "/" + log;
  const FaxHost::Facts logFacts = host_.factsOf(log, true);
  if (logFacts.kind != FaxHost::Kind::kMissing && logFacts.owner == 0 && host_.userId() != 0) {
    say("the log " + log + " is root's, made when meridox ran as root: " + handOverFromRoot() +
            kStaysWithServer,
        true);
    return false;
  }
  if (!host_.hasEnvironment("COMSPEC")) return true;
  const std::pair<const char*, std::string> places[] = {
      {"the setup directory", setup_}, {"the inbound directory", inbound_}, {"the folder", failed}};
  for (const auto& [what, path] : places) {
    const FaxHost::Facts facts = host_.factsOf(path, true);
    if (facts.kind == FaxHost::Kind::kMissing) continue;
    std::string who;
    if (facts.owner != host_.userId() && facts.owner != 0) {
      who = "is " + host_.userName(facts.owner) + "'s";
    } else if ((facts.mode & 02) != 0) {
      who = "can be written by every user";
    } else if ((facts.mode & 020) != 0) {
      who = "can be written by its group";
    } else {
      continue;
    }
    say(std::string("COMSPEC is set, so the command interpreter opens SEND.BAT by its name, ") +
            "where only directories that no one else can write keep it from being replaced, " +
            "and " + what + " " + path + " " + who + kStaysWithServer,
        true);
    return false;
  }
  return true;
}

void Hook::setAsideLeftBehind(const std::string& statusPath) {
  const std::string fax = faxNamedBy(files_, statusPath);
  const std::string folder = setAsideFolderOf(inbound_ + "/");
  std::string told = "the status file " + statusPath + " is left from a run that failed: moved to ";
  told +=
      setAside(host_, statusPath, folder, fax.empty() ? baseName(statusPath) : stem(fax) + ".RCV");
  const FaxHost::Facts facts =
      fax.empty() ? FaxHost::Facts{} : host_.factsOf(inbound_ + "/" + fax, false);
  if (fax.empty()) {
    told += "; it names no fax";
  } else if (facts.kind == FaxHost::Kind::kMissing) {
    told += "; its fax " + fax + " is not in " + inbound_;
  } else if (facts.kind != FaxHost::Kind::kFile || facts.owner != host_.userId()) {
    told += "; its fax " + fax + " is left where it is, as " +
            (facts.kind == FaxHost::Kind::kLink   ? std::string("a symbolic link")
             : facts.kind != FaxHost::Kind::kFile ? std::string("no plain file")
                                                  : host_.userName(facts.owner) + "'s file");
  } else {
    told += ", its fax " + fax + " to " + setAside(host_, inbound_ + "/" + fax, folder, fax);
  }
  say(told, true);
}

bool Hook::placeFax(std::string& name) {
  std::string bundle;
  if (reception_.server == FaxServer::kMgetty) {
    std::vector<FaxPage> pages;
    for (std::size_t i = 0; i < received_.size(); ++i) {
      pages.push_back({host_.readAll(*received_[i]), finePage(reception_.files[i])});
    }
    bundle = bundlePages(pages);
  }
  const long long now = host_.secondsNow();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = faxNameAt(now, attempt, reception_.server);
    const std::string target = inbound_ + "/" + name;
    const bool placed = reception_.server == FaxServer::kHylafax
                            ? host_.linkOrCopy(*received_.front(), target)
                            : host_.publishNew(target, bundle);
    if (placed) return true;
  }
  say("no free name for the fax in " + inbound_ + "; the fax stays with the server only", true);
  return false;
}

int Hook::runMeridox(const std::string& name, const RunConfig& config, const Lock& turn) {
  const std::string beside = host_.programDirectory() + "/meridox";
  ProgramStart start;
  start.argv = {host_.kindOf(beside) == FaxHost::Kind::kFile ? beside : "meridox"};
  start.directory = setup_;
  start.detached = true;
  // meridox holds the turn with us: a hook that is killed leaves it with
  // the run, which waits for its job.
  start.sharedLock = &turn;
  say("in " + inbound_ + " as " + name + "; meridox runs in " + setup_ + " as " + user_);
  const ProgramEnd end = host_.runProgram(start);
  const std::string left = "; " + name + ", the status file " + status_ +
                           " and any SEND.BAT stay in " + inbound_ + " (meridox-check --status " +
                           status_ + " " + setup_ + " tells why)";
  if (!end.started) {
    say("meridox could not be started: " + end.output + left, true);
    return 1;
  }
  // A run that a signal or a break ended once its fax was done (the status
  // file goes with its record) has held or forwarded it.
  const bool done = host_.kindOf(status_) == FaxHost::Kind::kMissing;
  if (end.signal != 0) {
    const std::string ended = "meridox was ended by signal " + std::to_string(end.signal);
    if (!done) {
      say(ended + left, true);
      return 1;
    }
    tidy(name, ended + " once its fax was done (the status file is gone)", false);
    return 0;
  }
  const std::string exited = "meridox exit status " + std::to_string(end.exitStatus);
  if (end.exitStatus == 2 || end.exitStatus == 3) {
    tidy(name,
         (end.exitStatus == 3 ? "forwarded to " + config.forwardTarget : "held") + " (" + exited +
             ")",
         end.exitStatus == 3);
    return 0;
  }
  if (end.exitStatus == 0) {
    if (done) {
      tidy(name,
           "meridox was stopped (" + exited + ") once its fax was done (the status " +
               "file is gone)",
           false);
      return 0;
    }
    say("meridox was stopped (" + exited + ")" + left, true);
  } else {
    say("meridox failed (" + exited + "), its screen ending in " + lastScreenLines(end.output) +
            left,
        true);
  }
  return 1;
}

void Hook::tidy(const std::string& name, const std::string& outcome, bool forwarded) {
  const std::string fax = inbound_ + "/" + name;
  if (host_.removeFile(fax)) {
    say(outcome + "; " + name + " removed from " + inbound_);
  } else {
    say(outcome + ", but " + name + " had left " + inbound_ + ": BGFAX set it aside in " +
            setAsideFolderOf(fax) + ", and its line in the log tells why",
        forwarded);
  }
}

}  // namespace

std::optional<Reception> receptionOf(const std::vector<std::string>& given, std::string& problem) {
  Reception reception;
  std::vector<std::string> args = given;
  if (!args.empty() && args[0] == kAllowRootOption) {
    reception.allowRoot = true;
    args.erase(args.begin());
  }
  std::optional<FaxServer> server = args.empty() ? std::nullopt : serverNamed(args[0]);
  if (server == FaxServer::kHylafax && (args.size() == 3 || args.size() == 4)) {
    reception.files = {args[2]};
    if (args.size() == 4) reception.stationId = args[3];
  } else if (server == FaxServer::kMgetty && args.size() >= 6) {
    reception.stationId = args[3];
    reception.files.assign(args.begin() + 5, args.end());
  } else {
    problem = !server ? std::string("the first argument must be hylafax or mgetty (after ") +
                            kAllowRootOption + ", if given)"
              : *server == FaxServer::kHylafax
                  ? "hylafax takes the setup directory, the fax file and its station ID"
                  : "mgetty takes the setup directory, then its new_fax arguments: hangup "
                    "code, station ID, pages and each page's file";
    return std::nullopt;
  }
  reception.server = *server;
  reception.setupDir = args[1];
  return reception;
}

std::string faxNameAt(long long seconds, int attempt, FaxServer server) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned long long value = static_cast<unsigned long long>(seconds + attempt);
  std::string name(7, '0');
  for (std::size_t i = name.size(); i-- > 0; value /= 36) name[i] = kDigits[value % 36];
  return name + (server == FaxServer::kHylafax ? ".TIF" : ".TAR");
}

int receiveFax(const Reception& reception, FaxHost& host, FileSystem& files,
               const std::string& settingPath) {
  return Hook(reception, host, files, settingPath).run();
}

}  // namespace meridox
