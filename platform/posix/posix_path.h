#pragma once

// Finding a program as posix_spawnp and execvp find it.

#include <string>

namespace meridox {

/// Whether `path` is a regular file that may be run.
bool runnable(const std::string& path);

/// Where a program called `name` (no '/') is found on PATH, or "".
std::string onPath(const std::string& name);

}  // namespace meridox
