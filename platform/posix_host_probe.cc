/*
 * Foretells which error number a file, directory or job step would meet, without changing anything
 * on disk. The refusal methods return that number, or 0 for none: those for paths look with stat
 * or lstat, ask for access under the effective ids and turn errno into a run error. matching and
 * readAt do real listing and reading, and throw RunError on failure. No object state is kept
 * between calls, so an answer holds for the moment it was taken.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/host_probe.h"
#include "platform/posix_files.h"
#include "platform/posix_path.h"
#include "platform/run_error.h"
#include "platform/wildcards.h"

namespace meridox {

namespace {

// The numbers come from the layer's own mapping, so that a foretold failure
// reads as the run's own.

bool isDirectory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory counts. A path that cannot be looked at reads as
  // no directory, whatever the errno.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the text alone: "a/b" gives "a", "/b" gives "/" and "b" gives ".". A trailing slash
// counts as a separator, so "a/b/" gives "a/b"; parentOf normalizes first and so drops it.
std::string parentName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int openNumber(int error, const std::string& path) {
  return runErrorOf(error, FileOperation::kCreate, path);
}

int listingNumber(int error) { return runErrorOf(error, FileOperation::kDelete); }

// The errno that access() with the effective ids gives, or 0.
int accessError(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// What creating a missing `path` would meet in its directory.
int creationRefusal(const std::string& path) {
  const std::string parent = parentName(path);
  if (!isDirectory(parent)) return err::kPathNotFound;
  // Adding an entry takes both write and search permission on the directory. The number is worked
  // out for the file's path, not the directory's.
  if (int error = accessError(parent, W_OK | X_OK)) return openNumber(error, path);
  return 0;
}

const char* kindText(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not an ordinary file";
}

class PosixHostProbe final : public HostProbe {
 public:
  // An absolute path replaces dir altogether. Otherwise one slash is added only where needed: "a"
  // and "a/" with "b" both give "a/b", and an empty dir gives "b".
  std::string join(const std::string& dir, const std::string& path) override {
    if (!path.empty() && path[0] == '/') return path;
    return dir.empty() || dir.back() == '/' ? dir + path : dir + "/" + path;
  }

  std::string afterEntering(const std::string&, const std::string& full) override {
    return normal(full);
  }

  std::string normal(const std::string& full) override {
    // Only the text is worked on: "/a/link/.." becomes "/a/", wherever link leads, and the loop
    // then makes it "/a". The size test keeps the root "/" from becoming empty.
    std::string text = std::filesystem::path(full).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }

  char separator() override { return '/'; }

  std::string parentOf(const std::string& full) override { return parentName(normal(full)); }

  std::string lastOf(const std::string& full) override {
    const std::size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
  }

  HostLook look(const std::string& full) override {
    HostLook look;
    struct stat st;
    // lstat sees the link itself and the stat below its target, so link can be true together with
    // the target's kind and size.
    look.link = ::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // A dangling link leaves here with link set and the other fields as HostLook starts them.
    if (::stat(full.c_str(), &st) != 0) return look;
    look.kind = S_ISREG(st.st_mode)   ? HostLook::Kind::kRegular
                : S_ISDIR(st.st_mode) ? HostLook::Kind::kDirectory
                                      : HostLook::Kind::kOther;
    // This is the owner's write bit, not what the caller may do: a file of mode 0444 is read-only
    // even for root.
    look.readOnly = (st.st_mode & S_IWUSR) == 0;
    look.size = static_cast<std::uint64_t>(st.st_size);
    // Device and inode together name the file, so two hard links to it give the same text, such as
    // "5:12".
    look.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (look.kind == HostLook::Kind::kOther) look.description = kindText(st.st_mode);
    return look;
  }

  int appendRefusal(const std::string& full) override {
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) {
      if (errno == ENOENT) return creationRefusal(full);
      return openNumber(errno, full);
    }
    if (S_ISDIR(st.st_mode)) return err::kPathFileAccessError;
    if (int error = accessError(full, R_OK | W_OK)) return openNumber(error, full);
    // For root the access test passes even on mode 0444, so the owner's write bit is tested apart
    // from it.
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return err::kPathFileAccessError;
    return 0;
  }

  int createRefusal(const std::string& full) override {
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) {
      if (errno == ENOENT) return creationRefusal(full);
      return openNumber(errno, full);
    }
    // The layer opens without following a link and wants an ordinary file.
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return err::kPathFileAccessError;
    if (int error = accessError(full, W_OK)) return openNumber(error, full);
    // Devices and FIFOs can pass the access test, so the kind is checked here as well as the write
    // bit.
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return err::kPathFileAccessError;
    return 0;
  }

  int changeDirectoryRefusal(const std::string& full) override {
    if (full.empty()) return err::kPathNotFound;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) return runErrorOf(errno, FileOperation::kChangeDirectory);
    // stat succeeded, so errno says nothing here and the error has to be named by hand.
    if (!S_ISDIR(st.st_mode)) return runErrorOf(ENOTDIR, FileOperation::kChangeDirectory);
    if (int error = accessError(full, X_OK)) {
      return runErrorOf(error, FileOperation::kChangeDirectory);
    }
    return 0;
  }

  int lockRefusal(const std::string& full) override {
    // The layer opens the directory for reading to lock it, and goes on
    // without the lock where it may search but not list.
    if (int error = accessError(full, R_OK); error != 0 && error != EACCES) {
      return runErrorOf(error, FileOperation::kOpenForReading, ".");
    }
    return 0;
  }

  // Returns sorted paths that carry the pattern's own directory part, with directories left out. A
  // plain name that does not exist throws, while a wildcard without matches gives an empty list.
  std::vector<std::string> matching(const std::string& pattern) override {
    const std::size_t slash = pattern.rfind('/');
    const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::vector<std::string> found;
    if (!hasWildcards(last)) {
      // A leading dot hides a file from wildcards only.
      if (last.empty() || last == "." || last == "..") return found;
      struct stat st;
      // lstat lets a dangling link be found by name, and a link to a directory count as a file.
      if (::lstat(pattern.c_str(), &st) != 0) throw RunError(listingNumber(errno));
      if (!S_ISDIR(st.st_mode)) found.push_back(pattern);
      return found;
    }
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : pattern.substr(0, slash);
    // The deleter closes the directory on the throws in the loop below too.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) throw RunError(listingNumber(errno));
    std::vector<std::string> names;
    for (;;) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end.
      // Without this reset an older errno would pass for a read error.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) throw RunError(err::kDeviceIoError);
        break;
      }
      const std::string_view name = entry->d_name;
      if (name.empty() || name.front() == '.' || !matchesWildcards(last, name)) continue;
      struct stat st;
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The entry went away between readdir and this look, so it no longer counts as a match.
        if (errno == ENOENT) continue;
        throw RunError(err::kPathFileAccessError);
      }
      if (!S_ISDIR(st.st_mode)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    for (const std::string& name : names) found.push_back(prefix + name);
    return found;
  }

  int deleteRefusal(const std::string& full) override {
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) return 0;  // gone meanwhile: the layer skips it
    // A link's own mode bits do not guard it, so the write bit is asked only of other entries.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return err::kPathFileAccessError;
    if (int error = accessError(parentName(full), W_OK | X_OK)) {
      return runErrorOf(error, FileOperation::kDelete);
    }
    return 0;
  }

  std::size_t readAt(const std::string& full, std::uint64_t offset, char* buffer,
                     std::size_t size) override {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw RunError(runErrorOf(errno, FileOperation::kOpenForReading, full));
    std::size_t done = 0;
    while (done < size) {
      // pread may return less than asked, so the loop goes on until size bytes are in or the file
      // ends. A result below size therefore means the end was reached.
      const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        throw RunError(err::kDeviceIoError);
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done;
  }

  std::string writeUnforeseeable(const std::string& full) override {
    HostLook found = look(full);
    if (found.kind == HostLook::Kind::kOther) return found.description;
    return "";
  }

  // Follows the same choice as runBatchJob: an unset COMSPEC means /bin/sh, a name without a slash
  // is looked for on PATH, and one with a slash is tested as it stands. Set but empty is refused,
  // not treated as unset.
  int interpreterRefusal() override {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec == nullptr) return runnable("/bin/sh") ? 0 : err::kIllegalFunctionCall;
    const std::string program = comspec;
    if (program.empty()) return err::kIllegalFunctionCall;
    bool found =
        program.find('/') == std::string::npos ? !onPath(program).empty() : runnable(program);
    return found ? 0 : err::kIllegalFunctionCall;
  }

  std::vector<std::string> interpreterWarnings() override {
    std::vector<std::string> warnings;
    const char* comspec = std::getenv("COMSPEC");
    if (comspec == nullptr) {
      if (onPath("BGFAX").empty()) {
        warnings.push_back(
            "COMSPEC is not set, so the job runs under /bin/sh, and no BGFAX is found on "
            "PATH: the job's call of BGFAX fails");
      }
    } else if (interpreterRefusal() != 0) {
      warnings.push_back("COMSPEC names \"" + std::string(comspec) +
                         "\", which cannot be run: the job cannot start");
    }
    return warnings;
  }
};

}  // namespace

HostProbe& hostProbe() {
  // Built at the first call and kept until the program ends, so the reference may be held.
  static PosixHostProbe probe;
  return probe;
}

}  // namespace meridox
