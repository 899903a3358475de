#include "receive/receive_hook.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "console/screens.h"
#include "faxserver/operator_notice.h"
#include "faxserver/page_bundle.h"
#include "faxserver/set_aside.h"
#include "ground/run_config.h"
#include "ground/text_reader.h"
#include "intake/fax_receipt.h"
#include "platform/run_error.h"
#include "receive/setup_places.h"
#include "receive/status_text.h"

namespace meridox {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kNameDigits = 7;
// Names tried before giving up: only names that FAILED/ holds, or that other
// setups sharing the inbound directory took, are passed over.
constexpr int kNameAttempts = 100;
// How long a BGFAX that outlived its meridox may go on handing the fax over:
// its bound on the server's program, the 2 s to end that, and some.
constexpr std::chrono::seconds kBgfaxWait = kHandOverLimit + std::chrono::seconds(10);
// Said of every refusal before the fax reaches the inbound directory.
constexpr char kStaysWithServer[] = "; the fax stays with the server only";

// The setup as the steps hand it on: whom the hook runs as, where the setup
// keeps its files, and, once read, its settings.
struct Setup {
  std::string user;
  SetupPlaces places;
  RunConfig settings;
};

// The fax as placed in the inbound directory: its name and path there, and
// the file held open, so that a fax the server took can still be kept (none
// where it could not be opened again).
struct Placed {
  std::string name;
  std::string path;
  std::unique_ptr<FaxHost::OpenFile> file;
};

// A file we hold open, read as a run reads a file: a status file is read
// without its name being opened again, so a FIFO or a device put in its
// place meanwhile holds nothing up.
class OpenFileInput final : public InputFile {
 public:
  OpenFileInput(FaxHost& host, FaxHost::OpenFile& file) : host_(host), file_(file) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::string bytes = host_.readAt(file_, offset_, size);
    bytes.copy(buffer, bytes.size());
    offset_ += bytes.size();
    return bytes.size();
  }

 private:
  FaxHost& host_;
  FaxHost::OpenFile& file_;
  std::uint64_t offset_ = 0;
};

std::string describe(const RunError& failure) {
  return std::string(standardMessage(failure.number())) + " (error " +
         std::to_string(failure.number()) + ")";
}

// The third item of the plain file at `path`, as a run reads it (the first
// `keep` bytes of it); nullopt when no plain file is there or it has none.
std::optional<std::string> thirdItemOf(FaxHost& host, const std::string& path, std::size_t keep) {
  std::unique_ptr<FaxHost::OpenFile> file = host.openFile(path);
  if (!file) return std::nullopt;
  OpenFileInput input(host, *file);
  TextReader reader(input);
  try {
    std::string item;
    reader.readTextItem(item, 0);
    reader.readTextItem(item, 0);
    reader.readTextItem(item, keep);
    return item;
  } catch (const RunError&) {
    return std::nullopt;
  }
}

// The fax a status file names, as its job line hands it to BGFAX; "" when
// the file cannot be read so or names no plain file.
std::string faxNamedBy(FaxHost& host, const std::string& statusPath) {
  const std::optional<std::string> item = thirdItemOf(host, statusPath, kReceiptColumns);
  if (!item) return "";
  std::string name = receiptFrom(*item).faxFileName;
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.find_first_of(" /") != std::string::npos || name == "." || name == "..") return "";
  return name;
}

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// The status text's name for the fax `name`.
std::string statusTextName(const std::string& name) {
  return stem(name) + std::string(kStatusTextExtension);
}

// The status text beside the fax at `faxPath`.
std::string statusTextBeside(const std::string& faxPath) {
  return joined(folderOf(faxPath), statusTextName(baseName(faxPath)));
}

std::string_view serverTitle(FaxServer server) {
  return server == FaxServer::kHylafax ? "HYLAFAX" : "MGETTY";
}

// mgetty names a page "f", then "n" for normal resolution or "f" for fine.
bool finePage(const std::string& path) {
  const std::string name = baseName(path);
  return !(name.size() > 1 && name[1] == 'n');
}

std::vector<std::string> screenLines(const std::string& output) {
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
  return lines;
}

// The last screen lines meridox wrote, for the log.
std::string lastScreenLines(const std::string& output) {
  const std::vector<std::string> lines = screenLines(output);
  std::string last;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    last += (last.empty() ? "" : " / ") + lines[i];
  }
  return last.empty() ? "nothing" : "\"" + last + "\"";
}

// Whether meridox's screen showed the hold road's line, and never the
// forward road's, which it shows before its job.
bool screenShowsHeld(const std::string& output) {
  bool held = false;
  for (const std::string& line : screenLines(output)) {
    if (line == kNoMatchText) return false;
    if (line == kMatchText) held = true;
  }
  return held;
}

// What a meridox that held or forwarded its fax did, for the log.
std::string doneOutcome(const std::string& forwardTarget, const ProgramEnd& end, bool held) {
  const std::string exited = "meridox exit status " + std::to_string(end.exitStatus);
  std::string outcome;
  if (end.exitStatus == 3) {
    outcome = "forwarded to " + forwardTarget + " (" + exited + ")";
  } else if (end.exitStatus == 2) {
    outcome = "held (" + exited + ")";
  } else {
    outcome = (end.signal != 0 ? "meridox was ended by signal " + std::to_string(end.signal)
                               : "meridox was stopped (" + exited + ")") +
              " once its fax was done (the status file is gone)" +
              (held ? ", its screen telling it was held" : "");
  }
  return outcome;
}

