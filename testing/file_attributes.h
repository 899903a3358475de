#pragma once

// The file attributes that refuse writes and deletions whoever asks, set by
// the tests that need them and taken off again.

#include <string>

namespace meridox::test {

enum class FileAttribute { kImmutable, kAppendOnly };

/// Sets `attribute` on `path` for as long as it lives, where the file system
/// and this process's rights allow it (see `set()`).
class ScopedAttribute {
 public:
  ScopedAttribute(std::string path, FileAttribute attribute);
  ~ScopedAttribute();
  ScopedAttribute(const ScopedAttribute&) = delete;
  ScopedAttribute& operator=(const ScopedAttribute&) = delete;
  /// Whether the attribute could be set.
  bool set() const { return set_; }

 private:
  std::string path_;
  FileAttribute attribute_;
  bool set_ = false;
};

}  // namespace meridox::test
