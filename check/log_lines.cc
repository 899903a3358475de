/*
 * Walks an activity log from front to back and sorts its bytes into records, trap messages and
 * problems, each handed to a LogSink as it is met, then works out where a run would write next.
 * Scanner::run looks 128 bytes ahead through LogCursor and asks RecordMatcher for a whole record
 * with its line end, then tries the trap messages; what is neither goes to notALine, which names
 * the fault and moves past it. All steps share the one cursor, whose offset and line feed count
 * give a problem its place.
 */
#include "check/log_lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "forward/activity_log.h"
#include "intake/fax_receipt.h"

namespace meridox::check {

namespace {

// The record's pieces as the run writes them.
constexpr std::string_view kRecordStart = log_record::kStart;
using log_record::kDateWidth;
using log_record::kForwarded;
using log_record::kFrom;
using log_record::kHeld;
using log_record::kLineEnd;
using log_record::kOn;
using log_record::kReceivedAt;
using log_record::kTimeWidth;
constexpr std::size_t kMaxFileName = kFileNameWidth;
constexpr std::size_t kMaxSender = kSenderWidth;
constexpr std::size_t kLongestRecord =
    kRecordStart.size() + kMaxFileName + kReceivedAt.size() + kTimeWidth + kOn.size() + kDateWidth +
    kFrom.size() + kMaxSender + std::max(kForwarded.size(), kHeld.size()) + kLineEnd.size();
// Longer than the longest record, so that one look decides about a record.
constexpr std::size_t kLook = 128;
// Were a record longer than the look, its line end would never be in view and a sound record would
// be reported as a problem; the next check keeps the same rule for trap messages.
static_assert(kLook >= kLongestRecord);
static_assert([] {
  for (std::string_view message : kLoggedTrapMessages) {
    if (message.size() + kLineEnd.size() > kLook) return false;
  }
  return true;
}());
// A run looks this far back from the end for a Ctrl-Z.
constexpr std::size_t kTailSize = log_record::kTailBytes;
// and keeps the byte before them, to tell whether a line ends there.
constexpr std::size_t kKeptTail = kTailSize + 1;
constexpr std::size_t kCapacity = 1 << 16;
// What ahead() is asked for must not exceed kCapacity, or a full buffer would read zero bytes and
// pass for the end of the file.
constexpr std::size_t kChunk = kCapacity / 2;

// A cursor over the log's bytes through a fixed buffer, with the line feeds
// counted as it passes them and the last bytes read kept for the write
// position.
class LogCursor {
 public:
  explicit LogCursor(InputFile& file) : file_(file), buffer_(kCapacity) {}

  /// Up to `want` bytes from the cursor; fewer only at the end of the file.
  std::string_view ahead(std::size_t want) {
    // The view points into the buffer and holds until the next call, which may shift the unread
    // bytes to the front. With `want` within kCapacity there is room whenever a read is made, so a
    // read of 0 bytes means the end of the file.
    while (end_ - begin_ < want && !ended_) {
      if (kCapacity - end_ < want) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      std::size_t got = file_.read(buffer_.data() + end_, kCapacity - end_);
      if (got == 0) {
        ended_ = true;
        break;
      }
      keepTail(std::string_view(buffer_.data() + end_, got));
      end_ += got;
    }
    return std::string_view(buffer_.data() + begin_, std::min(want, end_ - begin_));
  }

  // `n` must lie within the bytes already read. The bytes stay in place, so views from ahead()
  // still hold after this.
  void advance(std::size_t n) {
    lineFeeds_ += static_cast<std::uint64_t>(
        std::count(buffer_.data() + begin_, buffer_.data() + begin_ + n, '\n'));
    begin_ += n;
    offset_ += n;
  }

