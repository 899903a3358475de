#pragma once

#include <memory>
#include <string>

#include "platform/host_probe.h"
#include "platform/platform.h"

namespace meridox::check {

/// The setup's files as a run opens them from the start directory, through
/// the files of a dry run, so that a refusal carries the run's own number.
class SetupFiles {
 public:
  SetupFiles(FileSystem& files, const HostProbe& probe, std::string startDir)
      : files_(files), probe_(probe), startDir_(std::move(startDir)) {}

  /// The full name under which a run finds `path` from the start directory.
  std::string full(const std::string& path) const { return probe_.resolve(startDir_, path, false); }
  /// Opens `path` for reading; on a refusal returns null and sets `failure`
  /// (the error number; -1 for a file the check does not read) and `why`.
  std::unique_ptr<InputFile> open(const std::string& path, Sharing sharing, int& failure,
                                  std::string& why);
  /// Why `full` was refused with `number`, in plain words.
  std::string why(const std::string& full, int number) const;

  const std::string& startDir() const { return startDir_; }

 private:
  std::string whyNotFound(const std::string& full) const;
  std::string whyNoPath(const std::string& full) const;
  std::string whyRefused(const std::string& full) const;
  static std::string appendOnly(const std::string& full);

  FileSystem& files_;
  const HostProbe& probe_;
  std::string startDir_;
};

}  // namespace meridox::check
