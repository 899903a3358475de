#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/error_text.h"
#include "platform/host_probe.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/posix_path.h"
#include "platform/run_error.h"

namespace meridox {

namespace {

// Linux's own rules throughout: its capabilities, its attributes (chattr),
// its protected links, FIFOs and files in sticky directories, its walk of a
// name through /proc and its program formats (ELF, #!, binfmt_misc).
//
// The numbers come from the layer's own mapping and its own rules; what the
// kernel would answer is asked of the kernel, with nothing opened for
// writing, so that a foretold failure reads as the run's own.

using posix_names::directoryOf;
using posix_names::join;
using posix_names::lastOf;

// The kernel's own name for what `fd` names; `spelled` when it gives none.
std::string canonicalOf(int fd, const std::string& spelled) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof target && target[0] == '/') {
    return std::string(target, static_cast<std::size_t>(n));
  }
  // Without /proc the C library walks the name the same way, link by link.
  char resolved[PATH_MAX];
  if (::realpath(spelled.c_str(), resolved) != nullptr) return resolved;
  return spelled;
}

// A number from a file of /proc, or 0 when it cannot be read.
long procNumber(const char* path) {
  std::ifstream in(path);
  long value = 0;
  return in >> value ? value : 0;
}

// The kernel's rule for a symbolic link in a sticky, world-writable directory.
bool linkFollowRefused(const struct stat& dir, const struct stat& link) {
  if (procNumber("/proc/sys/fs/protected_symlinks") == 0) return false;
  if (link.st_uid == ::geteuid()) return false;
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
  return dir.st_uid != link.st_uid;
}

// The most links the kernel follows in one walk.
constexpr int kMaxLinks = 40;

// The kernel's walk to a name: its directory resolved through links, and
// the name itself followed when asked.
struct Walk {
  int error = 0;          ///< errno of the walk; 0 when it reached the name's directory
  std::string name;       ///< the name in its resolved directory, or the directory itself
  bool exists = false;    ///< the name is there (for a link: the link itself)
  struct stat st {};      ///< lstat of `name`, when it exists
  std::string directory;  ///< the resolved directory that holds `name`
  struct stat dirSt {};
};

Walk walk(const std::string& full, bool follow, int links = 0) {
  Walk w;
  const std::string_view last = lastOf(full);
  if (last.empty() || last == "." || last == "..") {
    // The name is a directory itself: the kernel resolves it whole.
    Descriptor fd(::open(full.c_str(), O_PATH | O_CLOEXEC));
    if (fd.get() < 0) {
      w.error = errno;
      return w;
    }
    w.name = canonicalOf(fd.get(), full);
    w.exists = ::fstat(fd.get(), &w.st) == 0;
    w.directory = directoryOf(w.name);
    ::stat(w.directory.c_str(), &w.dirSt);
    return w;
  }
  const std::string spelledDir = directoryOf(full);
  Descriptor dir(::open(spelledDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    w.error = errno;
    return w;
  }
  w.directory = canonicalOf(dir.get(), spelledDir);
  ::fstat(dir.get(), &w.dirSt);
  const std::string entry(last);
  w.name = join(w.directory, entry);
  if (::fstatat(dir.get(), entry.c_str(), &w.st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) w.error = errno;
    return w;
  }
  w.exists = true;
  if (!follow || !S_ISLNK(w.st.st_mode)) return w;
  if (links >= kMaxLinks || linkFollowRefused(w.dirSt, w.st)) {
    w.error = links >= kMaxLinks ? ELOOP : EACCES;
    return w;
  }
  char target[PATH_MAX];
  const ssize_t n = ::readlinkat(dir.get(), entry.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
    w.error = n == 0 ? ENOENT : ENAMETOOLONG;
    return w;
  }
  return walk(join(w.directory, std::string(target, static_cast<std::size_t>(n))), true, links + 1);
}

// The errno that access(2) with the effective ids and capabilities gives.
int accessError(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// The file attributes that refuse writes and deletions whoever asks.
struct Attributes {
  bool immutable = false;
  bool appendOnly = false;
};

Attributes attributesOf(const std::string& path, const struct stat& st) {
  Attributes found;
  struct statx extended {};
  constexpr auto kBoth = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &extended) == 0 &&
      (extended.stx_attributes_mask & kBoth) == kBoth) {
    found.immutable = (extended.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    found.appendOnly = (extended.stx_attributes & STATX_ATTR_APPEND) != 0;
    return found;
  }
  // A file system that tells them only through the inode flags; opened for
  // reading, and only what reading cannot disturb.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return found;
  const Descriptor fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return found;
  int flags = 0;
  if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
    found.immutable = (flags & FS_IMMUTABLE_FL) != 0;
    found.appendOnly = (flags & FS_APPEND_FL) != 0;
  }
  return found;
}