  bool ended() const { return ended_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t lineFeeds() const { return lineFeeds_; }
  const std::string& tail() const { return tail_; }

 private:
  void keepTail(std::string_view fresh) {
    if (fresh.size() >= kKeptTail) {
      tail_.assign(fresh.substr(fresh.size() - kKeptTail));
      return;
    }
    tail_.append(fresh);
    if (tail_.size() > kKeptTail) tail_.erase(0, tail_.size() - kKeptTail);
  }

  InputFile& file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  std::uint64_t offset_ = 0;
  std::uint64_t lineFeeds_ = 0;
  std::string tail_;
};

// How bytes stand to a pattern: they fit it, they fit its start but end too
// soon, or they cannot be it.
enum class Fit { kWhole, kRunsOut, kNo };

Fit better(Fit a, Fit b) {
  if (a == Fit::kWhole || b == Fit::kWhole) return Fit::kWhole;
  if (a == Fit::kRunsOut || b == Fit::kRunsOut) return Fit::kRunsOut;
  return Fit::kNo;
}

// Tells whether `t` is a time or the start of one, so "" and "09:1" fit; callers check the length.
// The hour runs to 24, and 24 allows zeros only: "24:00:00" fits, "24:00:01" does not, and "25"
// fails at its second digit.
bool timeFits(std::string_view t) {
  bool hour24 = t.size() >= 2 && t[0] == '2' && t[1] == '4';
  for (std::size_t i = 0; i < t.size() && i < kTimeWidth; ++i) {
    char c = t[i];
    if (i == 2 || i == 5) {
      if (c != ':') return false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (i == 0 && c > '2') return false;
    if (i == 1 && t[0] == '2' && c > '4') return false;
    if ((i == 3 || i == 6) && c > '5') return false;
    if (hour24 && i >= 3 && c != '0') return false;
  }
  return true;
}

// Takes a mere start too, as timeFits does. The month is 01 to 12 and the day 01 to 31, judged
// digit by digit: "13" fails at the 3, "00" at the second 0. The day is not weighed against the
// month, so "02-31-2026" fits.
bool dateFits(std::string_view d) {
  for (std::size_t i = 0; i < d.size() && i < kDateWidth; ++i) {
    char c = d[i];
    if (i == 2 || i == 5) {
      if (c != '-') return false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (i == 0 && c > '1') return false;
    if (i == 1 && ((d[0] == '0' && c == '0') || (d[0] == '1' && c > '2'))) return false;
    if (i == 3 && c > '3') return false;
    if (i == 4 && ((d[3] == '0' && c == '0') || (d[3] == '3' && c > '1'))) return false;
  }
  return true;
}

// Where the parts of a record stand in the bytes it was matched in.
struct RecordPlaces {
  std::size_t nameSize = 0;
  std::size_t timeAt = 0;
  std::size_t dateAt = 0;
  std::size_t senderAt = 0;
  std::size_t senderSize = 0;
  bool forwarded = false;
  std::size_t end = 0;
};

// Matches one record at the start of the bytes given. The name and station ID may hold any bytes,
// so each is found by trying lengths until the fixed phrases and fields after it fit. With
// `withLineEnd` a record is whole only with its CR LF.
class RecordMatcher {
 public:
  RecordMatcher(std::string_view bytes, bool withLineEnd) : s_(bytes), withLineEnd_(withLineEnd) {}

  Fit match(RecordPlaces& places) {
    places_ = &places;
    Fit fit = literal(0, kRecordStart);
    if (fit != Fit::kWhole) return fit;
    Fit best = Fit::kNo;
    // The file name is any bytes, line ends included: try each length, as
    // for the station ID below.
    for (std::size_t n = kMaxFileName + 1; n-- > 0;) {
      // A name this long would reach past the bytes, so the record may simply be cut off within
      // it. Short bytes that begin with kRecordStart are therefore at least kRunsOut.
      if (kRecordStart.size() + n > s_.size()) {
        best = Fit::kRunsOut;
        continue;
      }
      Fit rest = afterName(kRecordStart.size() + n);
      if (rest == Fit::kWhole) {
        places.nameSize = n;
        return rest;
      }
      best = better(best, rest);
    }
    return best;
  }

 private:
  // `at` must not lie past the end, or the subtraction wraps around; callers go on only after a
  // whole fit, or check the length first. At the very end nothing is left to compare, and a text
  // that is not empty gives kRunsOut.
  Fit literal(std::size_t at, std::string_view text) const {
    std::size_t n = std::min(text.size(), s_.size() - at);
    // Most tries fail at once: spare them the call.
    if (n > 0 && s_[at] != text[0]) return Fit::kNo;
    if (std::memcmp(s_.data() + at, text.data(), n) != 0) return Fit::kNo;
    return n < text.size() ? Fit::kRunsOut : Fit::kWhole;
  }

  Fit field(std::size_t at, std::size_t width, bool (*fits)(std::string_view)) const {
    std::string_view part = s_.substr(at, width);
    if (!fits(part)) return Fit::kNo;
    return part.size() < width ? Fit::kRunsOut : Fit::kWhole;
  }

  Fit afterName(std::size_t at) {
    Fit fit = literal(at, kReceivedAt);
    if (fit != Fit::kWhole) return fit;
    at += kReceivedAt.size();
    places_->timeAt = at;
    if ((fit = field(at, kTimeWidth, timeFits)) != Fit::kWhole) return fit;
    at += kTimeWidth;
    if ((fit = literal(at, kOn)) != Fit::kWhole) return fit;
    at += kOn.size();
    places_->dateAt = at;
    if ((fit = field(at, kDateWidth, dateFits)) != Fit::kWhole) return fit;
    at += kDateWidth;
    if ((fit = literal(at, kFrom)) != Fit::kWhole) return fit;
    at += kFrom.size();
    places_->senderAt = at;
    Fit best = Fit::kNo;
    // The station ID is any bytes too. No two lengths fit, since the phrases
    // cannot overlap themselves that closely; the usual full length is tried first.
    for (std::size_t n = kMaxSender + 1; n-- > 0;) {
      if (at + n > s_.size()) {
        best = Fit::kRunsOut;
        continue;
      }
      Fit rest = better(outcome(at + n, kForwarded, true), outcome(at + n, kHeld, false));
      if (rest == Fit::kWhole) {
        places_->senderSize = n;
        return rest;
      }
      best = better(best, rest);
    }
    return best;
  }

  Fit outcome(std::size_t at, std::string_view phrase, bool forwarded) {
    Fit fit = literal(at, phrase);
    if (fit == Fit::kWhole && withLineEnd_) fit = literal(at + phrase.size(), kLineEnd);
    if (fit == Fit::kWhole) {
      places_->forwarded = forwarded;
      places_->end = at + phrase.size() + (withLineEnd_ ? kLineEnd.size() : 0);
    }
    return fit;
  }

  std::string_view s_;
  bool withLineEnd_;
  RecordPlaces* places_ = nullptr;
};

SeenRecord seenRecord(std::string_view bytes, const RecordPlaces& at) {
  return SeenRecord{bytes.substr(kRecordStart.size(), at.nameSize),
                    bytes.substr(at.timeAt, kTimeWidth), bytes.substr(at.dateAt, kDateWidth),
                    bytes.substr(at.senderAt, at.senderSize), at.forwarded};
}

// The trap message `bytes` begins with, whole, or empty.
std::string_view trapMessageAt(std::string_view bytes) {
  for (std::string_view message : kLoggedTrapMessages) {
    if (bytes.substr(0, message.size()) == message) return message;
  }
  return {};
}

bool beginsTrapMessage(std::string_view text) {
  for (std::string_view message : kLoggedTrapMessages) {
    if (text.size() < message.size() && message.substr(0, text.size()) == text) return true;
  }
  return false;
}

enum class Ending { kCrLf, kLineFeed, kGlued, kEndOfFile };

struct Stretch {
  std::uint64_t size = 0;  ///< line end included
  std::uint64_t text = 0;  ///< line end excluded
  Ending ending = Ending::kEndOfFile;
};

// Reads on from the cursor to the first line feed from `lineFrom` on, or to a
// record that begins after `gluedFrom`, and passes over what it read.
Stretch passLine(LogCursor& cursor, std::size_t lineFrom, std::size_t gluedFrom) {
  // The caller's `gluedFrom` keeps a record's start that opens the stretch from ending it at once.
  // Both positions hold for the first window only; later windows are searched from their first
  // byte.
  Stretch stretch;
  std::size_t from = lineFrom;
  std::size_t at = gluedFrom;
  for (;;) {
    std::string_view w = cursor.ahead(kChunk);
    const char* lf = static_cast<const char*>(std::memchr(w.data() + from, '\n', w.size() - from));
    std::size_t lineEnd = lf != nullptr ? static_cast<std::size_t>(lf - w.data()) : w.size();
    std::size_t glued = w.substr(0, lineEnd).find(kRecordStart, at);
    if (glued != std::string_view::npos && (glued > 0 || stretch.size > 0)) {
      stretch.size += glued;
      stretch.text = stretch.size;
      stretch.ending = Ending::kGlued;
      cursor.advance(glued);
      return stretch;
    }
    if (lf != nullptr) {
      bool cr = lineEnd > 0 && w[lineEnd - 1] == '\r';
      stretch.text = stretch.size + lineEnd - (cr ? 1 : 0);
      stretch.size += lineEnd + 1;
      stretch.ending = cr ? Ending::kCrLf : Ending::kLineFeed;
      cursor.advance(lineEnd + 1);
      return stretch;
    }
    if (cursor.ended()) {
      stretch.size += w.size();
      stretch.text = stretch.size;
      cursor.advance(w.size());
      return stretch;
    }
    // Keep a record's start and a CR that straddle the next read.
    std::size_t keep = std::min(w.size(), kRecordStart.size());
    stretch.size += w.size() - keep;
    cursor.advance(w.size() - keep);
    from = at = 0;
  }
}

class Scanner {
 public:
  Scanner(InputFile& log, LogSink& sink) : cursor_(log), sink_(sink) {}

  LogEnd run() {
    for (;;) {
      // Each round passes at least one byte, through one of the two branches or notALine, so the
      // loop ends with the file.
      std::string_view w = cursor_.ahead(kLook);
      if (w.empty()) break;
      RecordPlaces places;
      if (RecordMatcher(w, true).match(places) == Fit::kWhole) {
        sink_.record(seenRecord(w, places));
        cursor_.advance(places.end);
        continue;
      }
      std::string_view message = trapMessageAt(w);
      if (!message.empty() && w.substr(message.size(), kLineEnd.size()) == kLineEnd) {
        sink_.trapMessage(message);
        cursor_.advance(message.size() + kLineEnd.size());
        continue;
      }
      notALine(w);
    }
    return end();
  }

 private:
  LineProblem begin(std::string_view w) const {
    LineProblem problem;
    problem.line = cursor_.lineFeeds() + 1;
    problem.offset = cursor_.offset();
    problem.head.assign(w.substr(0, kProblemHead));
    return problem;
  }

  // Tries again without the line end: a record or trap message that is whole is still given to the
  // sink and so counted, and only what follows it is at fault. Otherwise the stretch up to the
  // line end or the next record is passed over and named as torn, empty or foreign.
  void notALine(std::string_view w) {
    LineProblem problem = begin(w);
    RecordPlaces places;
    std::size_t whole = 0;
    if (RecordMatcher(w, false).match(places) == Fit::kWhole) {
      sink_.record(seenRecord(w, places));
      whole = places.end;
    } else if (std::string_view message = trapMessageAt(w); !message.empty()) {
      sink_.trapMessage(message);
      problem.trapLike = true;
      whole = message.size();
    }
    if (whole > 0) {
      wholeThenWrong(w, whole, problem);
      return;
    }
    // A copy, because passLine may shift the buffer under `w`.
    std::string first(w);  // the stretch's start, for a tear to be told
    Stretch stretch = passLine(cursor_, 0, 1);
    problem.text = stretch.text;
    problem.size = stretch.size;
    // The head was cut from the look, which may reach into the next line; it must not show more
    // than this problem covers.
    problem.head.resize(std::min<std::uint64_t>(problem.head.size(), stretch.size));
    std::string_view text = std::string_view(first).substr(0, stretch.text);
    bool torn = false;
    // Text longer than the look cannot be a torn record or trap message, as both fit in it whole.
    if (stretch.text <= first.size()) {
      RecordPlaces ignored;
      torn = RecordMatcher(text, false).match(ignored) == Fit::kRunsOut;
      if (!torn && beginsTrapMessage(text)) torn = problem.trapLike = true;
    }
    // Asked before `torn`, since empty text is the start of a record and would count as torn.
    if (stretch.text == 0 && stretch.ending != Ending::kEndOfFile) {
      problem.fault = LineFault::kEmptyLine;
    } else if (torn) {
      problem.fault = stretch.ending == Ending::kGlued       ? LineFault::kTornGlued
                      : stretch.ending == Ending::kEndOfFile ? LineFault::kTornAtEnd
                                                             : LineFault::kTorn;
    } else {
      switch (stretch.ending) {
        case Ending::kCrLf:
          problem.fault = LineFault::kForeign;
          break;
        case Ending::kLineFeed:
          problem.fault = LineFault::kForeignLfOnly;
          break;
        case Ending::kGlued:
          problem.fault = LineFault::kForeignGlued;
          break;
        case Ending::kEndOfFile:
          problem.fault = LineFault::kForeignAtEnd;
          break;
      }
    }
    sink_.problem(problem);
  }

  // A whole record or trap message of `whole` bytes, not followed by CR LF.
  void wholeThenWrong(std::string_view w, std::size_t whole, LineProblem& problem) {
    problem.counted = true;
    problem.text = whole;
    std::string_view rest = w.substr(whole);
    if (rest.substr(0, 1) == "\n") {
      problem.fault = LineFault::kLineFeedOnly;
      problem.size = whole + 1;
    } else if (rest.empty() || (rest == "\r" && cursor_.ended())) {
      // Either the record makes up the file's last bytes or a lone CR follows it there; the CR is
      // counted in the size so that it is passed too.
      problem.fault = LineFault::kNoLineEnd;
      problem.size = whole + rest.size();
    } else if (rest.substr(0, kRecordStart.size()) == kRecordStart) {
      problem.fault = LineFault::kGlued;
      // The cursor stops at the next record's start, so run() goes on from there as for any other
      // record.
      problem.size = whole;
    } else {
      problem.fault = LineFault::kTextAfter;
      // The search starts behind the whole record, whose name or station ID may hold line feeds of
      // its own. passLine moves the cursor itself, so this branch returns before the advance()
      // below.
      problem.size = passLine(cursor_, whole, whole).size;
      problem.head.resize(std::min<std::uint64_t>(problem.head.size(), problem.size));
      sink_.problem(problem);
      return;
    }
    problem.head.resize(std::min<std::uint64_t>(problem.head.size(), problem.size));
    cursor_.advance(problem.size);
    sink_.problem(problem);
  }

  // Called once run() has passed every byte, so that the offset is the log's size. The tail
  // follows what was read, not what was passed, and would run ahead of the cursor any earlier.
  LogEnd end() const {
    LogEnd end;
    end.size = cursor_.offset();
    const std::string& tail = cursor_.tail();
    end.lines = cursor_.lineFeeds() + (!tail.empty() && tail.back() != '\n' ? 1 : 0);
    // Skips the one byte kept in front of the stretch a run searches: a full tail gives 1, a
    // shorter one, which is the whole log, gives 0.
    std::size_t looked = tail.size() - std::min(tail.size(), kTailSize);
    std::size_t ctrlZ = tail.find(log_record::kCtrlZ, looked);
    std::size_t at = ctrlZ != std::string::npos ? ctrlZ : tail.size();
    end.overCtrlZ = ctrlZ != std::string::npos;
    // The write position is the first Ctrl-Z found, or the end. In a log of 1000 bytes whose last
    // byte is the Ctrl-Z, one byte is taken off and the offset is 999.
    end.writeOffset = end.size - (tail.size() - at);
    std::string_view after = std::string_view(tail).substr(at);
    end.writeLine = cursor_.lineFeeds() -
                    static_cast<std::uint64_t>(std::count(after.begin(), after.end(), '\n')) + 1;
    std::string_view before = std::string_view(tail).substr(0, at);
    // True when the next record would be joined to text without a line feed: after "abc" it is,
    // after "abc" and a line feed it is not.
    end.afterUnendedLine = end.writeOffset > 0 && (before.empty() || before.back() != '\n');
    return end;
  }

  LogCursor cursor_;
  LogSink& sink_;
};

}  // namespace

// The length is checked here because timeFits takes a mere start, such as "09:1", and looks at
// nothing past the width.
bool isLogTime(std::string_view text) { return text.size() == kTimeWidth && timeFits(text); }
bool isLogDate(std::string_view text) { return text.size() == kDateWidth && dateFits(text); }

LogEnd scanLog(InputFile& log, LogSink& sink) { return Scanner(log, sink).run(); }

std::string describe(const LineProblem& problem) {
  std::string what = problem.trapLike ? "trap message" : "record";
  std::string bytes = std::to_string(problem.text) + (problem.text == 1 ? " byte" : " bytes");
  switch (problem.fault) {
    case LineFault::kTorn:
      return "a torn line: a " + what + " broken off after " + bytes;
    case LineFault::kTornAtEnd:
      return "a torn line: a " + what + " broken off by the end of the file after " + bytes;
    case LineFault::kTornGlued:
      return "two records glued together: a " + what + " broken off after " + bytes +
             ", then the next record on the same line";
    case LineFault::kGlued:
      return "two records glued together: a whole " + what +
             " (counted) without its CR LF, then the next record";
    case LineFault::kLineFeedOnly:
      return "a line without CR LF: a whole " + what + " (counted) ended by LF alone";
    case LineFault::kNoLineEnd:
      return "a line without CR LF: a whole " + what +
             " (counted) at the end of the file, without its line end";
    case LineFault::kTextAfter:
      return "a whole " + what + " (counted) with other text after it on its line";
    case LineFault::kEmptyLine:
      return "an empty line";
    case LineFault::kForeign:
      return "foreign text";
    case LineFault::kForeignGlued:
      return "foreign text, then a record on the same line";
    case LineFault::kForeignLfOnly:
      return "foreign text on a line ended by LF alone";
    case LineFault::kForeignAtEnd:
      return "foreign text at the end of the file, without a line end";
  }
  return "foreign text";
}

}  // namespace meridox::check
