/*
 * Gives the checker a view of the disk that reads and probes but refuses each call that would
 * change something. A name is made absolute by resolvePath, classified by probePath and then
 * opened, and each failure becomes a RunError number. readFailure hands that number out instead of
 * throwing, and whyUnreadable puts it into words. The calls that write, delete, lock or change
 * directory all end in refuse.
 */
#include "check/read_only_files.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/run_error.h"

namespace meridox::check {

namespace fs = std::filesystem;

namespace {

class StreamInput : public InputFile {
 public:
  // Opening may fail without a throw, so isOpen has to be asked before the first read.
  explicit StreamInput(const std::string& path) : in_(path, std::ios::binary) {}
  bool isOpen() const { return in_.is_open(); }
  std::size_t read(char* buffer, std::size_t size) override {
    in_.read(buffer, static_cast<std::streamsize>(size));
    // gcount is the number of bytes really delivered: less than `size` in the last piece, then 0,
    // which readers take as the end.
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

// Being noreturn lets the overrides below that must return a pointer do without a return
// statement.
[[noreturn]] void refuse(const char* what) {
  throw std::logic_error(std::string("meridox-check must not ") + what);
}

}  // namespace

// Works on the text alone and does not ask the disk. An empty `path` gives `dir` itself: "/s" and
// "" join to "/s/", which loses its slash. A lone "/" is kept.
std::string resolvePath(const std::string& dir, const std::string& path) {
  fs::path joined = !path.empty() && path[0] == '/' ? fs::path(path) : fs::path(dir + "/" + path);
  std::string normal = joined.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string parentOf(const std::string& absolute) {
  std::size_t slash = absolute.rfind('/');
  // A slash at position 0 means the name lies directly in the root, where cutting would leave an
  // empty string.
  if (slash == std::string::npos || slash == 0) return "/";
  return absolute.substr(0, slash);
}

PathState probePath(const std::string& absolute) {
  PathState state;
  std::error_code error;
  fs::file_status link = fs::symlink_status(absolute, error);
  // Set before the early returns, so a link whose target is gone is reported as kMissing with
  // `symlink` true.
  state.symlink = !error && fs::is_symlink(link);
  // Unlike symlink_status this follows links, so the kind and the permissions are those of the
  // target.
  fs::file_status status = fs::status(absolute, error);
  if (error) {
    // not_a_directory arises when a part of the way is a file, as in "file/x"; the name cannot
    // exist then either.
    bool missing =
        error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    state.kind = missing ? PathKind::kMissing : PathKind::kRefused;
    return state;
  }
  switch (status.type()) {
    case fs::file_type::not_found:
      state.kind = PathKind::kMissing;
      return state;
    case fs::file_type::regular:
      state.kind = PathKind::kFile;
      break;
    case fs::file_type::directory:
      state.kind = PathKind::kDirectory;
      break;
    default:
      state.kind = PathKind::kOther;
  }
  // Looks at the owner's write bit, whoever runs the check. Names that are missing or refused
  // returned earlier and keep `readOnly` false.
  state.readOnly = (status.permissions() & fs::perms::owner_write) == fs::perms::none;
  return state;
}

bool sameFile(const std::string& first, const std::string& second) {
  // Equal text counts even when nothing exists there, a case in which equivalent reports an error.
  if (first == second) return true;
  std::error_code error;
  bool same = fs::equivalent(first, second, error);
  return !error && same;
}

void ReadOnlyFiles::checkName(const std::string& path) {
  if (path.empty()) throw RunError(err::kBadFileNameOrNumber);
  if (path.find_first_of("*?") != std::string::npos) throw RunError(err::kBadFileName);
}

int ReadOnlyFiles::readFailure(const std::string& path) {
  try {
    // The returned stream is dropped, and so closed, at once.
    openForReading(path, Sharing::kCompatibility);
    return 0;
  } catch (const RunError& failure) {
    return failure.number();
  }
}

// Probes the disk again to choose the wording, so `number` should come from a fresh attempt on the
// same path.
std::string ReadOnlyFiles::whyUnreadable(const std::string& path, int number) const {
  std::string absolute = resolve(path);
  switch (number) {
    case err::kBadFileNameOrNumber:
      return "the name is empty";
    case err::kBadFileName:
      return "the name holds a wildcard (* or ?)";
    case err::kFileNotFound:
      return absolute + " does not exist";
    case err::kPathNotFound: {
      std::string parent = parentOf(absolute);
      return probePath(parent).kind == PathKind::kMissing
                 ? "the directory " + parent + " does not exist"
                 : parent + " is not a directory";
    }
    case err::kPathFileAccessError:
      return absolute + (probePath(absolute).kind == PathKind::kDirectory
                             ? " is a directory"
                             : " is not an ordinary file");
    case err::kPermissionDenied:
      return "reading " + absolute + " is not permitted";
    default:
      return absolute + " cannot be read";
  }
}

std::unique_ptr<InputFile> ReadOnlyFiles::openForReading(const std::string& path, Sharing) {
  // The raw name is checked before it is resolved, because an empty one would turn into the base
  // directory and fail with another number.
  checkName(path);
  std::string absolute = resolve(path);
  PathState state = probePath(absolute);
  switch (state.kind) {
    case PathKind::kMissing:
      // A missing directory on the way is told apart from a missing file.
      throw RunError(probePath(parentOf(absolute)).kind == PathKind::kDirectory
                         ? err::kFileNotFound
                         : err::kPathNotFound);
    case PathKind::kDirectory:
    case PathKind::kOther:  // a pipe or a device would block or never end
      throw RunError(err::kPathFileAccessError);
    case PathKind::kRefused:
      throw RunError(err::kPermissionDenied);
    case PathKind::kFile:
      break;
  }
  auto input = std::make_unique<StreamInput>(absolute);
  // The probe looked at the kind and not at the right to read, so a refusal can still show up
  // here.
  if (!input->isOpen()) throw RunError(err::kPermissionDenied);
  return input;
}

std::string ReadOnlyFiles::readAll(const std::string& path) {
  // Throws before a byte is read if the name cannot be opened. After that the loop collects pieces
  // of up to 16384 bytes until a read returns 0.
  std::unique_ptr<InputFile> input = openForReading(path, Sharing::kCompatibility);
  std::string bytes;
  char buffer[1 << 14];
  while (std::size_t got = input->read(buffer, sizeof buffer)) bytes.append(buffer, got);
  return bytes;
}

std::unique_ptr<AppendFile> ReadOnlyFiles::openForAppend(const std::string&) { refuse("write"); }
std::unique_ptr<OutputFile> ReadOnlyFiles::createForWriting(const std::string&) { refuse("write"); }
void ReadOnlyFiles::deleteMatching(const std::string&) { refuse("delete"); }
void ReadOnlyFiles::changeDirectory(const std::string&) { refuse("change directory"); }
std::unique_ptr<Lock> ReadOnlyFiles::lockCurrentDirectory() { refuse("lock"); }

}  // namespace meridox::check