// Whether this process holds `capability` in its effective set.
bool holdsCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// The kernel's rule for deleting from a sticky directory.
bool stickyRefuses(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return false;
  const uid_t me = ::geteuid();
  if (file.st_uid == me || dir.st_uid == me) return false;
  return !holdsCapability(CAP_FOWNER);
}

// The kernel's rule for an O_CREAT open of a file that is there, in a sticky
// directory, when another user owns the file.
bool stickyCreateRefuses(const struct stat& dir, const struct stat& file) {
  const bool fifo = S_ISFIFO(file.st_mode);
  const long level =
      procNumber(fifo ? "/proc/sys/fs/protected_fifos" : "/proc/sys/fs/protected_regular");
  if (level == 0 || (!fifo && !S_ISREG(file.st_mode))) return false;
  if ((dir.st_mode & S_ISVTX) == 0 || file.st_uid == dir.st_uid || file.st_uid == ::geteuid()) {
    return false;
  }
  return (dir.st_mode & S_IWOTH) != 0 || (level >= 2 && (dir.st_mode & S_IWGRP) != 0);
}

// What stat tells of a file the layer creates, before it is there.
struct stat madeFile() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "Umask:") == 0)
      mask = static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
  }
  struct stat st {};
  st.st_mode = S_IFREG | (kCreateMode & ~mask);
  st.st_nlink = 1;
  st.st_uid = ::geteuid();
  st.st_gid = ::getegid();
  return st;
}

// What the kernel answers an open(2) with `flags` of the walked name.
int openErrno(const Walk& w, int flags) {
  if (w.error != 0) return w.error;
  if (!w.exists) {
    if ((flags & O_CREAT) == 0) return ENOENT;
    return accessError(w.directory, W_OK | X_OK);
  }
  const mode_t mode = w.st.st_mode;
  if (S_ISLNK(mode)) return ELOOP;  // only when not followed: O_NOFOLLOW
  const int access = flags & O_ACCMODE;
  const bool writes = access != O_RDONLY;
  if ((flags & O_CREAT) != 0 && stickyCreateRefuses(w.dirSt, w.st)) return EACCES;
  if (S_ISDIR(mode) && (writes || (flags & O_CREAT) != 0)) return EISDIR;
  if (S_ISSOCK(mode)) return ENXIO;
  // Nobody can be seen reading a FIFO: the layer refuses one anyway.
  if (S_ISFIFO(mode) && access == O_WRONLY && (flags & O_NONBLOCK) != 0) return ENXIO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    struct statvfs mount {};
    if (::statvfs(w.name.c_str(), &mount) == 0 && (mount.f_flag & ST_NODEV) != 0) return EACCES;
  }
  const int wanted = access == O_RDONLY ? R_OK : access == O_WRONLY ? W_OK : R_OK | W_OK;
  if (const int error = accessError(w.name, wanted)) return error;
  const Attributes attributes = attributesOf(w.name, w.st);
  if (attributes.appendOnly && ((writes && (flags & O_APPEND) == 0) || (flags & O_TRUNC) != 0)) {
    return EPERM;
  }
  return 0;
}

// What the kernel answers an unlink(2) of the walked name; `made` for a
// file this user would have made there by then.
int unlinkErrno(const Walk& w, bool made) {
  if (w.error != 0) return w.error;
  if (const int error = accessError(w.directory, W_OK | X_OK)) return error;
  if (attributesOf(w.directory, w.dirSt).appendOnly) return EPERM;
  if (made) return 0;
  if (stickyRefuses(w.dirSt, w.st)) return EPERM;
  if (!S_ISLNK(w.st.st_mode)) {
    const Attributes attributes = attributesOf(w.name, w.st);
    if (attributes.immutable || attributes.appendOnly) return EPERM;
    // A file mounted over is busy.
    if (w.st.st_dev != w.dirSt.st_dev) return EBUSY;
  }
  return 0;
}

const char* kindText(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not an ordinary file";
}

// Whether execve(2) would start a program, and why not.
struct Exec {
  int error = 0;
  std::string why;       ///< for an error, in plain words
  bool unknown = false;  ///< only starting it can tell
};