// Why no fax in `folder` is taken back, when that is not FAILED/UNSENT of
// `failed`; "" when it is.
std::string whyNotTakenBackFrom(const std::string& folder, const std::string& failed) {
  const auto normal = [](const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
  };
  const std::string unsent = fateFolder(failed, FaxFate::kNotHandedOver);
  if (folder == normal(fateFolder(failed, FaxFate::kHandedOver))) {
    return "was handed over: the server has it, and only its record is missing, so sending it "
           "again sends it twice";
  }
  if (folder == normal(fateFolder(failed, FaxFate::kNotKnown))) {
    return "is not known to be handed over: look at the server's queue (faxstat -s, faxq), and "
           "only when the server does not have it, move it and its .RCV to " +
           unsent + " and take it back from there";
  }
  if (folder != normal(unsent)) {
    return "is not in " + unsent + ", where this setup keeps the faxes never handed over";
  }
  return "";
}

// What became of a fax set aside for `fate`, for the mail's subject.
std::string setAsideWords(FaxFate fate) {
  return std::string(fateWords(fate)) + ", set aside in " + kSetAsideFolder + "/" +
         std::string(fateFolderName(fate)) + "/";
}

// What the operator does with a fax set aside for `fate` at `where`, for
// the log.
std::string adviceFor(FaxFate fate, const std::string& setup, const std::string& where) {
  switch (fate) {
    case FaxFate::kNotHandedOver:
      return "; once what failed is mended, meridox-receive " + std::string(kRetryOption) + " " +
             setup + " " + where + " sends it again";
    case FaxFate::kNotKnown:
      return "; look at the server's queue (faxstat -s, faxq) before sending it again";
    case FaxFate::kHandedOver:
      break;
  }
  return "; the server has it: do not send it again";
}

class Hook {
 public:
  Hook(const Reception& reception, FaxHost& host, FileSystem& files, std::string settingPath)
      : reception_(reception),
        host_(host),
        files_(files),
        settingPath_(std::move(settingPath)),
        server_(reception.server),
        stays_(reception.retry ? "; the fax stays where it is" : kStaysWithServer) {}

  int run();

 private:
  // Where a fax placed in the inbound directory is once meridox has run.
  struct Found {
    enum class Where { kInbound, kHandingOver, kSetAside, kGone } where;
    std::string path;
    FaxFate fate = FaxFate::kNotKnown;  ///< where BGFAX set it aside
  };

  void say(const std::string& line, bool error = false) {
    told_.push_back(subject_ + ": " + line);
    host_.log(kHookName, told_.back(), error);
  }
  /// Everything but the telling of a fax that did not get through.
  int account();
  /// Once the turn is given back: the mail, or the log line that stands in
  /// for it, about a fax that did not get through.
  void tellOfFailure(int status);
  /// A fax placed in the inbound directory, with what its accounting needs:
  /// the setup's turn, held until the hook has accounted for the fax.
  struct Placement {
    std::unique_ptr<Lock> turn;
    Setup setup;
    std::string takenBack;  ///< for a retry: the fax in FAILED/UNSENT
    Placed placed;
  };
  /// Everything up to the fax in the inbound directory; none when a step
  /// refused, each refusal told.
  std::optional<Placement> place(const std::string& origin);
  /// Whether a termination signal came; then says so, and what it stops.
  bool stopped(const std::string& what);
  /// The files the server handed over, opened while we may still read them;
  /// relative ones are taken from `origin`.
  bool openReception(const std::string& origin);
  /// As root, the identity of the setup directory's owner; then the setup
  /// must be our own. The name of whom we run as; none when refused.
  std::optional<std::string> takeSetupOwnersIdentity(const SetupPlaces& places);
  /// The setup's turn; none when it did not come or the lock file is not ours.
  std::unique_ptr<Lock> takeTurn(const Setup& setup);
  /// The setup with its settings, read as meridox reads them, and the places
  /// they name; none where the fax cannot go there.
  std::optional<Setup> readSetup(const Setup& owned);
  /// What the hook and meridox work on is our own, and with COMSPEC set no
  /// one else can write where the interpreter opens SEND.BAT by name.
  bool setupIsSafe(const Setup& setup);
  /// With COMSPEC set: no one else can write where SEND.BAT is opened by name.
  bool interpreterIsSafe(const SetupPlaces& places);
  /// Whether `path` is missing, or is our own file or directory (no link);
  /// says why not.
  bool oursOrMissing(const Setup& setup, const std::string& what, const std::string& path,
                     bool directory);
  /// What the operator runs to give the files of runs as root to `user`.
  std::string handOverFromRoot(const SetupPlaces& places, const std::string& user) const;
  /// For a retry: the fax (from `origin` where relative) is one set aside as
  /// never handed over, and its status text gives its server and station ID.
  /// Its whole path; none when it may not be taken back.
  std::optional<std::string> mayTakeBack(const Setup& setup, const std::string& origin);
  /// What an earlier run left of the fax `fax` its status file names: the
  /// fate to set it aside for, where it is to be moved from ("" to leave it),
  /// and what the log says of it.
  struct LeftFax {
    FaxFate fate;
    std::string from;
    std::string told;
  };
  LeftFax leftFaxOf(const SetupPlaces& places, const std::string& fax, bool madeByThisVersion);
  void setAsideLeftBehind(const Setup& setup, bool madeByThisVersion);
  bool nameTaken(const SetupPlaces& places, const std::string& name);
  /// The fax in the inbound directory under a name that no fax of the setup
  /// had since `last`; for a retry, moved there from `takenBack`.
  std::optional<Placed> placeFax(const Setup& setup, const Lock& turn,
                                 std::optional<unsigned long long> last,
                                 const std::string& takenBack);
  /// Writes the status file; when it cannot be, the fax goes aside.
  bool writeStatus(const Setup& setup, const Placed& placed, const std::string& takenBack);
  int runMeridox(const Setup& setup, const Placed& placed, const Lock& turn);
  /// After a meridox that ended before its record: where the fax is tells
  /// what became of it.
  int accountUnfinished(const Setup& setup, const Placed& placed, const ProgramEnd& end);
  /// After a meridox that held or forwarded its fax.
  int accountDone(const Setup& setup, const Placed& placed, const ProgramEnd& end);
  /// A held fax has no more use in the inbound directory.
  void removeHeld(const SetupPlaces& places, const Placed& placed, const std::string& outcome);
  Found findFax(const SetupPlaces& places, const Placed& placed);
  /// The fax's lock, taken once no BGFAX holds it: a meridox that ended
  /// before its job may have left one at work on the fax. nullptr when it
  /// cannot be had.
  std::unique_ptr<Lock> untilBgfaxIsDone(const Placed& placed);
  /// Sets the fax aside with its status text for `fate` (or as BGFAX set it
  /// aside), saying `why`; returns 1 for the hook's exit status.
  int setFaxAside(const Setup& setup, const Placed& placed, FaxFate fate, const std::string& why);
  /// Moves the fax found at `found` aside for `fate`; where it is now, ""
  /// when it is gone.
  std::string moveAside(const SetupPlaces& places, const Placed& placed, const Found& found,
                        FaxFate fate);
  /// Where a fax that cannot be set aside, found at `found`, is left, for
  /// the log: one never handed over goes, as the server keeps its own.
  std::string leftWhereItIs(const SetupPlaces& places, const Placed& placed, const Found& found,
                            FaxFate fate);
  std::string statusText(const std::string& name) const {
    return statusFileText(serverTitle(server_), name, stationId_);
  }

