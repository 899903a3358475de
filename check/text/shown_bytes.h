#pragma once

#include <string>
#include <string_view>

namespace meridox::check {

/// `bytes` in double quotes, every byte visible: \t \r \n, \" and \\, and
/// \xNN for any other byte outside printable ASCII.
std::string shownBytes(std::string_view bytes);

}  // namespace meridox::check