Exec failed(int error, std::string why) { return Exec{error, std::move(why), false}; }

// The first bytes of a file, as execve(2) reads them to choose a format.
std::string headOf(const std::string& path, std::size_t size, bool& readable) {
  std::string head(size, '\0');
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  readable = fd.get() >= 0;
  if (!readable) return {};
  const ssize_t n = retryInterrupted([&] { return ::pread(fd.get(), head.data(), size, 0); });
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head;
}

// A program format registered with the kernel (binfmt_misc): what it needs
// of a file, and the interpreter it starts.
struct Format {
  std::string interpreter;
  std::size_t offset = 0;
  std::string magic;
  std::string mask;
  std::string extension;
};

std::vector<Format> registeredFormats(bool& unreadable) {
  std::vector<Format> formats;
  unreadable = false;
  const char* kRoot = "/proc/sys/fs/binfmt_misc";
  std::ifstream status(std::string(kRoot) + "/status");
  std::string state;
  if (!(status >> state) || state != "enabled") return formats;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(kRoot), ::closedir);
  if (!dir) return formats;
  auto unhex = [](const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    return bytes;
  };
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "status" || name == "register") continue;
    std::ifstream in(std::string(kRoot) + "/" + name);
    if (!in) {
      unreadable = true;
      continue;
    }
    Format format;
    bool enabled = false;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key;
      std::string value;
      words >> key >> value;
      if (key == "enabled") enabled = true;
      if (key == "interpreter") format.interpreter = value;
      if (key == "offset")
        format.offset = static_cast<std::size_t>(std::strtoul(value.c_str(), nullptr, 10));
      if (key == "magic") format.magic = unhex(value);
      if (key == "mask") format.mask = unhex(value);
      if (key == "extension") format.extension = value;
    }
    if (enabled) formats.push_back(std::move(format));
  }
  return formats;
}

bool formatTakes(const Format& format, const std::string& path, const std::string& head) {
  if (!format.extension.empty()) {
    const std::string_view last = lastOf(path);
    const std::size_t dot = last.rfind('.');
    return dot != std::string_view::npos && last.substr(dot + 1) == format.extension;
  }
  if (format.magic.empty() || head.size() < format.offset + format.magic.size()) return false;
  for (std::size_t i = 0; i < format.magic.size(); ++i) {
    char byte = head[format.offset + i];
    if (i < format.mask.size()) byte = static_cast<char>(byte & format.mask[i]);
    if (byte != format.magic[i]) return false;
  }
  return true;
}

Exec execOutcome(const std::string& program, const std::string& cwd, int depth);

// The kernel starts at most a few interpreters in a row.
constexpr int kScriptDepth = 4;

// The interpreter that an ELF program names, and whether it runs here at all.
Exec elfOutcome(const std::string& path, const std::string& head, const std::string& cwd) {
  bool readable = false;
  const std::string own = headOf("/proc/self/exe", EI_NIDENT + 4, readable);
  const bool sameKind = own.size() >= EI_NIDENT + 4 && head.size() >= EI_NIDENT + 4 &&
                        own[EI_CLASS] == head[EI_CLASS] && own[EI_DATA] == head[EI_DATA] &&
                        std::memcmp(own.data() + 18, head.data() + 18, 2) == 0;
  if (!sameKind) return Exec{0, path + " is a program for another kind of machine", true};
  // Read as this machine lays it out, since it is of this machine's kind.
  std::string interp;
  const bool wide = head[EI_CLASS] == ELFCLASS64;
  const std::string all = headOf(path, 1 << 16, readable);
  auto programHeaders = [&](auto header, auto programHeader) -> bool {
    using Header = decltype(header);
    using ProgramHeader = decltype(programHeader);
    if (all.size() < sizeof(Header)) return false;
    std::memcpy(&header, all.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
      const std::size_t at = header.e_phoff + i * header.e_phentsize;
      if (at + sizeof(ProgramHeader) > all.size()) return false;
      std::memcpy(&programHeader, all.data() + at, sizeof programHeader);
      if (programHeader.p_type != PT_INTERP) continue;
      if (programHeader.p_offset + programHeader.p_filesz > all.size()) return false;
      interp.assign(all.data() + programHeader.p_offset, programHeader.p_filesz);
      interp = interp.substr(0, interp.find('\0'));
    }
    return true;
  };
  const bool read = wide ? programHeaders(Elf64_Ehdr{}, Elf64_Phdr{})
                         : programHeaders(Elf32_Ehdr{}, Elf32_Phdr{});
  if (!read) return Exec{0, path + " is laid out in a way the check does not read", true};
  if (interp.empty()) return {};
  // A program loader is itself a binary: no script may stand in for it.
  Exec loader = execOutcome(interp, cwd, kScriptDepth);
  if (loader.error == 0) return loader;
  return failed(loader.error, "its program loader " + interp + " cannot be started");
}