  const Reception& reception_;
  FaxHost& host_;
  FileSystem& files_;
  const std::string settingPath_;
  FaxServer server_;
  const std::string stays_;
  std::vector<std::unique_ptr<FaxHost::OpenFile>> received_;
  std::string subject_;
  std::string stationId_;
  std::vector<std::string> told_;  ///< what the system log got of this fax
  /// What became of a fax that did not get through, for the mail's subject.
  std::string outcome_;
  /// Whether its person hears of a fax that did not get through: not of
  /// one the server has, nor of a retry refused before it was tried.
  bool tellOfIt_ = true;
  bool serverKnown_ = true;    ///< server_ is the fax's (a retry's, once read)
  std::string meridoxOutput_;  ///< what meridox and its job wrote
  /// A fax that an earlier run left, set aside: its name, what became of it
  /// and the line that told it.
  struct LeftBehind {
    std::string fax, outcome, told;
  };
  std::optional<LeftBehind> leftBehind_;
};

int Hook::run() {
  const int status = account();
  tellOfFailure(status);
  if (leftBehind_) {
    const std::string about = "the fax " + leftBehind_->fax + " of an earlier run";
    tellOperator(host_, kHookName, about, server_,
                 std::string(kHookName) + ": " + about +
                     ", which ended before it told of it: " + leftBehind_->outcome,
                 {"meridox-receive found what an earlier run left in the inbound directory, and "
                  "set it aside (tag " +
                      std::string(kHookName) + " in the system log):",
                  "", leftBehind_->told});
  }
  return status;
}

void Hook::tellOfFailure(int status) {
  if (status == 0 || !tellOfIt_) return;
  FaxServer server = server_;
  if (!serverKnown_) {
    if (const ServerSetting setting = readServerSetting(host_, settingPath_); setting.server) {
      server = *setting.server;
    }
  }
  std::vector<std::string> lines = {
      "meridox-receive could not see this fax through to the fax server. What it told the "
      "system log (tag " +
          std::string(kHookName) + "):",
      ""};
  for (const std::string& line : told_) lines.push_back(line);
  std::vector<std::string> bgfax;
  for (const std::string& line : screenLines(meridoxOutput_)) {
    if (line.rfind("BGFAX: ", 0) == 0) bgfax.push_back(line);
  }
  if (!bgfax.empty()) {
    lines.push_back("");
    lines.push_back("What BGFAX, which hands the fax to the server, told (tag BGFAX):");
    lines.push_back("");
    for (const std::string& line : bgfax) lines.push_back(line);
  }
  lines.push_back("");
  lines.push_back(
      "This mail goes once for each fax that does not get through, and again for "
      "each meridox-receive --retry of it that fails.");
  tellOperator(host_, kHookName, subject_, server,
               std::string(kHookName) + ": " + subject_ + ": " + outcome_, lines);
}

int Hook::account() {
  host_.holdTerminations();
  const std::string origin = host_.currentDirectory();
  stationId_ = stationIdForStatus(reception_.stationId);
  subject_ = reception_.retry
                 ? "fax " + reception_.files.front() + " taken back"
                 : "fax " + reception_.files.front() +
                       (reception_.files.size() > 1
                            ? " (" + std::to_string(reception_.files.size()) + " pages)"
                            : "") +
                       " from \"" + stationId_ + "\"";
  serverKnown_ = !reception_.retry;
  outcome_ = reception_.retry ? "not sent again, and it stays where it is"
                              : "neither forwarded nor held, and it stays with the server only";
  std::optional<Placement> placement;
  try {
    placement = place(origin);
  } catch (const std::exception& failure) {
    say(std::string(failure.what()) + stays_, true);
    return 1;
  }
  if (!placement) return 1;
  // From here the fax is in the inbound directory, and ours to account for.
  const Setup& setup = placement->setup;
  const Placed& placed = placement->placed;
  try {
    if (!writeStatus(setup, placed, placement->takenBack)) return 1;
    if (const int signal = host_.heldTermination()) {
      return setFaxAside(setup, placed, FaxFate::kNotHandedOver,
                         "stopped by signal " + std::to_string(signal) + " before meridox ran");
    }
    return runMeridox(setup, placed, *placement->turn);
  } catch (const std::exception& failure) {
    // Whatever became of it is not known here: it must not be sent again
    // unseen.
    return setFaxAside(setup, placed, FaxFate::kNotKnown, failure.what());
  }
}

