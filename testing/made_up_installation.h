#pragma once

// The made-up installation the tests run the program in, described once: its
// nine settings, the receive-status file that BGFAX left and the fax it tells
// of. Each fixture lays it out where it works (on the platform double, in a
// temporary directory, on a Windows drive) and names the paths there.

#include <cstddef>
#include <string>
#include <vector>

#include "intake/fax_receipt.h"

namespace meridox::test {

/// The fax BGFAX received, and who sent it.
inline constexpr const char* kFaxFileName = "RCV0042.FAX";
inline constexpr const char* kSenderId = "555 010 0199";
/// The received fax's bytes, which no run may change.
inline constexpr const char* kFaxImage = "fax image";
/// Where the installation forwards a fax it does not hold.
inline constexpr const char* kForwardTarget = "5550123";

/// The settings that name places; the rest of the nine are fixed.
struct MadeUpSettings {
  std::string statusFilePath;
  std::string holdListPath;
  std::string logFilePath;
  std::string forwardTarget = kForwardTarget;
  std::string inboundDir;  ///< with its trailing separator
  std::string homeDir;     ///< with its trailing separator

  /// The nine settings in file order: a title and two unused lines among them.
  std::vector<std::string> lines() const {
    return {"MERIDOX SETTINGS", "", statusFilePath, holdListPath, logFilePath,
            forwardTarget,      "", inboundDir,     homeDir};
  }
  /// MERIDOX.CFG's bytes: each setting on a CR LF line.
  std::string configFile() const {
    std::string config;
    for (const auto& line : lines()) config += line + "\r\n";
    return config;
  }
};

/// How the made-up installation's BGFAX writes its status file.
inline constexpr StatusLayout kStatusLayout{"BGFAX STATUS", "LINE 2",
                                            "RECEIVED 2 PAGES 14400 BPS ECM", true};

/// A status file whose third item is `item`, after the two lines the program
/// passes over.
inline std::string statusFileWithItem(const std::string& item) {
  return std::string(kStatusLayout.firstLine) + "\r\n" + std::string(kStatusLayout.secondLine) +
         "\r\n" + item + "\r\n";
}

/// The third item of a status file with `fileName` from column 33 and
/// `senderId` from column 46, each filled up with spaces, and text after them.
inline std::string statusItem(const std::string& fileName, const std::string& senderId) {
  const std::string text = statusFileText(kStatusLayout, fileName, senderId);
  const std::size_t lines = statusFileWithItem("").size() - 2;
  return text.substr(lines, text.size() - 2 - lines) + " END";
}

/// The status file that tells of `fileName` from `senderId`.
inline std::string statusFile(const std::string& fileName = kFaxFileName,
                              const std::string& senderId = kSenderId) {
  return statusFileWithItem(statusItem(fileName, senderId));
}

}  // namespace meridox::test
