#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/platform.h"

namespace meridox {

/// An InputFile over bytes held in memory (which must outlive it), handed out
/// at most `chunk` bytes a read, so that items can be made to straddle reads.
class MemoryFile : public InputFile {
 public:
  explicit MemoryFile(std::string_view bytes,
                      std::size_t chunk = std::numeric_limits<std::size_t>::max())
      : bytes_(bytes), chunk_(chunk) {}

  std::size_t read(char* buffer, std::size_t size) override {
    ++reads_;
    std::size_t n = std::min({size, chunk_, bytes_.size() - handedOut_});
    std::memcpy(buffer, bytes_.data() + handedOut_, n);
    handedOut_ += n;
    return n;
  }

  /// How often read() was called.
  int reads() const { return reads_; }
  /// How many bytes have been handed out.
  std::size_t handedOut() const { return handedOut_; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t handedOut_ = 0;
  int reads_ = 0;
};

}  // namespace meridox
