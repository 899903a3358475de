#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "run/stop_scan.h"

namespace meridox {

/// Reads a file as comma- or line-separated text items, buffered.
class TextReader {
 public:
  /// For `most`: keep the whole item.
  static constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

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

  /// Which of two texts an item equals.
  enum class Match { kNeither, kFirst, kSecond };
  /// Reads the next item as readTextItem does and tells whether it equals
  /// `first` or else `second`, byte for byte; nothing of a plain item is
  /// copied, and of any other only as much as the longer text. Inline: a
  /// loop over a long list pays no call for its plain items.
  Match matchTextItem(std::string_view first, std::string_view second) {
    std::size_t length = 0;
    const char* bytes = takePlainItem(length);
    if (bytes == nullptr) return matchByTheRules(first, second);
    if (sameBytes(bytes, length, first)) return Match::kFirst;
    if (sameBytes(bytes, length, second)) return Match::kSecond;
    return Match::kNeither;
  }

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

  /// A plain item (no blank at either end, no quote, its comma or CR LF
  /// already buffered) is taken at once: returns where it begins and sets
  /// `length`; nullptr, with nothing taken, for any other.
  const char* takePlainItem(std::size_t& length) {
    const char* at = buffer_.get() + next_;
    const char* end = buffer_.get() + filled_;
    if (at == end || *at == ' ' || *at == '\t' || *at == '"') return nullptr;
    const char* stop = findStop(at, Stops::kUnquoted);
    if (stop == at || stop[-1] == ' ' || stop + 1 == end ||
        !(*stop == ',' || (*stop == '\r' && stop[1] == '\n'))) {
      return nullptr;
    }
    length = stop - at;
    next_ += length + (*stop == ',' ? 1 : 2);
    return at;
  }
  /// Whether `length` bytes at `bytes` are `text`. Texts compared are mostly
  /// short station IDs: for them a few overlapping word loads cost less than
  /// a call to memcmp.
  static bool sameBytes(const char* bytes, std::uint64_t length, std::string_view text) {
    if (length != text.size()) return false;
    const char* other = text.data();
    const std::size_t size = text.size();
    if (size >= 8 && size <= 16) {
      return load<std::uint64_t>(bytes) == load<std::uint64_t>(other) &&
             load<std::uint64_t>(bytes + size - 8) == load<std::uint64_t>(other + size - 8);
    }
    if (size >= 4 && size < 8) {
      return load<std::uint32_t>(bytes) == load<std::uint32_t>(other) &&
             load<std::uint32_t>(bytes + size - 4) == load<std::uint32_t>(other + size - 4);
    }
    return std::memcmp(bytes, other, size) == 0;
  }
  template <typename Word>
  static Word load(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }
  /// matchTextItem for an item that is not plain.
  [[gnu::noinline]] Match matchByTheRules(std::string_view first, std::string_view second);
  /// Any item, byte by byte where it must; kept out of line, so that the
  /// plain items' path stays short.
  [[gnu::noinline]] std::uint64_t readByTheRules(std::string& item, std::size_t most);
  /// The next byte without taking it, or kEnd; a Ctrl-Z is the end for good.
  int peek();
  void take() { ++next_; }
  /// The only place the buffer is filled.
  bool refill();
  void readQuoted(Sink& value);
  void readUnquoted(Sink& value);
  void endQuotedItem();

  InputFile& file_;
  /// `capacity_` bytes from the file, then room for the NUL kept after them.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::uint64_t base_ = 0;  ///< the file offset of buffer_[0]
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  /// What matchTextItem keeps of an item that is not plain.
  std::string spare_;
};

}  // namespace meridox
