#include "ground/text_reader.h"

#include <algorithm>
#include <cstring>

#include "ground/stop_scan.h"
#include "platform/run_error.h"

namespace meridox {

namespace {

constexpr char kCtrlZ = 0x1a;

// How far an unquoted item's blanks have been decided. Its value is known
// only at its end (trailing spaces go), so spaces wait until a later byte
// shows that they are inside the value.
enum class Unquoted {
  kLeading,     // only spaces and tabs so far: none of them count
  kBody,        // the value, with `pendingSpaces` not yet known to belong
  kInnerQuote,  // after blanks and a double quote: up to the next one
  kAfterQuote,  // after that closing quote: nothing more counts
};

}  // namespace

void TextReader::Sink::add(const char* bytes, std::size_t count) {
  length_ += count;
  std::size_t kept = std::min(count, room_);
  if (kept == 0) return;
  text_.append(bytes, kept);
  room_ -= kept;
}

void TextReader::Sink::addSpaces(std::uint64_t count) {
  length_ += count;
  std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(count, room_));
  if (kept == 0) return;
  text_.append(kept, ' ');
  room_ -= kept;
}

TextReader::TextReader(InputFile& file) : file_(file), buffer_(new char[kBufferSize + 1]) {}

bool TextReader::refill() {
  if (ended_) return false;
  base_ += filled_;
  next_ = 0;
  filled_ = file_.read(buffer_.get(), kBufferSize);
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

std::uint64_t TextReader::readTextItem(std::string& item, std::size_t most) {
  item.clear();
  while (peek() == ' ') take();
  int first = peek();
  if (first == kEnd) throw RunError(err::kInputPastEndOfFile);
  Sink value(item, most);
  if (first == '"') {
    take();
    readQuoted(value);
  } else {
    readUnquoted(value);
  }
  return value.length();
}

void TextReader::readQuoted(Sink& value) {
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
    const char* stop = findStop(run, Stops::kQuoted);
    value.add(run, stop - run);
    next_ += stop - run;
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

void TextReader::readUnquoted(Sink& value) {
  Unquoted state = Unquoted::kLeading;
  std::uint64_t pendingSpaces = 0;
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
    const char* run = buffer_.get() + next_;
    const char* end = findStop(run, Stops::kUnquoted);
    next_ += end - run;
    if (state == Unquoted::kLeading) {
      while (run != end && (*run == ' ' || *run == '\t')) ++run;
      if (run == end) continue;
      state = *run == '"' ? Unquoted::kInnerQuote : Unquoted::kBody;
      if (state == Unquoted::kInnerQuote) ++run;
    }
    if (state == Unquoted::kInnerQuote) {
      const char* close = static_cast<const char*>(std::memchr(run, '"', end - run));
      value.add(run, (close != nullptr ? close : end) - run);
      if (close != nullptr) state = Unquoted::kAfterQuote;
    } else if (state == Unquoted::kBody) {
      const char* last = end;
      while (last != run && last[-1] == ' ') --last;
      if (last == run) {
        pendingSpaces += end - run;
        continue;
      }
      value.addSpaces(pendingSpaces);
      value.add(run, last - run);
      pendingSpaces = end - last;
    }
  }
}

}  // namespace meridox
