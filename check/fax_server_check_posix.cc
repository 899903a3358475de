/*
 * Runs faxServerWarnings on hostFaxHost() and the setting file's path, passing bgfax and setupDir
 * through unchanged.
 */
#include "check/fax_server_check.h"
#include "faxserver/fax_server.h"

namespace meridox::check {

std::vector<std::string> hostFaxServerWarnings(const std::string& bgfax,
                                               const std::string& setupDir) {
  return faxServerWarnings(hostFaxHost(), faxServerSettingPath(), bgfax, setupDir);
}

}  // namespace meridox::check
