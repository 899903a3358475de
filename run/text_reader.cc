#include "run/text_reader.h"

#include <cstring>

#include "platform/run_error.h"

namespace meridox {

namespace {

// Small files (every file of an ordinary run) take one small read; the buffer
// doubles while reads keep filling it, so long files still move in big blocks.
constexpr std::size_t kInitialBuffer = 4096;
constexpr std::size_t kLargestBuffer = 1 << 16;
constexpr char kCtrlZ = 0x1a;

// The bytes each rule treats specially, for strcspn. A NUL ends the scan too:
// it is special to both rules, and one always follows the buffered bytes.
constexpr const char* kUnquotedStops = ",\r\n\x1a";
constexpr const char* kQuotedStops = "\"\x1a";

void stripBlanks(std::string& taken) {
  std::size_t first = taken.find_first_not_of(" \t");
  if (first == std::string::npos) {
    taken.clear();
    return;
  }
  if (taken[first] == '"') {
    std::size_t close = taken.find('"', first + 1);
    if (close != std::string::npos) taken.resize(close);
    taken.erase(0, first + 1);
    return;
  }
  taken.resize(taken.find_last_not_of(' ') + 1);
  taken.erase(0, first);
}

}  // namespace

TextReader::TextReader(InputFile& file)
    : file_(file), buffer_(new char[kInitialBuffer + 1]), capacity_(kInitialBuffer) {}

bool TextReader::refill() {
  if (ended_) return false;
  // Everything buffered is taken: a bigger buffer need keep none of it.
  if (filled_ == capacity_ && capacity_ < kLargestBuffer) {
    capacity_ *= 2;
    buffer_.reset(new char[capacity_ + 1]);
  }
  base_ += filled_;
  next_ = 0;
  filled_ = file_.read(buffer_.get(), capacity_);
  buffer_[filled_] = '\0';
  if (filled_ == 0) ended_ = true;
  return filled_ > 0;
}

int TextReader::peek() {
  if (next_ == filled_ && !refill()) return kEnd;
  char ch = buffer_[next_];
  if (ch == kCtrlZ) {
    // Nothing after a Ctrl-Z is ever read.
    ended_ = true;
    base_ += next_;
    next_ = filled_ = 0;
    return kEnd;
  }
  return static_cast<unsigned char>(ch);
}

void TextReader::readTextItem(std::string& item) {
  item.clear();
  while (peek() == ' ') take();
  int first = peek();
  if (first == kEnd) throw RunError(err::kInputPastEndOfFile);
  if (first == '"') {
    take();
    readQuoted(item);
    return;
  }
  readUnquoted(item);
  stripBlanks(item);
}

void TextReader::readQuoted(std::string& value) {
  for (int ch = peek(); ch != kEnd; ch = peek()) {
    if (ch == '"') {
      take();
      endQuotedItem();
      return;
    }
    if (ch == '\0') {
      take();
      continue;
    }
    const char* run = buffer_.get() + next_;
    std::size_t length = std::strcspn(run, kQuotedStops);
    value.append(run, length);
    next_ += length;
  }
}

void TextReader::endQuotedItem() {
  while (peek() == ' ') take();
  int ch = peek();
  if (ch == ',') {
    take();
  } else if (ch == '\r') {
    take();
    if (peek() == '\n') take();
  }
}

void TextReader::takeOrdinaryRun(std::string& text) {
  const char* run = buffer_.get() + next_;
  std::size_t length = std::strcspn(run, kUnquotedStops);
  text.append(run, length);
  next_ += length;
}

void TextReader::readUnquoted(std::string& taken) {
  bool afterLineFeed = false;
  for (int ch = peek(); ch != kEnd; ch = peek()) {
    if (ch == ',') {
      take();
      break;
    }
    if (ch == '\r') {
      take();
      if (afterLineFeed) {
        afterLineFeed = false;
        continue;
      }
      if (peek() == '\n') take();
      break;
    }
    afterLineFeed = ch == '\n';
    if (ch == '\n' || ch == '\0') {
      take();
      continue;
    }
    takeOrdinaryRun(taken);
  }
}

}  // namespace meridox