std::optional<Hook::Placement> Hook::place(const std::string& origin) {
  if (!reception_.retry && !openReception(origin)) return std::nullopt;
  const SetupPlaces places = placesOf(wholePath(origin, reception_.setupDir));
  const std::optional<std::string> user = takeSetupOwnersIdentity(places);
  if (!user) return std::nullopt;
  if (stopped("before its turn" + stays_)) return std::nullopt;
  Placement placement;
  placement.setup = {*user, places, {}};
  placement.turn = takeTurn(placement.setup);
  if (!placement.turn) return std::nullopt;
  std::optional<Setup> setup = readSetup(placement.setup);
  if (!setup || !setupIsSafe(*setup)) return std::nullopt;
  placement.setup = std::move(*setup);
  if (reception_.retry) {
    const std::optional<std::string> back = mayTakeBack(placement.setup, origin);
    if (!back) return std::nullopt;
    placement.takenBack = *back;
  }
  const std::optional<unsigned long long> last = faxNumberOf(host_.lockText(*placement.turn));
  if (host_.kindOf(placement.setup.places.status) != FaxHost::Kind::kMissing) {
    setAsideLeftBehind(placement.setup, last.has_value());
  }
  if (stopped("before the fax was placed" + stays_)) return std::nullopt;
  std::optional<Placed> placed =
      placeFax(placement.setup, *placement.turn, last, placement.takenBack);
  if (!placed) return std::nullopt;
  placement.placed = std::move(*placed);
  return placement;
}

bool Hook::stopped(const std::string& what) {
  const int signal = host_.heldTermination();
  if (signal == 0) return false;
  say("stopped by signal " + std::to_string(signal) + " " + what, true);
  return true;
}

bool Hook::openReception(const std::string& origin) {
  for (const std::string& file : reception_.files) {
    received_.push_back(host_.openFile(wholePath(origin, file)));
    if (!received_.back()) {
      say(file + " is not a file; nothing done", true);
      return false;
    }
  }
  return true;
}

std::optional<std::string> Hook::takeSetupOwnersIdentity(const SetupPlaces& places) {
  FaxHost::Facts setup = host_.factsOf(places.setup, true);
  if (setup.kind != FaxHost::Kind::kDirectory) {
    say("the setup directory " + places.setup + " does not exist" + stays_, true);
    return std::nullopt;
  }
  if (host_.userId() == 0 && setup.owner != 0) {
    host_.becomeUser(setup.owner);
    setup = host_.factsOf(places.setup, true);
  }
  const unsigned me = host_.userId();
  const std::string user = host_.userName(me);
  if (setup.owner == me && (me != 0 || reception_.allowRoot)) return user;
  if (setup.owner == me) {
    say("the setup directory " + places.setup +
            " is root's, and meridox does not run as root: give " +
            "the setup to the user it is to run as (as root: chown -R USER: " + places.setup +
            ", and the inbound directory and status file where MERIDOX.CFG names them " +
            "elsewhere" +
            (reception_.server == FaxServer::kMgetty
                 ? "; and a line USER in /etc/mgetty/fax.allow, so that faxspool takes its faxes"
                 : "") +
            "), or call meridox-receive with " + kAllowRootOption + stays_,
        true);
  } else if (setup.owner == 0) {
    say("the setup directory " + places.setup + " is root's, not " + user +
            "'s, whom meridox-receive runs as: " + handOverFromRoot(places, user) + stays_,
        true);
  } else {
    say("the setup directory " + places.setup + " is " + host_.userName(setup.owner) + "'s, not " +
            user + "'s, whom meridox-receive runs as: it works only in a setup of its own" + stays_,
        true);
  }
  return std::nullopt;
}

std::string Hook::handOverFromRoot(const SetupPlaces& places, const std::string& user) const {
  std::string paths = places.setup;
  auto under = [](const std::string& path, const std::string& dir) {
    return path.rfind(dir + "/", 0) == 0;
  };
  if (!places.inbound.empty() && !under(places.inbound, places.setup)) {
    paths += " " + places.inbound;
  }
  if (!places.status.empty() && !under(places.status, places.setup) &&
      !under(places.status, places.inbound)) {
    paths += " " + places.status;
  }
  return "as root, run chown -R " + user + ": " + paths +
         (reception_.server == FaxServer::kMgetty
              ? ", and add a line " + user +
                    " to /etc/mgetty/fax.allow, so that faxspool takes its faxes"
              : "");
}

bool Hook::oursOrMissing(const Setup& setup, const std::string& what, const std::string& path,
                         bool directory) {
  const FaxHost::Facts facts = host_.factsOf(path, false);
  if (facts.kind == FaxHost::Kind::kMissing) return true;
  const FaxHost::Kind wanted = directory ? FaxHost::Kind::kDirectory : FaxHost::Kind::kFile;
  std::string why;
  if (facts.kind == FaxHost::Kind::kLink) {
    why = " is a symbolic link, which the hook does not follow";
  } else if (facts.kind != wanted) {
    why = directory ? " is not a directory"
                    : std::string(" is not a plain file (") +
                          (facts.kind == FaxHost::Kind::kDirectory ? "a directory"
                                                                   : "a FIFO or a device") +
                          "), which the hook never moves, copies, removes or waits for";
  } else if (facts.owner == 0 && host_.userId() != 0) {
    why =
        " is root's, made when meridox ran as root: " + handOverFromRoot(setup.places, setup.user);
  } else if (facts.owner != host_.userId()) {
    why = " is " + host_.userName(facts.owner) + "'s, not " + setup.user +
          "'s, whom meridox-receive runs as: another user's file could stand in for ours";
  } else {
    return true;
  }
  say(what + " " + path + why + stays_, true);
  return false;
}

