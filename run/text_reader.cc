#include "run/text_reader.h"

#include <algorithm>

#include "platform/run_error.h"

namespace meridox {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr char kCtrlZ = 0x1a;

// Bytes that the unquoted rules treat specially; everything else is taken as is.
bool isSpecial(char ch) {
  return ch == ',' || ch == '\r' || ch == '\n' || ch == '\0' || ch == kCtrlZ;
}

std::string stripBlanks(const std::string& taken) {
  std::size_t first = taken.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  if (taken[first] == '"') {
    std::size_t close = taken.find('"', first + 1);
    return taken.substr(first + 1, close == std::string::npos ? close : close - first - 1);
  }
  std::size_t last = taken.find_last_not_of(' ');
  return taken.substr(first, last - first + 1);
}

}  // namespace

TextReader::TextReader(InputFile& file) : file_(file), buffer_(kBufferSize) {}

bool TextReader::refill() {
  if (ended_) return false;
  base_ += filled_;
  next_ = 0;
  filled_ = file_.read(buffer_.data(), buffer_.size());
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

std::string TextReader::readTextItem() {
  while (peek() == ' ') take();
  int first = peek();
  if (first == kEnd) throw RunError(err::kInputPastEndOfFile);
  if (first == '"') {
    take();
    return readQuoted();
  }
  return stripBlanks(readUnquoted());
}

std::string TextReader::readQuoted() {
  std::string value;
  for (int ch = peek(); ch != kEnd; ch = peek()) {
    take();
    if (ch == '"') {
      endQuotedItem();
      return value;
    }
    if (ch != '\0') value += static_cast<char>(ch);
  }
  return value;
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
  const char* begin = buffer_.data() + next_;
  const char* end = buffer_.data() + filled_;
  const char* stop = std::find_if(begin, end, isSpecial);
  text.append(begin, stop);
  next_ += stop - begin;
}

std::string TextReader::readUnquoted() {
  std::string taken;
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
  return taken;
}

}  // namespace meridox
