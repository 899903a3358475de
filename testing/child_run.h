#pragma once

// Running code and programs in child processes, as the unprivileged user
// when the tests run as root, so that permissions apply.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace meridox::test {

/// True when the tests run as root.
bool runningAsRoot();

/// The names of this process's user and group, as the system lists them.
std::string ownUserName();
std::string ownGroupName();

/// A copy of the program at `path` that the unprivileged user can run
/// wherever the build lives (a checkout in a private home, say), made once
/// per process and removed at its end; `path` itself when not root, since
/// then nobody else runs it.
std::string reachableProgram(const std::string& path);

/// A directory this process made, open to every user, that holds links to
/// the named tools of the system (found in /usr/bin and /bin) and nothing
/// else: a PATH of it finds them, never a program of this project that the
/// machine may have installed (BGFAX, meridox, sendfax, faxspool...), which
/// may not be named. One directory per set of names, removed at the end of
/// the process that made it.
std::string toolDirectory(const std::vector<std::string>& tools = {});

/// Gives `root` and everything under it, but for the full names in `kept`,
/// to the unprivileged user when the tests run as root; a no-op otherwise.
void handOverToUnprivileged(const std::string& root, const std::vector<std::string>& kept = {});

/// Runs `body` in a forked child (as the unprivileged user when root, with
/// at most `addressSpace` bytes of memory when not 0) and returns what it
/// returned; "<child failed>" when it did not end cleanly.
std::string inUnprivilegedChild(const std::function<std::string()>& body,
                                std::size_t addressSpace = 0);

/// How a program ended and what it wrote to its standard output and error.
struct ProgramRun {
  int exitStatus = -1;  ///< 128 + the signal when one ended it
  std::string output;
};

/// Runs `argv` (argv[0] a path) in `dir` with exactly `env` and an empty
/// input, as the unprivileged user when root; killed after 30 s.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& dir,
                      const std::vector<std::string>& env);

}  // namespace meridox::test
