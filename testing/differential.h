#pragma once

// The checker's dry run beside the real program: the files of a setup before
// and after, and what the dry run foretells of them.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "check/dry_run_platform.h"

namespace meridox::test {

/// Each file under `root` by its full name, with its bytes; links and other
/// kinds by their kind.
inline std::map<std::string, std::string> contents(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().string();
    if (entry.is_symlink()) {
      found[name] = "<link>";
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      found[name] = std::string(std::istreambuf_iterator<char>(in), {});
    } else if (!entry.is_directory()) {
      found[name] = "<other>";
    }
  }
  return found;
}

/// `before` as the dry run's effects leave it.
inline std::map<std::string, std::string> foretold(
    std::map<std::string, std::string> before,
    const std::map<std::string, check::DryRunPlatform::Effect>& effects) {
  for (const auto& [name, effect] : effects) {
    if (effect.deleted) {
      before.erase(name);
      continue;
    }
    std::string bytes = effect.created ? "" : before[name];
    std::size_t from = static_cast<std::size_t>(effect.writtenFrom);
    if (bytes.size() < from + effect.bytes.size()) bytes.resize(from + effect.bytes.size());
    bytes.replace(from, effect.bytes.size(), effect.bytes);
    before[name] = bytes;
  }
  return before;
}

/// The files, one line each, named from `root` on. The run's records carry
/// the wall clock's time, the dry run's its own: both read "<stamp>".
inline std::string described(const std::map<std::string, std::string>& files,
                             const std::string& root) {
  static const std::regex kStamp("[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}-[0-9]{2}-[0-9]{4}");
  std::string text;
  for (const auto& [name, bytes] : files) {
    text += name.substr(root.size()) + ": " + std::regex_replace(bytes, kStamp, "<stamp>") + "\n";
  }
  return text;
}

}  // namespace meridox::test
