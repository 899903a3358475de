/*
 * Takes one received fax into meridox's inbound directory, publishes a status file that names it,
 * runs meridox and reports the outcome. receptionOf sorts the arguments into a Reception, and
 * receiveFax gives that to a Hook. Under a lock, its run() reads the settings, moves away what a
 * failed run left, places the fax, writes the status file and starts meridox. Early steps store
 * paths in the Hook that later ones build on, so the order must be kept. A refusal is logged and
 * ends in status 1.
 */
#include "receive/receive_hook.h"

#include <optional>
#include <system_error>

#include "faxserver/page_bundle.h"
#include "faxserver/set_aside.h"
#include "intake/fax_receipt.h"
#include "platform/recorded_console.h"
#include "platform/run_error.h"
#include "receive/status_text.h"
#include "run/base/channels.h"
#include "run/base/run_config.h"
#include "run/base/step_gate.h"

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

// Terminal is built from record, gate from terminal and channels from gate, so the members must
// stay declared in this order. The destructor closes whatever a reading step left open and drops
// the errors of closing, since the values are already read or the reading has already failed.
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
    // For a name of blanks only, the search gives npos and everything is erased; the next line
    // then adds 1 to npos, which makes 0 and is valid on the empty string.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // The name gets joined to the inbound directory, so anything that could point elsewhere, such
    // as "../x", counts as no name.
    if (name.find_first_of(" /") != std::string::npos || name == "." || name == "..") return "";
    return name;
  } catch (const RunError&) {
    return "";
  }
}

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name.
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
    // On a line of blanks only, npos + 1 is 0 and the line becomes empty, so it is not kept.
    line.erase(line.find_last_not_of(" \r\t") + 1);
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty()) lines.push_back(line);
    from = end + 1;
  }
  std::string last;
  // Starts three lines before the end, or at the first line when there are three or fewer; the
  // size is compared first because the subtraction is unsigned.
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    last += (last.empty() ? "" : " / ") + lines[i];
  }
  return last.empty() ? "nothing" : "\"" + last + "\"";
}

// Carries one reception through its steps. It keeps references to the reception, the host and the
// file system, which must outlive it; receiveFax uses it for a single run() only.
class Hook {
 public:
  Hook(const Reception& reception, FaxHost& host, FileSystem& files, std::string settingPath)
      : reception_(reception), host_(host), files_(files), settingPath_(std::move(settingPath)) {}

  int run();

 private:
  void say(const std::string& line, bool error = false) {
    host_.log(kIdent, subject_ + ": " + line, error);
  }
  // Makes a path independent of the current directory, which readSetup changes. With origin_
  // "/spool", "recvq/fax00042.tif" becomes "/spool/recvq/fax00042.tif"; absolute and empty paths
  // stay as they are.
  std::string full(const std::string& path) const {
    return path.empty() || path[0] == '/' ? path : origin_ + "/" + path;
  }
  /// The fax's files and the setup directory are there, or it is told why not.
  bool receptionIsThere();
  /// The settings, read as meridox reads them, with the inbound directory
  /// that they name; none where the fax cannot go there.
  std::optional<RunConfig> readSetup();
  void setAsideLeftBehind(const std::string& statusPath);
  bool placeFax(std::string& name);
  int runMeridox(const std::string& name, const RunConfig& config);

  const Reception& reception_;
  FaxHost& host_;
  FileSystem& files_;
  const std::string settingPath_;
  // The directory the hook was started in. run() fills it before anything else, because full()
  // needs it.
  std::string origin_;
  // Opens each log line, so that lines of different faxes can be told apart.
  std::string subject_;
  std::string setup_;
  // Set by readSetup, without the trailing slash that the setting carries.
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
  // Comes before the lock, because the lock file lies in the setup directory, which has to exist
  // for that.
  if (!receptionIsThere()) return 1;
  try {
    // Held until this block is left, so through the whole meridox run and the tidying up. Another
    // reception of the same setup could otherwise take this one's status file for a leftover and
    // move it away.
    std::unique_ptr<Lock> turn = host_.lockFile(setup_ + "/" + kReceiveLockName);
    std::optional<RunConfig> config = readSetup();
    if (!config) return 1;
    status_ = config->statusFilePath;
    // A relative status path counts from the setup directory, where meridox runs, not from where
    // the hook was started.
    status_ = status_.empty() || status_[0] == '/' ? status_ : setup_ + "/" + status_;
    if (host_.kindOf(status_) != FaxHost::Kind::kMissing) setAsideLeftBehind(status_);
    std::string name;
    // The fax goes in before its status file: the status text needs the name that was free, and a
    // status file must not name a fax that is not there yet.
    if (!placeFax(name)) return 1;
    const std::string serverTitle = reception_.server == FaxServer::kHylafax ? "HYLAFAX" : "MGETTY";
    // False means that something else has created the file since it was looked for above. The fax
    // just placed is then moved to the set-aside folder, as no status file would name it.
    if (!host_.publishNew(status_, statusFileText(serverTitle, name, id))) {
      say("a status file " + status_ + " appeared meanwhile and is left as it is; the fax is " +
              setAside(host_, inbound_ + "/" + name, setAsideFolderOf(inbound_ + "/" + name), name),
          true);
      return 1;
    }
    return runMeridox(name, *config);
  } catch (const std::exception& failure) {
    say(std::string(failure.what()) + "; what was done so far stays", true);
    return 1;
  }
}

