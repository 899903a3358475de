#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "host_sizes.h"
#include "platform/platform.h"

namespace meridox {

/// Reads a file as comma- or line-separated text items, buffered.
class TextReader {
 public:
  /// For `most`: keep the whole item.
  static constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  /// The most one read asks of the file, the size of the buffer allocated
  /// once; the host's build chooses it.
  static constexpr std::size_t kBufferSize = host_sizes::kReadBuffer;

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
  void readTextItem(std::string& item) { readTextItem(item, kWhole); }
  /// The same, but `item` keeps only the item's first `most` bytes; the whole
  /// item is still read. Returns the whole item's length.
  std::uint64_t readTextItem(std::string& item, std::size_t most);

  /// The byte offset in the file of the next byte to be read; a Ctrl-Z that
  /// ended the file stays unread.
  std::uint64_t offset() const { return base_ + next_; }

 private:
  static constexpr int kEnd = -1;

  /// Where an item's bytes go: the first `room` of them are kept.
  class Sink {
   public:
    Sink(std::string& text, std::size_t room) : text_(text), room_(room) {}
    void add(const char* bytes, std::size_t count);
    void addSpaces(std::uint64_t count);
    std::uint64_t length() const { return length_; }

   private:
    std::string& text_;
    std::size_t room_;
    std::uint64_t length_ = 0;
  };

  /// The next byte without taking it, or kEnd; a Ctrl-Z is the end for good.
  int peek();
  void take() { ++next_; }
  /// The only place the buffer is filled.
  bool refill();
  void readQuoted(Sink& value);
  void readUnquoted(Sink& value);
  void endQuotedItem();

  InputFile& file_;
  /// Up to kBufferSize bytes from the file, then room for the NUL kept after them.
  std::unique_ptr<char[]> buffer_;
  std::uint64_t base_ = 0;  ///< the file offset of buffer_[0]
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

}  // namespace meridox
