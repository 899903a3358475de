#include "receive/setup_places.h"

#include "faxserver/fax_fate.h"

namespace meridox {

SetupPlaces placesOf(const std::string& setup, const RunConfig& settings) {
  SetupPlaces places;
  places.setup = setup;
  places.config = joined(setup, kConfigFileName);
  places.lock = joined(setup, kReceiveLockName);
  std::string inbound = settings.inboundDir;
  // One character is all a run trims: it names no directory.
  if (inbound.size() >= 2) {
    trimLastChar(inbound);
    places.inbound = wholePath(setup, inbound);
    places.failed = joined(places.inbound, kSetAsideFolder);
  }
  places.status = wholePath(setup, settings.statusFilePath);
  places.log = wholePath(setup, settings.logFilePath);
  return places;
}

std::string joined(const std::string& dir, std::string_view name) {
  std::string path = dir;
  path += '/';
  path += name;
  return path;
}

std::string wholePath(const std::string& base, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : joined(base, path);
}

}  // namespace meridox
