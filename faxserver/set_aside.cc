#include "faxserver/set_aside.h"

#include <cerrno>
#include <functional>
#include <system_error>

#include "platform/error_text.h"

namespace meridox {

namespace {

// A bound, so that a folder that refuses every name cannot keep us here.
constexpr int kTakenNames = 1000;

std::string madeFateFolder(FaxHost& host, const std::string& failedFolder, FaxFate fate) {
  host.makeDirectory(failedFolder);
  const std::string folder = fateFolder(failedFolder, fate);
  host.makeDirectory(folder);
  return folder;
}

// The first of `name`, `name`-1, `name`-2... in the fate's folder that
// `place` gives the fax (false: the name is taken).
std::string placeAside(FaxHost& host, const std::string& failedFolder, FaxFate fate,
                       const std::string& name,
                       const std::function<bool(const std::string& target)>& place) {
  const std::string folder = madeFateFolder(host, failedFolder, fate);
  for (int taken = 0; taken < kTakenNames; ++taken) {
    // Appended piece by piece: GCC 12 at -O2 takes a "-" put before the
    // number for an overlapping copy (-Wrestrict).
    std::string target = folder + "/" + name;
    if (taken > 0) {
      target += '-';
      target += std::to_string(taken);
    }
    if (place(target)) return target;
  }
  throw HostError(EEXIST, folder + ": no free name for " + name);
}

}  // namespace

std::string setAsideFolderOf(const std::string& faxPath) {
  const std::size_t slash = faxPath.rfind('/');
  // A bare file name gives a relative folder, while "/in/a" gives "/in/FAILED".
  if (slash == std::string::npos) return kSetAsideFolder;
  return faxPath.substr(0, slash + 1) + kSetAsideFolder;
}

std::string fateFolder(const std::string& failedFolder, FaxFate fate) {
  return failedFolder + "/" + std::string(fateFolderName(fate));
}

std::string setAside(FaxHost& host, const std::string& path, const std::string& failedFolder,
                     FaxFate fate, const std::string& name) {
  return placeAside(host, failedFolder, fate, name, [&](const std::string& target) {
    return host.moveNew(path, target, FaxHost::Place::kOwnFolder);
  });
}

std::string setAsideNew(FaxHost& host, const std::string& failedFolder, FaxFate fate,
                        const std::string& name, const FaxHost::ByteProducer& produce) {
  return placeAside(host, failedFolder, fate, name, [&](const std::string& target) {
    return host.publishMade(target, FaxHost::Place::kOwnFolder, produce);
  });
}

std::string setAsideLink(FaxHost& host, FaxHost::OpenFile& file, const std::string& failedFolder,
                         FaxFate fate, const std::string& name) {
  return placeAside(host, failedFolder, fate, name, [&](const std::string& target) {
    return host.linkOrCopy(file, target, FaxHost::Place::kOwnFolder);
  });
}

std::string handingOverPathOf(const std::string& faxPath) {
  const std::size_t slash = faxPath.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return faxPath.substr(0, name) + "SENDING-" + faxPath.substr(name);
}

}  // namespace meridox
