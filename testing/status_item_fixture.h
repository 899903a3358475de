#pragma once

// For tests: the third item of a made-up receive-status file.

#include <algorithm>
#include <string>

namespace meridox {

/// The third item of a status file with `fileName` from column 33 and
/// `senderId` from column 46, each filled up with spaces.
inline std::string statusItem(const std::string& fileName, const std::string& senderId) {
  std::string item = "RECEIVED 2 PAGES 14400 BPS ECM  ";  // columns 1 to 32
  item += fileName + std::string(11 - std::min<std::size_t>(11, fileName.size()), ' ');
  item += "  ";
  item += senderId + std::string(12 - std::min<std::size_t>(12, senderId.size()), ' ');
  return item + " END";
}

}  // namespace meridox
