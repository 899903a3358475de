#include <filesystem>
#include <system_error>

#include "check/log/log_command.h"
#include "check/text/shown_bytes.h"
#include "platform/error_text.h"
#include "platform/host_probe.h"
#include "platform/platform.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

constexpr int kUnusableCommand = 64;

// The name as the system resolves it now, links followed where they exist.
std::string hostFullName(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) return path;
  fs::path canonical = fs::weakly_canonical(absolute, error);
  // weakly_canonical allows a tail that does not exist, so a log not yet written still gets a
  // name; if it fails, the name is only tidied as text.
  return (error ? absolute.lexically_normal() : canonical).string();
}

}  // namespace

int logCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<LogCommand> command = parseLogCommand(args, err);
  if (!command) return kUnusableCommand;
  if (command->dir) {
    // A run starts with its directory current, drive and all.
    std::error_code error;
    std::filesystem::current_path(*command->dir, error);
    if (error) {
      err << "meridox-check: cannot enter " << shownBytes(*command->dir) << ": " << errorText(error)
          << "\n";
      return 2;
    }
  }
  std::unique_ptr<FileSystem> files = makeHostFileSystem();
  const HostProbe probe;
  const NotAFile notAFile = [&probe](const std::string& full) -> std::string {
    const FileState look = probe.look(full);
    if (look.kind == FileState::Kind::kDirectory) return "a directory";
    return look.kind == FileState::Kind::kOther ? look.description : std::string();
  };
  const ListMatching listMatching = [&probe](const std::string& pattern) {
    try {
      return probe.matching(pattern);
    } catch (const RunError&) {
      // No such folder, or none this user may list: nothing set aside to tell.
      return std::vector<std::string>();
    }
  };
  return reportLog(*files, hostFullName, notAFile, listMatching, command->options, out, err);
}

}  // namespace meridox::check