// What the kernel's script format takes as the interpreter of `head`, or ""
// for none.
std::string scriptInterpreter(const std::string& head) {
  // The kernel reads this much of a script's first line.
  constexpr std::size_t kLine = 256;
  std::string_view line = std::string_view(head).substr(0, kLine);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const std::size_t newline = line.find('\n');
  std::size_t end;
  if (newline != std::string_view::npos) {
    end = newline;
  } else {
    // A first line longer than the kernel reads may cut the interpreter's name.
    std::size_t first = 2;
    while (first < line.size() && blank(line[first])) ++first;
    const std::size_t stop = line.find_first_of(std::string_view(" \t\0", 3), first);
    if (first >= line.size() || stop == std::string_view::npos) return "";
    end = line.size();
  }
  while (end > 2 && blank(line[end - 1])) --end;
  std::size_t name = 2;
  while (name < end && blank(line[name])) ++name;
  if (name >= end) return "";
  std::size_t stop = name;
  while (stop < end && !blank(line[stop]) && line[stop] != '\0') ++stop;
  return std::string(line.substr(name, stop - name));
}

Exec execOutcome(const std::string& program, const std::string& cwd, int depth) {
  const std::string full = join(cwd, program);
  const Walk w = walk(full, true);
  if (w.error == ENOENT || w.error == ENOTDIR || (w.error == 0 && !w.exists)) {
    return failed(ENOENT, full + " does not exist");
  }
  if (w.error != 0) return failed(w.error, full + " cannot be reached: " + errorText(w.error));
  if (S_ISDIR(w.st.st_mode)) return failed(EACCES, full + " is a directory");
  if (!S_ISREG(w.st.st_mode)) return failed(EACCES, full + " is " + kindText(w.st.st_mode));
  if (const int error = accessError(w.name, X_OK)) {
    return failed(error, full +
                             " may not be run (no execute permission, or a file system "
                             "mounted without it)");
  }
  bool readable = false;
  const std::string head = headOf(w.name, 256, readable);
  if (!readable) return Exec{0, full + " may be run but not read here", true};
  bool unreadableFormats = false;
  for (const Format& format : registeredFormats(unreadableFormats)) {
    if (!formatTakes(format, w.name, head)) continue;
    Exec through = execOutcome(format.interpreter, "/", depth + 1);
    if (through.error == 0) return through;
    return failed(through.error, "the interpreter " + format.interpreter +
                                     " that the system "
                                     "registers for " +
                                     full + " cannot be started");
  }
  if (head.compare(0, 2, "#!") == 0) {
    if (depth >= kScriptDepth) return failed(ELOOP, full + " leads through too many interpreters");
    const std::string interpreter = scriptInterpreter(head);
    if (interpreter.empty())
      return failed(ENOEXEC, full + " has a \"#!\" line that names no interpreter");
    Exec through = execOutcome(interpreter, cwd, depth + 1);
    if (through.error == 0) return through;
    return failed(through.error,
                  "its interpreter " + interpreter + " cannot be started: " + through.why);
  }
  if (head.compare(0, 4, ELFMAG) == 0) return elfOutcome(w.name, head, cwd);
  if (unreadableFormats)
    return Exec{0, "the program formats the system registers cannot all be read", true};
  return failed(ENOEXEC, full +
                             " is no program the system can start: no \"#!\" line, and not a "
                             "binary of a known format");
}

// Where the run's start finds `name` (startProgram, searching as
// posix_spawnp does): the first entry of PATH that starts, or the error of
// the search, as the C library's search takes them.
Exec onSpawnPath(const std::string& name, const std::string& cwd) {
  std::vector<Exec> tried;
  const PathSearch search = searchPath(kLibraryPathRules, name, [&](const std::string& place) {
    tried.push_back(execOutcome(place, cwd, 0));
    return tried.back().error;
  });
  if (search.decidedBy != PathSearch::kNoAttempt) return tried[search.decidedBy];
  return failed(ENOENT, "no " + name + " is found on PATH from " + cwd);
}