std::unique_ptr<Lock> Hook::takeTurn(const Setup& setup) {
  const std::string& lock = setup.places.lock;
  if (!oursOrMissing(setup, "the lock file", lock, false)) return nullptr;
  std::unique_ptr<Lock> turn = host_.lockFile(lock, kTurnWait);
  if (!turn && !stopped("while it waited for its turn" + stays_)) {
    say("its turn (a lock on " + lock + ") did not come within " +
            std::to_string(kTurnWait.count()) + " s" + stays_,
        true);
  }
  return turn;
}

std::optional<Setup> Hook::readSetup(const Setup& owned) {
  const SetupPlaces& found = owned.places;
  RunConfig config;
  try {
    files_.changeDirectory(found.setup);
    loadRunConfig(files_, config);
  } catch (const RunError& failure) {
    say(found.config + " cannot be read as meridox reads it: " + describe(failure) +
            "; meridox-check " + found.setup + " tells why" + stays_,
        true);
    return std::nullopt;
  }
  ServerSetting setting = readServerSetting(host_, settingPath_);
  if (setting.server != reception_.server && !reception_.retry) {
    say("the fax server setting " + settingPath_ +
            (setting.server ? " names " + std::string(serverName(*setting.server))
                            : ": " + setting.problem) +
            ", but this fax came from " + std::string(serverName(reception_.server)) +
            ": a forward hands it to the server the setting names",
        true);
  }
  Setup setup{owned.user, placesOf(found.setup, config), config};
  const std::string& inbound = setup.places.inbound;
  if (inbound.empty()) {
    say("the inbound directory (line 8 of " + std::string(kConfigFileName) +
            ") names no directory" + stays_,
        true);
    return std::nullopt;
  }
  if (host_.kindOf(inbound) != FaxHost::Kind::kDirectory) {
    say("the inbound directory " + inbound + " (line 8 of " + kConfigFileName + ") does not exist" +
            stays_,
        true);
    return std::nullopt;
  }
  return setup;
}

bool Hook::setupIsSafe(const Setup& setup) {
  const SetupPlaces& places = setup.places;
  if (!oursOrMissing(setup, "the status file (line 3 of " + std::string(kConfigFileName) + ")",
                     places.status, false) ||
      !oursOrMissing(setup, "the folder", places.failed, true)) {
    return false;
  }
  for (const FaxFate fate : kFaxFates) {
    if (!oursOrMissing(setup, "the folder", fateFolder(places.failed, fate), true)) return false;
  }
  // meridox appends to it as we are; one that runs as root made it root's.
  const FaxHost::Facts logFacts = host_.factsOf(places.log, true);
  if (logFacts.kind != FaxHost::Kind::kMissing && logFacts.owner == 0 && host_.userId() != 0) {
    say("the log " + places.log + " is root's, made when meridox ran as root: " +
            handOverFromRoot(places, setup.user) + stays_,
        true);
    return false;
  }
  return !host_.hasEnvironment("COMSPEC") || interpreterIsSafe(places);
}

bool Hook::interpreterIsSafe(const SetupPlaces& places) {
  const std::pair<const char*, std::string> written[] = {{"the setup directory", places.setup},
                                                         {"the inbound directory", places.inbound},
                                                         {"the folder", places.failed}};
  for (const auto& [what, path] : written) {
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
            "and " + what + " " + path + " " + who + stays_,
        true);
    return false;
  }
  return true;
}

std::optional<std::string> Hook::mayTakeBack(const Setup& setup, const std::string& origin) {
  const std::string takenBack = std::filesystem::path(wholePath(origin, reception_.files.front()))
                                    .lexically_normal()
                                    .string();
  std::string why = whyNotTakenBackFrom(folderOf(takenBack), setup.places.failed);
  const FaxHost::Facts facts = host_.factsOf(takenBack, false);
  if (why.empty() && (facts.kind != FaxHost::Kind::kFile || facts.owner != host_.userId())) {
    why = "is not a plain file of " + setup.user + "'s";
  }
  const std::string rcv = statusTextBeside(takenBack);
  std::optional<StatusFacts> status;
  if (why.empty()) {
    const std::optional<std::string> item = thirdItemOf(host_, rcv, 4096);
    if (item) status = statusFactsOf(*item);
    if (!status || (status->serverTitle != serverTitle(FaxServer::kHylafax) &&
                    status->serverTitle != serverTitle(FaxServer::kMgetty))) {
      why = "has no status text " + rcv + " beside it that tells its server and its station ID";
    } else {
      server_ = status->serverTitle == serverTitle(FaxServer::kHylafax) ? FaxServer::kHylafax
                                                                        : FaxServer::kMgetty;
      stationId_ = status->stationId;
    }
  }
  if (!why.empty()) {
    tellOfIt_ = false;
    say(takenBack + " " + why + "; nothing done", true);
    return std::nullopt;
  }
  serverKnown_ = true;
  subject_ = "fax " + takenBack + " from \"" + stationId_ + "\", taken back";
  return takenBack;
}