bool Hook::receptionIsThere() {
  for (const std::string& file : reception_.files) {
    if (host_.kindOf(full(file)) != FaxHost::Kind::kFile) {
      say(file + " is not a file; nothing done", true);
      return false;
    }
  }
  setup_ = full(reception_.setupDir);
  if (host_.kindOf(setup_) != FaxHost::Kind::kDirectory) {
    say("the setup directory " + setup_ + " does not exist" + kStaysWithServer, true);
    return false;
  }
  return true;
}

std::optional<RunConfig> Hook::readSetup() {
  RunConfig config;
  try {
    // loadRunConfig reads from the current directory. Nothing changes back afterwards, so later
    // paths have to be absolute.
    files_.changeDirectory(setup_);
    config = readSettings(files_);
  } catch (const RunError& failure) {
    say(setup_ + "/" + kConfigFileName + " cannot be read as meridox reads it: " +
            describe(failure) + "; meridox-check " + setup_ + " tells why" + kStaysWithServer,
        true);
    return std::nullopt;
  }
  ServerSetting setting = readServerSetting(host_, settingPath_);
  // An unreadable setting holds no server and so differs as well; its problem text is logged
  // instead of a name. This only warns, and the reception goes on.
  if (setting.server != reception_.server) {
    say("the fax server setting " + settingPath_ +
            (setting.server ? " names " + std::string(serverName(*setting.server))
                            : ": " + setting.problem) +
            ", but this fax came from " + std::string(serverName(reception_.server)) +
            ": a forward hands it to the server the setting names",
        true);
  }
  inbound_ = config.inboundDir;
  // One character is cut off below, so a shorter setting would leave nothing to name a directory.
  if (inbound_.size() < 2) {
    say("the inbound directory (line 8 of " + std::string(kConfigFileName) +
            ") names no directory" + kStaysWithServer,
        true);
    return std::nullopt;
  }
  // "/fax/in/" becomes "/fax/in", to which names are joined with one slash; a relative "in/" ends
  // up below the setup directory.
  trimLastChar(inbound_);
  inbound_ = full(inbound_[0] == '/' ? inbound_ : setup_ + "/" + inbound_);
  if (host_.kindOf(inbound_) != FaxHost::Kind::kDirectory) {
    say("the inbound directory " + inbound_ + " (line 8 of " + kConfigFileName +
            ") does not exist" + kStaysWithServer,
        true);
    return std::nullopt;
  }
  return config;
}

void Hook::setAsideLeftBehind(const std::string& statusPath) {
  // Read before the status file is moved, since the fax's name is known from nowhere else.
  const std::string fax = faxNamedBy(files_, statusPath);
  const std::string folder = setAsideFolderOf(inbound_ + "/");
  std::string told = "the status file " + statusPath + " is left from a run that failed: moved to ";
  told +=
      setAside(host_, statusPath, folder, fax.empty() ? baseName(statusPath) : stem(fax) + ".RCV");
  // The status file is stored under its fax's stem, so the pair stays recognisable: "0OLDFAX.TIF"
  // lies beside "0OLDFAX.RCV". A fax that is no longer in the inbound directory is only mentioned.
  if (!fax.empty() && host_.kindOf(inbound_ + "/" + fax) == FaxHost::Kind::kFile) {
    told += ", its fax " + fax + " to " + setAside(host_, inbound_ + "/" + fax, folder, fax);
  } else {
    told += (fax.empty() ? "; it names no fax" : "; its fax " + fax + " is not in " + inbound_);
  }
  say(told, true);
}

