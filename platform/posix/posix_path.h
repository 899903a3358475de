#pragma once

// Finding a program on PATH, by the C library's rules or the shell's.

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

namespace meridox {

/// How a search of PATH reads it. The C library's search (execvp,
/// posix_spawnp) and the shell's differ on purpose, and whoever foretells
/// either must walk it by its own rules.
struct PathRules {
  /// What is searched when PATH is unset.
  const char* whenUnset;
  /// What an empty entry puts before the name: "" tries the name alone (in
  /// the current directory), "./" names that directory.
  const char* emptyEntry;
  /// The C library's rule for a place that refuses: EACCES is remembered
  /// and the search goes on; any error but those of a place without the
  /// program ends it. Without it every failure just goes on.
  bool refusalsCount;
};

/// execvp's and posix_spawnp's search.
inline constexpr PathRules kLibraryPathRules{"/bin:/usr/bin", "", true};
/// The shell's search, with its own default.
inline constexpr PathRules kShellPathRules{
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "./", false};

/// What a search of PATH came to.
struct PathSearch {
  static constexpr std::size_t kNoAttempt = static_cast<std::size_t>(-1);
  /// 0 when found; else the search's errno (ENOENT when nothing was found).
  int error = ENOENT;
  /// Which attempt (counted from 0) decided it: the one that found the
  /// program or whose error is the search's; kNoAttempt for none.
  std::size_t decidedBy = kNoAttempt;
  /// The place that attempt tried.
  std::string place;
};

/// Whether the C library's search goes on past a place that failed with
/// `error` (one without the program, or one it may not search).
/// Async-signal-safe.
bool placeLacksIt(int error);

/// Tries `name` (no '/') at each place PATH names for it, in order and by
/// `rules`: `attempt(place)` returns 0 when the program is found there, or
/// the errno of why not.
PathSearch searchPath(const PathRules& rules, const std::string& name,
                      const std::function<int(const std::string&)>& attempt);

/// Whether `path` is a regular file that may be run.
bool runnable(const std::string& path);

/// Where execvp finds a program called `name` (no '/') on PATH, or "". One
/// in the current directory is named "./name", so that it is not searched
/// for again.
std::string onPath(const std::string& name);

}  // namespace meridox