Hook::LeftFax Hook::leftFaxOf(const SetupPlaces& places, const std::string& fax,
                              bool madeByThisVersion) {
  // What an earlier version left may have been sent, whatever is left of it.
  LeftFax left{FaxFate::kNotKnown, "", ""};
  if (fax.empty()) {
    left.told = "; it names no fax";
    return left;
  }
  const std::string inInbound = joined(places.inbound, fax);
  const FaxHost::Facts facts = host_.factsOf(inInbound, false);
  const FaxHost::Facts handing = host_.factsOf(handingOverPathOf(inInbound), false);
  if (facts.kind == FaxHost::Kind::kFile && facts.owner == host_.userId()) {
    if (madeByThisVersion) left.fate = FaxFate::kNotHandedOver;
    left.from = inInbound;
  } else if (handing.kind == FaxHost::Kind::kFile && handing.owner == host_.userId()) {
    left.from = handingOverPathOf(inInbound);
  } else if (facts.kind == FaxHost::Kind::kMissing) {
    left.told = "; its fax " + fax + " is not in " + places.inbound;
    for (const FaxFate aside : kFaxFates) {
      const std::string folder = fateFolder(places.failed, aside);
      if (host_.kindOf(joined(folder, fax)) == FaxHost::Kind::kFile) {
        left.fate = aside;
        left.told = "; its fax " + fax + " is set aside in " + folder;
      }
    }
  } else {
    left.told = "; its fax " + fax + " is left where it is, as " +
                (facts.kind == FaxHost::Kind::kLink   ? std::string("a symbolic link")
                 : facts.kind != FaxHost::Kind::kFile ? std::string("no plain file")
                                                      : host_.userName(facts.owner) + "'s file");
  }
  return left;
}

void Hook::setAsideLeftBehind(const Setup& setup, bool madeByThisVersion) {
  const SetupPlaces& places = setup.places;
  const std::string fax = faxNamedBy(host_, places.status);
  std::string told = "the status file " + places.status + " is left from a run that ended before ";
  told += "its fax was accounted for";
  const LeftFax left = leftFaxOf(places, fax, madeByThisVersion);
  const FaxFate fate = left.fate;
  const std::string& faxFrom = left.from;
  told += " (" + std::string(fateWords(fate)) + "): moved to ";
  told += setAside(host_, places.status, places.failed, fate,
                   fax.empty() ? baseName(places.status) : statusTextName(fax));
  if (!faxFrom.empty()) {
    told += ", its fax " + fax + " to " + setAside(host_, faxFrom, places.failed, fate, fax);
  }
  say(told + left.told, true);
  // The run that left it ended before it could tell of it.
  if (!faxFrom.empty()) {
    leftBehind_ = {fax, setAsideWords(fate), told_.back()};
  }
}

bool Hook::nameTaken(const SetupPlaces& places, const std::string& name) {
  const std::string inInbound = joined(places.inbound, name);
  std::vector<std::string> taken = {inInbound, handingOverPathOf(inInbound),
                                    joined(places.failed, name)};
  for (const FaxFate fate : kFaxFates) {
    const std::string folder = fateFolder(places.failed, fate);
    taken.push_back(joined(folder, name));
    taken.push_back(joined(folder, statusTextName(name)));
  }
  for (const std::string& place : taken) {
    if (host_.factsOf(place, false).kind != FaxHost::Kind::kMissing) return true;
  }
  return false;
}

std::optional<Placed> Hook::placeFax(const Setup& setup, const Lock& turn,
                                     std::optional<unsigned long long> last,
                                     const std::string& takenBack) {
  std::vector<PageSource> pages;
  for (std::size_t i = 0;
       reception_.server == FaxServer::kMgetty && !reception_.retry && i < received_.size(); ++i) {
    FaxHost::OpenFile& page = *received_[i];
    const std::uint64_t size = host_.sizeOf(page);
    pages.push_back({size, finePage(reception_.files[i]), [this, &page, size](const auto& sink) {
                       host_.copyOut(page, 0, size, sink);
                     }});
  }
  unsigned long long number = nextFaxNumber(last, host_.secondsNow());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++number) {
    Placed placed;
    placed.name = faxNameOf(number, server_);
    if (nameTaken(setup.places, placed.name)) continue;
    placed.path = joined(setup.places.inbound, placed.name);
    // Kept before the name is used: no fax of this setup gets it again.
    host_.setLockText(turn, placed.name + "\n");
    bool done;
    if (reception_.retry) {
      done = host_.moveNew(takenBack, placed.path, FaxHost::Place::kAnyFolder);
    } else if (server_ == FaxServer::kHylafax) {
      done = host_.linkOrCopy(*received_.front(), placed.path, FaxHost::Place::kAnyFolder);
    } else {
      done = host_.publishMade(placed.path, FaxHost::Place::kAnyFolder,
                               [&](const FaxHost::ByteSink& sink) { streamBundle(pages, sink); });
    }
    if (!done) continue;
    try {
      placed.file = host_.openFile(placed.path);
    } catch (const std::system_error&) {
      // Then a fax the server took is told of, not kept.
    }
    return placed;
  }
  say("no free name for the fax in " + setup.places.inbound + stays_, true);
  return std::nullopt;
}

bool Hook::writeStatus(const Setup& setup, const Placed& placed, const std::string& takenBack) {
  const SetupPlaces& places = setup.places;
  std::string why;
  try {
    if (host_.publishNew(places.status, statusText(placed.name))) {
      if (reception_.retry) {
        const std::string rcv = statusTextBeside(takenBack);
        std::string left;
        try {
          host_.removeFile(rcv);
        } catch (const std::system_error& failure) {
          left = "; its old status text " + rcv + " stays: " + failure.what();
        }
        say(takenBack + " is in " + places.inbound + " again, as " + placed.name + left,
            !left.empty());
      }
      return true;
    }
    why = "a status file " + places.status + " appeared meanwhile and is left as it is";
  } catch (const std::system_error& failure) {
    why = std::string("its status file cannot be written: ") + failure.what();
  }
  if (reception_.retry) {
    try {
      // Back where it was, with its status text, as if never taken.
      if (host_.moveNew(placed.path, takenBack, FaxHost::Place::kOwnFolder)) {
        say(why + "; the fax is back in " + takenBack, true);
        return false;
      }
    } catch (const std::system_error&) {
      // Then it goes aside again, under its new name.
    }
  }
  setFaxAside(setup, placed, FaxFate::kNotHandedOver, why);
  return false;
}

