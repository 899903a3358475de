#pragma once

// A whole made-up installation in a fresh temporary directory: the start
// directory with MERIDOX.CFG, the status file, the hold list, the log, the
// inbound and home directories, and stand-ins for BGFAX and a command
// interpreter that record how they were called.

#include <filesystem>
#include <string>
#include <vector>

#include "testing/made_up_installation.h"

namespace meridox::e2e {

class ScratchInstallation {
 public:
  /// Makes the directories; nothing is written into them yet.
  ScratchInstallation();
  /// Removes the whole tree.
  ~ScratchInstallation();
  ScratchInstallation(const ScratchInstallation&) = delete;
  ScratchInstallation& operator=(const ScratchInstallation&) = delete;

  /// Writes the files as the fields below describe them now.
  void lay();

  /// The nine settings, in their order, each written as one CR LF line.
  std::vector<std::string> settings() const;
  /// The environment of a run: PATH with the stand-ins and the tools the
  /// tests' scripts call, a fixed zone.
  std::vector<std::string> environment() const;

  /// The bytes of a file, or "<missing>" when there is none.
  static std::string read(const std::filesystem::path& path);
  /// Makes `path` a file of exactly `bytes`.
  static void write(const std::filesystem::path& path, const std::string& bytes);
  static bool exists(const std::filesystem::path& path);
  /// The calls the stand-ins recorded, one line each.
  std::vector<std::string> recordedCalls() const;

  const std::filesystem::path root;  // canonical: /tmp may be a link
  const std::filesystem::path start = root / "start";
  const std::filesystem::path home = root / "home";
  const std::filesystem::path inbound = root / "inbound";
  const std::filesystem::path bin = root / "bin";
  const std::filesystem::path statusFile = root / "bgfax" / "STATUS.RCV";
  const std::filesystem::path holdListFile = home / "HOLD.LST";
  const std::filesystem::path logFile = home / "MERIDOX.LOG";
  const std::filesystem::path faxFile = inbound / test::kFaxFileName;
  const std::filesystem::path jobFile = inbound / "SEND.BAT";
  /// The file a run locks while it hands a job over, left in place.
  const std::filesystem::path handOverLock = inbound / ".SEND.LCK";
  const std::filesystem::path interpreter = bin / "COMMAND";
  const std::filesystem::path calls = root / "calls.txt";
  const std::filesystem::path jobSeen = root / "job-seen.bat";  ///< SEND.BAT as COMMAND saw it

  // What lay() writes; a test changes them first.
  std::string logSetting = logFile.string();
  std::string holdList = "5551234\r\n555 010 0188\r\nEOF\r\n";
  std::string logBefore =
      "Fax file RCV0041.FAX received at 09:00:00 on 01-02-1996 from 5551234 was not "
      "forwarded\r\n";
  bool writeConfig = true;
  bool writeStatusFile = true;
  bool useComspec = false;  ///< COMSPEC names the recording interpreter

  /// The local time zone of every run: half-hour off UTC, to show a mix-up.
  static constexpr const char* kZone = "XST-05:30";
  static constexpr long kZoneOffsetSeconds = 5 * 3600 + 30 * 60;
};

}  // namespace meridox::e2e
