/*
 * Gives a test a uniquely named directory to fill through relative paths, and deletes it when the
 * object goes. The writing methods create parent directories as needed, so files can be laid out
 * in any order. Comparing two snapshots shows whether code under test changed anything in between.
 */
#pragma once

// A real temporary directory for the checker's tests.

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace meridox::check {

/// A directory of its own under the system's temporary directory, removed
/// with everything in it at the end.
class TempTree {
 public:
  TempTree() {
    std::random_device seed;
    for (;;) {
      root_ = (std::filesystem::temp_directory_path() /
               ("meridox-check-" + std::to_string(seed()) + std::to_string(seed())))
                  .string();
      // False means the directory already exists, so another random name is tried; other failures
      // throw and leave the loop.
      if (std::filesystem::create_directory(root_)) break;
    }
  }
  ~TempTree() {
    // The error_code overloads keep the destructor from throwing. The owner's access comes back
    // first, since a test may have taken it from the root.
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void makeDirectory(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
  }
  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    // Binary mode keeps CR LF as given on every platform; an existing file is replaced.
    std::ofstream(path(relative), std::ios::binary) << bytes;
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }

  /// Every name in the tree with its kind, bytes, permissions and time of change.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      // symlink_status describes a link itself, not its target, so replacing a file by a link to
      // an equal one shows up.
      std::string what = std::to_string(static_cast<int>(entry.symlink_status().type())) + " " +
                         std::to_string(static_cast<int>(entry.symlink_status().permissions())) +
                         " " + std::to_string(entry.last_write_time().time_since_epoch().count());
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        what += " " + std::string(std::istreambuf_iterator<char>(in), {});
      }
      state[entry.path().string()] = what;
    }
    return state;
  }

 private:
  std::string root_;
};

}  // namespace meridox::check
