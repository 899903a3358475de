#include "check/fax_server_check.h"
#include "faxserver/fax_server.h"

namespace meridox::check {

std::vector<std::string> hostFaxServerWarnings() {
  return faxServerWarnings(hostFaxHost(), faxServerSettingPath());
}

}  // namespace meridox::check
