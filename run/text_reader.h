#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace meridox {

/// Reads a file as comma- or line-separated text items, buffered.
class TextReader {
 public:
  explicit TextReader(InputFile& file);

  /// Returns the next item and leaves the position right after its
  /// terminator; 62 when the file ends (or meets a Ctrl-Z) before one begins.
  std::string readTextItem() {
    std::string item;
    readTextItem(item);
    return item;
  }
  /// The same, into `item`, whose storage is reused: a loop over many items
  /// allocates only for the longest. `item` is unspecified after a failure.
  void readTextItem(std::string& item);

  /// The byte offset in the file of the next byte to be read; a Ctrl-Z that
  /// ended the file stays unread.
  std::uint64_t offset() const { return base_ + next_; }

 private:
  static constexpr int kEnd = -1;

  /// The next byte without taking it, or kEnd; a Ctrl-Z is the end for good.
  int peek();
  void take() { ++next_; }
  bool refill();
  void readQuoted(std::string& value);
  void readUnquoted(std::string& taken);
  void endQuotedItem();
  /// Appends the run of ordinary bytes at the read position to `text`.
  void takeOrdinaryRun(std::string& text);

  InputFile& file_;
  /// `capacity_` bytes from the file, then room for the NUL kept after them.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::uint64_t base_ = 0;  ///< the file offset of buffer_[0]
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

}  // namespace meridox
