#include "faxserver/set_aside.h"

#include <cerrno>
#include <system_error>

#include "platform/error_text.h"

namespace meridox {

std::string setAsideFolderOf(const std::string& faxPath) {
  const std::size_t slash = faxPath.rfind('/');
  if (slash == std::string::npos) return kSetAsideFolder;
  return faxPath.substr(0, slash + 1) + kSetAsideFolder;
}

std::string setAside(FaxHost& host, const std::string& path, const std::string& folder,
                     const std::string& name) {
  host.makeDirectory(folder);
  // A bound, so that a folder that refuses every name cannot keep us here.
  for (int taken = 0; taken < 1000; ++taken) {
    std::string target = folder + "/" + name;
    if (taken > 0) {
      target += '-';
      target += std::to_string(taken);
    }
    if (host.moveNew(path, target)) return target;
  }
  throw HostError(EEXIST, folder + ": no free name for " + name);
}

}  // namespace meridox
