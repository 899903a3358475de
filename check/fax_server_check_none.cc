#include "check/fax_server_check.h"

namespace meridox::check {

// The Linux fax servers' BGFAX command is not built here.
std::vector<std::string> hostFaxServerWarnings(const std::string&) { return {}; }

}  // namespace meridox::check
