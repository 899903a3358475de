#pragma once

// The made-up installation of the DOS cases, laid out as a C: drive for
// DOSBox or as the same tree for the Linux program: HOME (MERIDOX.CFG, the
// hold list, the log), BGFAX (the status file), IN (the fax, the job) and
// OUT (what the case's batch file records).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/file_attributes.h"
#include "testing/made_up_installation.h"

namespace meridox::test {

/// Which program the installation is laid out for, and so how its settings name places.
enum class DosLayout { kDosDrive, kLinuxTree };

class DosInstallation {
 public:
  /// The installation under `root` (a directory that exists): DOS names
  /// from C:\ for DOSBox, `root`'s own paths for Linux.
  DosInstallation(std::string root, DosLayout layout);
  DosInstallation(const DosInstallation&) = delete;
  DosInstallation& operator=(const DosInstallation&) = delete;

  /// A file's or directory's name as the program sees it: "BGFAX/STATUS.TXT"
  /// is "C:\BGFAX\STATUS.TXT" or "<root>/BGFAX/STATUS.TXT".
  std::string name(const std::string& relative) const;
  /// A directory setting: name() with its trailing separator.
  std::string directory(const std::string& relative) const;
  /// Where `relative` lies on this machine.
  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  /// Writes the directories, MERIDOX.CFG (unless writeConfig is false) and
  /// `files`; makes each of `readOnly` unwritable, and on the DOS drive
  /// undeletable too (DOSBox runs as root, who may delete a read-only file;
  /// an immutable one it may not, and DOS is told "access denied").
  void lay();

  /// Every file a run may have touched, by its name from the root in
  /// capitals, its time stamps masked (see test::described); OUT, the
  /// tests' programs, the settings and the stand-ins' own notes left out.
  std::string touchedFiles() const;

  const std::string& root() const { return root_; }

  // What lay() writes; a case changes them first.
  MadeUpSettings settings;
  std::string firstLine = "MERIDOX SETTINGS";  ///< the settings' unused title line
  bool writeConfig = true;
  std::map<std::string, std::string> files;  ///< by name from the root, "IN/RCV0042.FAX"
  std::vector<std::string> readOnly;

 private:
  std::string root_;
  DosLayout layout_;
  std::vector<std::unique_ptr<ScopedAttribute>> immutable_;
};

}  // namespace meridox::test