bool Hook::placeFax(std::string& name) {
  std::string bundle;
  // All mgetty pages go into one bundle in the order of the arguments, built once before the loop.
  // A HylaFAX fax is a single file and is linked or copied instead.
  if (reception_.server == FaxServer::kMgetty) {
    std::vector<FaxPage> pages;
    for (const std::string& file : reception_.files) {
      pages.push_back({host_.readFile(full(file)), finePage(file)});
    }
    bundle = bundlePages(pages);
  }
  // Read once, so that each try moves on to the next second's name rather than repeating one.
  const long long now = host_.secondsNow();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = faxNameAt(now, attempt, reception_.server);
    const std::string target = inbound_ + "/" + name;
    const bool placed = reception_.server == FaxServer::kHylafax
                            ? host_.linkOrCopy(full(reception_.files.front()), target)
                            : host_.publishNew(target, bundle);
    // False means the name is taken; an existing file is not replaced.
    if (placed) return true;
  }
  say("no free name for the fax in " + inbound_ + "; the fax stays with the server only", true);
  return false;
}

int Hook::runMeridox(const std::string& name, const RunConfig& config) {
  const std::string beside = host_.programDirectory() + "/meridox";
  ProgramStart start;
  // Prefers the meridox that lies beside this program; otherwise the bare name is left for
  // runProgram to find.
  start.argv = {host_.kindOf(beside) == FaxHost::Kind::kFile ? beside : "meridox"};
  start.directory = setup_;
  start.detached = true;
  say("in " + inbound_ + " as " + name + "; meridox runs in " + setup_);
  const ProgramEnd end = host_.runProgram(start);
  const std::string fax = inbound_ + "/" + name;
  const std::string left = "; " + name + ", the status file " + status_ +
                           " and any SEND.BAT stay in " + inbound_ + " (meridox-check --status " +
                           status_ + " " + setup_ + " tells why)";
  // The checks go from start to signal to exit status, because the exit status says something only
  // about a program that started and ended by itself. When it did not start, output holds the
  // reason.
  if (!end.started) {
    say("meridox could not be started: " + end.output + left, true);
    return 1;
  }
  if (end.signal != 0) {
    say("meridox was ended by signal " + std::to_string(end.signal) + left, true);
    return 1;
  }
  const std::string exited = "meridox exit status " + std::to_string(end.exitStatus);
  // 2 means held and 3 forwarded; these are the two results that count as success, and the placed
  // fax is then no longer needed.
  if (end.exitStatus == 2 || end.exitStatus == 3) {
    std::string outcome = end.exitStatus == 3 ? "forwarded to " + config.forwardTarget : "held";
    if (host_.removeFile(fax)) {
      say(outcome + " (" + exited + "); " + name + " removed from " + inbound_);
    } else {
      // The fax was already gone. That is logged as an error only after a forward, where it points
      // to a refused hand-over; the hook still returns 0.
      say(outcome + " (" + exited + "), but " + name + " had left " + inbound_ +
              ": a hand-over the server refused is in " + setAsideFolderOf(fax),
          end.exitStatus == 3);
    }
    return 0;
  }
  // Exit status 0 is no success here: meridox stopped without dealing with the fax. As in the
  // other failures, the fax and status file stay, and the next reception sets them aside.
  if (end.exitStatus == 0) {
    say("meridox was stopped (" + exited + ")" + left, true);
  } else {
    say("meridox failed (" + exited + "), its screen ending in " + lastScreenLines(end.output) +
            left,
        true);
  }
  return 1;
}

}  // namespace

std::optional<Reception> receptionOf(const std::vector<std::string>& args, std::string& problem) {
  std::optional<FaxServer> server = args.empty() ? std::nullopt : serverNamed(args[0]);
  Reception reception;
  if (server == FaxServer::kHylafax && (args.size() == 3 || args.size() == 4)) {
    reception.files = {args[2]};
    if (args.size() == 4) reception.stationId = args[3];
  } else if (server == FaxServer::kMgetty && args.size() >= 6) {
    reception.stationId = args[3];
    reception.files.assign(args.begin() + 5, args.end());
  } else {
    problem = !server ? "the first argument must be hylafax or mgetty"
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

// Works from the last digit to the first, dividing by 36 each time: 35 gives "000000Z" and 36
// gives "0000010". Digits sort before letters in ASCII, so text order is time order. Seven digits
// reach 78364164095; beyond that the upper digits are lost and the order breaks.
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
