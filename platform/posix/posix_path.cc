/*
 * Walks PATH entry by entry and hands each candidate place to a callback, whose error decides
 * whether the search stops. The rules passed in settle the default, the empty entry and what a
 * refusal means. onPath runs this walk with runnable as its test.
 */
#include "platform/posix/posix_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace meridox {

bool placeLacksIt(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == ESTALE ||
         error == ENODEV || error == ETIMEDOUT;
}

PathSearch searchPath(const PathRules& rules, const std::string& name,
                      const std::function<int(const std::string&)>& attempt) {
  const char* path = std::getenv("PATH");
  // A PATH set to "" is not unset: it is one empty entry.
  const std::string entries = path != nullptr ? path : rules.whenUnset;
  PathSearch denied;
  std::size_t count = 0;
  for (std::size_t from = 0;; ++count) {
    const std::size_t colon = entries.find(':', from);
    const std::string entry =
        entries.substr(from, colon == std::string::npos ? colon : colon - from);
    std::string place = (entry.empty() ? std::string(rules.emptyEntry) : entry + "/") + name;
    const int error = attempt(place);
    if (error == 0) return PathSearch{0, count, std::move(place)};
    if (rules.refusalsCount) {
      // A second EACCES falls to the branch below, which goes on, so the first refusal stays.
      if (error == EACCES && denied.decidedBy == PathSearch::kNoAttempt) {
        denied = PathSearch{EACCES, count, std::move(place)};
      } else if (!placeLacksIt(error)) {
        return PathSearch{error, count, std::move(place)};
      }
    }
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return denied;
}

bool runnable(const std::string& path) {
  struct stat st;
  // Directories can pass X_OK too, hence S_ISREG; AT_EACCESS checks the effective ids.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string onPath(const std::string& name) {
  const PathSearch search = searchPath(kLibraryPathRules, name, [](const std::string& place) {
    return runnable(place) ? 0 : ENOENT;
  });
  if (search.error != 0) return "";
  return search.place.find('/') == std::string::npos ? "./" + search.place : search.place;
}

}  // namespace meridox