int Hook::runMeridox(const Setup& setup, const Placed& placed, const Lock& turn) {
  const SetupPlaces& places = setup.places;
  const std::string beside = joined(host_.programDirectory(), "meridox");
  ProgramStart start;
  start.argv = {host_.kindOf(beside) == FaxHost::Kind::kFile ? beside : "meridox"};
  start.directory = places.setup;
  start.detached = true;
  // meridox holds the turn with us: a hook that is killed leaves it with
  // the run, which waits for its job.
  start.sharedLock = &turn;
  say("in " + places.inbound + " as " + placed.name + "; meridox runs in " + places.setup + " as " +
      setup.user);
  const ProgramEnd end = host_.runProgram(start);
  meridoxOutput_ = end.output;
  if (!end.started) {
    return setFaxAside(setup, placed, FaxFate::kNotHandedOver,
                       "meridox could not be started: " + end.output);
  }
  const std::unique_ptr<Lock> faxLock = untilBgfaxIsDone(placed);
  // A run that a signal or a break ended once its fax was done (the status
  // file goes with its record) has held or forwarded it.
  const bool statusGone = host_.kindOf(places.status) == FaxHost::Kind::kMissing;
  const bool done = end.exitStatus == 2 || end.exitStatus == 3 ||
                    (statusGone && (end.signal != 0 || end.exitStatus == 0));
  return done ? accountDone(setup, placed, end) : accountUnfinished(setup, placed, end);
}

int Hook::accountUnfinished(const Setup& setup, const Placed& placed, const ProgramEnd& end) {
  const std::string exited = "meridox exit status " + std::to_string(end.exitStatus);
  std::string how = end.signal != 0 ? "meridox was ended by signal " + std::to_string(end.signal)
                    : end.exitStatus == 0
                        ? "meridox was stopped (" + exited + ")"
                        : "meridox failed (" + exited + "), its screen ending in " +
                              lastScreenLines(end.output) + ",";
  how += " before its record";
  const Found found = findFax(setup.places, placed);
  switch (found.where) {
    case Found::Where::kGone:
      return setFaxAside(setup, placed, FaxFate::kHandedOver,
                         how + ", once BGFAX had handed the fax to the server");
    case Found::Where::kHandingOver:
      return setFaxAside(setup, placed, FaxFate::kNotKnown,
                         how + ", while BGFAX handed the fax over");
    case Found::Where::kInbound:
      return setFaxAside(setup, placed, FaxFate::kNotHandedOver,
                         how + ", before the fax reached the server");
    case Found::Where::kSetAside:
      break;
  }
  return setFaxAside(setup, placed, found.fate, how + ", and BGFAX set the fax aside");
}

int Hook::accountDone(const Setup& setup, const Placed& placed, const ProgramEnd& end) {
  const SetupPlaces& places = setup.places;
  const bool held = end.exitStatus == 2 || (end.exitStatus != 3 && screenShowsHeld(end.output));
  const std::string outcome = doneOutcome(setup.settings.forwardTarget, end, held);
  const Found found = findFax(places, placed);
  if (held && found.where == Found::Where::kInbound) {
    removeHeld(places, placed, outcome);
    return 0;
  }
  if (held && found.where == Found::Where::kGone) {
    say(outcome + ", but " + placed.name + " had left " + places.inbound, true);
    return 0;
  }
  switch (found.where) {
    case Found::Where::kGone:
      say(outcome + "; BGFAX handed " + placed.name + " to the server, and took it from " +
          places.inbound);
      return 0;
    case Found::Where::kHandingOver:
      return setFaxAside(setup, placed, FaxFate::kNotKnown,
                         outcome + ", but BGFAX did not end its hand-over");
    case Found::Where::kInbound:
      return setFaxAside(setup, placed, FaxFate::kNotHandedOver,
                         outcome + ", but the fax never reached the server (BGFAX did not take " +
                             "it from " + places.inbound +
                             ": its line in the system log, or else " +
                             "meridox's job, tells why)");
    case Found::Where::kSetAside:
      break;
  }
  return setFaxAside(
      setup, placed, found.fate,
      outcome + ", but BGFAX set the fax aside (its line in the system log tells why)");
}

void Hook::removeHeld(const SetupPlaces& places, const Placed& placed, const std::string& outcome) {
  try {
    host_.removeFile(placed.path);
  } catch (const std::system_error& failure) {
    say(outcome + ", but " + placed.name + " cannot be removed from " + places.inbound + ": " +
            failure.what() + "; it stays as " + placed.path,
        true);
    return;
  }
  say(outcome + "; " + placed.name + " removed from " + places.inbound);
}

std::unique_ptr<Lock> Hook::untilBgfaxIsDone(const Placed& placed) {
  if (!placed.file) return nullptr;
  try {
    std::unique_ptr<Lock> lock = host_.lockOpenFile(*placed.file, std::chrono::milliseconds(0));
    if (lock) return lock;
    say("meridox has ended, but a BGFAX of its job still hands the fax over: the hook waits for "
        "it, at most " +
        std::to_string(kBgfaxWait.count()) + " s");
    lock = host_.lockOpenFile(*placed.file, kBgfaxWait);
    if (!lock) {
      const int signal = host_.heldTermination();
      say(signal != 0 ? "the wait for that BGFAX ended by signal " + std::to_string(signal)
                      : std::string("that BGFAX did not end within the wait"),
          true);
    }
    return lock;
  } catch (const std::system_error& failure) {
    say(std::string("the fax's lock cannot be had: ") + failure.what(), true);
    return nullptr;
  }
}