// Where the shell finds a program `name` to run on PATH from `cwd`, or "".
std::string shellFinds(const std::string& name, const std::string& cwd) {
  std::string found;
  searchPath(kShellPathRules, name, [&](const std::string& place) {
    const Walk w = walk(join(cwd, place), true);
    if (w.error != 0 || !w.exists || !S_ISREG(w.st.st_mode) || accessError(w.name, X_OK) != 0) {
      return ENOENT;
    }
    found = w.name;
    return 0;
  });
  return found;
}

// The name of the user or group `id` in the system's own list (`/etc/passwd`
// or `/etc/group`), read as it stands: a static program has no other lookup.
// "user 1001" or "group 1001" for one not listed there.
std::string nameOf(unsigned id, const char* list, const char* kind) {
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    const std::size_t third = second == std::string::npos ? second : line.find(':', second + 1);
    if (third == std::string::npos) continue;
    if (line.compare(second + 1, third - second - 1, std::to_string(id)) == 0) {
      return line.substr(0, first);
    }
  }
  return std::string(kind) + " " + std::to_string(id);
}

}  // namespace

std::string HostProbe::resolve(const std::string& cwd, const std::string& path, bool follow) const {
  const std::string full = join(cwd, path);
  const Walk w = walk(full, follow);
  return w.error == 0 ? w.name : full;
}

std::string HostProbe::afterEntering(const std::string& cwd, const std::string& path) const {
  return resolve(cwd, path, true);
}

NameRefusal HostProbe::nameRefusal(const std::string& name) const {
  return posix_rules::nameRefusal(name);
}

FileState HostProbe::look(const std::string& full) const {
  FileState look;
  struct stat st;
  if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    look.link = true;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
    if (n > 0) look.linkTarget.assign(target, static_cast<std::size_t>(n));
  }
  if (::stat(full.c_str(), &st) != 0) return look;
  look.kind = S_ISREG(st.st_mode)   ? FileState::Kind::kRegular
              : S_ISDIR(st.st_mode) ? FileState::Kind::kDirectory
                                    : FileState::Kind::kOther;
  look.readOnly = posix_rules::readOnly(st);
  look.links = static_cast<std::uint64_t>(st.st_nlink);
  struct stat own = st;
  if (!look.link || ::lstat(full.c_str(), &own) != 0) own = st;
  const Attributes attributes = attributesOf(full, own);
  look.immutable = attributes.immutable;
  look.appendOnly = attributes.appendOnly;
  struct stat dir;
  look.stickyOthers = ::stat(directoryOf(full).c_str(), &dir) == 0 && stickyRefuses(dir, own);
  look.othersOwn = own.st_uid != ::geteuid();
  look.size = static_cast<std::uint64_t>(st.st_size);
  look.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  if (look.kind == FileState::Kind::kOther) look.description = kindText(st.st_mode);
  return look;
}

int HostProbe::appendRefusal(const std::string& full) const {
  const Walk w = walk(full, true);
  if (const int error = openErrno(w, kAppendOpenFlags)) {
    return runErrorOf(error, FileOperation::kCreate, full);
  }
  return posix_rules::appendRefusal(w.exists ? w.st : madeFile());
}

int HostProbe::overwriteRefusal(const std::string& full) const {
  struct stat st;
  if (::lstat(full.c_str(), &st) != 0) return 0;
  return posix_rules::overwriteRefusal(attributesOf(full, st).appendOnly);
}

int HostProbe::createRefusal(const std::string& full) const {
  const Walk w = walk(full, (kCreateOpenFlags & O_NOFOLLOW) == 0);
  if (const int error = openErrno(w, kCreateOpenFlags)) {
    return runErrorOf(error, FileOperation::kCreate, full);
  }
  return posix_rules::createRefusal(w.exists ? w.st : madeFile());
}

int HostProbe::changeDirectoryRefusal(const std::string& full) const {
  if (const int refusal = posix_rules::enterRefusal(full)) return refusal;
  const Walk w = walk(full, true);
  int error = w.error;
  if (error == 0 && !w.exists) error = ENOENT;
  if (error == 0 && !S_ISDIR(w.st.st_mode)) error = ENOTDIR;
  if (error == 0) error = accessError(w.name, X_OK);
  return error == 0 ? 0 : runErrorOf(error, FileOperation::kChangeDirectory);
}

HostProbe::HandOverLock HostProbe::handOverLock(const std::string& full) const {
  HandOverLock lock;
  lock.file = join(full, kHandOverLockName);
  const Walk w = walk(lock.file, false);
  if (w.error != 0) return lock;
  // Where none is there, it is made, or the run goes on alone; one that
  // is there is opened as the layer opens it and refused by its rule.
  const int error = openErrno(w, kHandOverLockFlags);
  if (!w.exists) {
    lock.made = error == 0;
    return lock;
  }
  lock.refusal = error != 0 ? runErrorOf(error, FileOperation::kCreate, lock.file)
                            : posix_rules::handOverLockRefusal(w.st);
  return lock;
}

std::vector<std::string> HostProbe::matching(const std::string& pattern) const {
  const DeletionMatches matches(pattern);
  const bool listed = matches.dirFd() != AT_FDCWD;
  std::vector<std::string> found;
  for (const DeletionMatches::File& file : matches.files()) {
    found.push_back(listed ? join(directoryOf(pattern), file.name) : file.name);
  }
  return found;
}

int HostProbe::deleteRefusal(const std::string& full) const {
  struct stat st;
  if (::lstat(full.c_str(), &st) != 0) return 0;  // gone meanwhile: the layer skips it
  return posix_rules::deleteRefusal(st);
}

int HostProbe::unlinkRefusal(const std::string& full, bool made) const {
  const Walk w = walk(full, false);
  if (!made && w.error == 0 && !w.exists) return 0;  // gone meanwhile: the layer skips it
  const int error = unlinkErrno(w, made);
  return error == 0 ? 0 : runErrorOf(error, FileOperation::kDelete);
}

std::size_t HostProbe::readAt(const std::string& full, std::uint64_t offset, char* buffer,
                              std::size_t size) const {
  Descriptor fd(::open(full.c_str(), kReadOpenFlags));
  if (fd.get() < 0) throw RunError(runErrorOf(errno, FileOperation::kOpenForReading, full));
  return readAtOffset(fd.get(), offset, buffer, size);
}

std::string HostProbe::writeUnforeseeable(const std::string& full) const {
  FileState found = look(full);
  if (found.kind == FileState::Kind::kOther) return found.description;
  return "";
}

JobStart HostProbe::jobStart(const std::string& jobDir) const {
  JobStart start;
  const char* comspec = std::getenv("COMSPEC");
  Exec exec;
  std::string what;
  if (comspec == nullptr) {
    what = "COMSPEC is not set, so the job runs under /bin/sh";
    exec = execOutcome("/bin/sh", jobDir, 0);
  } else {
    const std::string program = comspec;
    what = "COMSPEC names \"" + program + "\"";
    if (program.empty()) {
      exec = failed(ENOENT, "the name is empty");
    } else if (program.find('/') != std::string::npos) {
      exec = execOutcome(program, jobDir, 0);
    } else {
      exec = onSpawnPath(program, jobDir);
    }
  }
  if (exec.error != 0) {
    start.refusal = exec.error == ENOMEM || exec.error == EAGAIN ? err::kOutOfMemory
                                                                 : err::kIllegalFunctionCall;
    start.warnings.push_back(what + ", which cannot be run from " + jobDir + " (" + exec.why +
                             "): the job cannot start");
    return start;
  }
  if (exec.unknown) {
    start.notes.push_back(what + ": whether the system can start it shows only when it does (" +
                          exec.why + ")");
  }
  if (comspec == nullptr) start.bgfax = shellFinds("BGFAX", jobDir);
  if (comspec == nullptr && start.bgfax.empty()) {
    start.warnings.push_back(what + ", and no BGFAX is found on PATH from " + jobDir +
                             ": the job's call of BGFAX fails");
  }
  return start;
}

bool HostProbe::jobOpenedByName() const { return std::getenv("COMSPEC") != nullptr; }

std::optional<DirectoryWriters> HostProbe::writersOf(const std::string& full) const {
  struct stat st;
  if (::lstat(full.c_str(), &st) != 0) return std::nullopt;
  DirectoryWriters writers;
  writers.mode = static_cast<unsigned>(st.st_mode & 07777);
  if (S_ISLNK(st.st_mode)) {
    writers.link = true;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
    if (n > 0) writers.linkTarget.assign(target, static_cast<std::size_t>(n));
    return writers;
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid()) {
    writers.owner = nameOf(st.st_uid, "/etc/passwd", "user");
    writers.me = nameOf(::geteuid(), "/etc/passwd", "user");
  }
  if ((st.st_mode & S_IWGRP) != 0) writers.group = nameOf(st.st_gid, "/etc/group", "group");
  writers.everyone = (st.st_mode & S_IWOTH) != 0;
  return writers;
}

}  // namespace meridox