Hook::Found Hook::findFax(const SetupPlaces& places, const Placed& placed) {
  const auto ours = [this](const std::string& path) {
    const FaxHost::Facts facts = host_.factsOf(path, false);
    return facts.kind == FaxHost::Kind::kFile && facts.owner == host_.userId();
  };
  if (ours(placed.path)) return {Found::Where::kInbound, placed.path};
  if (ours(handingOverPathOf(placed.path))) {
    return {Found::Where::kHandingOver, handingOverPathOf(placed.path)};
  }
  for (const FaxFate fate : kFaxFates) {
    const std::string aside = joined(fateFolder(places.failed, fate), placed.name);
    if (ours(aside)) return {Found::Where::kSetAside, aside, fate};
  }
  return {Found::Where::kGone, ""};
}

int Hook::setFaxAside(const Setup& setup, const Placed& placed, FaxFate wanted,
                      const std::string& why) {
  const SetupPlaces& places = setup.places;
  const Found found = findFax(places, placed);
  const FaxFate fate = found.where == Found::Where::kSetAside ? found.fate : wanted;
  // The server has it: nothing for its person to do.
  tellOfIt_ = fate != FaxFate::kHandedOver;
  outcome_ = std::string(fateWords(fate)) + ", and it could not be set aside";
  std::string told = why + ": " + std::string(fateWords(fate));
  std::string where;
  try {
    where = moveAside(places, placed, found, fate);
    told += where.empty() ? "; the fax is gone from " + places.inbound : "; the fax is " + where;
    const std::string rcv = statusTextName(placed.name);
    const FaxHost::Facts status = host_.factsOf(places.status, false);
    const std::string rcvAt =
        status.kind == FaxHost::Kind::kFile
            ? setAside(host_, places.status, places.failed, fate, rcv)
            : setAsideNew(host_, places.failed, fate, rcv,
                          [text = statusText(placed.name)](const auto& sink) { sink(text); });
    told += ", its status text " + rcvAt;
    outcome_ = setAsideWords(fate);
  } catch (const std::system_error& failure) {
    told += std::string(", but it cannot be set aside: ") + failure.what() +
            leftWhereItIs(places, placed, found, fate);
    say(told, true);
    return 1;
  }
  say(told + adviceFor(fate, places.setup, where), true);
  return 1;
}

std::string Hook::moveAside(const SetupPlaces& places, const Placed& placed, const Found& found,
                            FaxFate fate) {
  switch (found.where) {
    case Found::Where::kInbound:
    case Found::Where::kHandingOver:
      return setAside(host_, found.path, places.failed, fate, placed.name);
    case Found::Where::kSetAside:
      return found.path;
    case Found::Where::kGone:
      break;
  }
  // BGFAX took it from the inbound directory, as it does once the server
  // has it; we keep what we still hold.
  return placed.file ? setAsideLink(host_, *placed.file, places.failed, fate, placed.name) : "";
}

std::string Hook::leftWhereItIs(const SetupPlaces& places, const Placed& placed, const Found& found,
                                FaxFate fate) {
  if (found.where != Found::Where::kInbound || fate != FaxFate::kNotHandedOver ||
      reception_.retry) {
    return "; it stays as " + (found.path.empty() ? placed.path : found.path);
  }
  try {
    host_.removeFile(found.path);
    // A fax that can go nowhere in the inbound directory is one that no
    // later run would find: the server's own copy is the one to keep.
    std::string told = "; " + placed.name + " is removed from " + places.inbound +
                       ", and the server keeps its own (" + reception_.files.front() +
                       (reception_.files.size() > 1 ? "..." : "") + ")";
    if (host_.factsOf(places.status, false).kind == FaxHost::Kind::kFile) {
      host_.removeFile(places.status);
    }
    return told;
  } catch (const std::system_error& removal) {
    return std::string("; it stays as ") + found.path + ": " + removal.what();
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
  if (!args.empty() && args[0] == kRetryOption) {
    if (args.size() != 3) {
      problem = std::string(kRetryOption) + " takes the setup directory and a fax in FAILED/UNSENT";
      return std::nullopt;
    }
    reception.retry = true;
    reception.setupDir = args[1];
    reception.files = {args[2]};
    return reception;
  }
  std::optional<FaxServer> server = args.empty() ? std::nullopt : serverNamed(args[0]);
  if (server == FaxServer::kHylafax && (args.size() == 3 || args.size() == 4)) {
    reception.files = {args[2]};
    if (args.size() == 4) reception.stationId = args[3];
  } else if (server == FaxServer::kMgetty && args.size() >= 6) {
    reception.stationId = args[3];
    reception.files.assign(args.begin() + 5, args.end());
  } else {
    problem = !server ? std::string("the first argument must be hylafax, mgetty or ") +
                            kRetryOption + " (after " + kAllowRootOption + ", if given)"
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

std::string faxNameOf(unsigned long long number, FaxServer server) {
  std::string name(kNameDigits, '0');
  for (std::size_t i = name.size(); i-- > 0; number /= 36) name[i] = kDigits[number % 36];
  return name + (server == FaxServer::kHylafax ? ".TIF" : ".TAR");
}

std::optional<unsigned long long> faxNumberOf(std::string_view name) {
  if (name.size() < kNameDigits) return std::nullopt;
  unsigned long long number = 0;
  for (std::size_t i = 0; i < kNameDigits; ++i) {
    const char* digit = std::char_traits<char>::find(kDigits, 36, name[i]);
    if (digit == nullptr) return std::nullopt;
    number = number * 36 + static_cast<unsigned long long>(digit - kDigits);
  }
  return number;
}

unsigned long long nextFaxNumber(std::optional<unsigned long long> last, long long seconds) {
  const unsigned long long now = seconds > 0 ? static_cast<unsigned long long>(seconds) : 0;
  return last && *last >= now ? *last + 1 : now;
}

int receiveFax(const Reception& reception, FaxHost& host, FileSystem& files,
               const std::string& settingPath) {
  return Hook(reception, host, files, settingPath).run();
}

}  // namespace meridox
