// A log of more than a gigabyte, made while it is read: the report's memory
// stays that of its days and senders. Memory is measured by counting what
// operator new hands out during the report (this binary replaces the global
// allocation functions).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "check/log/log_report.h"
#include "forward/activity_log.h"
#include "testing/counting_new.h"
#include "testing/fake_platform.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro of its own.
#define MERIDOX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
// Clang answers through __has_feature. The test is nested because a preprocessor without
// __has_feature could not parse the call in the same condition.
#define MERIDOX_SANITIZED 1
#endif
#endif

namespace meridox::check {
namespace {

// Keep this a multiple of 3: a sender is then held on exactly a third of the days, which the
// expected count kDays - kDays / 3 relies on. Above 31, dateOf would leave December.
constexpr int kDays = 30;
constexpr int kSenders = 50;

// Day 0 gives 12-01-2026, day 9 gives 12-10-2026 and day 29 gives 12-30-2026.
std::string dateOf(int day) {
  std::string text = "12-00-2026";
  text[3] = static_cast<char>('0' + (day + 1) / 10);
  text[4] = static_cast<char>('0' + (day + 1) % 10);
  return text;
}

// One stretch of the log, repeated: a record per day and sender, a trap
// message, a torn line and a line ended by LF alone.
struct Block {
  std::string bytes;
  // Counted while the records are written, so the expected totals are these times the number of
  // repeats. With 30 days and 50 senders a block has 1000 forwarded and 500 held.
  std::uint64_t forwarded = 0;
  std::uint64_t held = 0;
  Block() {
    for (int day = 0; day < kDays; ++day) {
      for (int sender = 0; sender < kSenders; ++sender) {
        // Moves the held days along by sender: sender 0 is held on days 0, 3, 6 and so on, sender
        // 1 on days 2, 5, 8.
        bool forward = (day + sender) % 3 != 0;
        ++(forward ? forwarded : held);
        bytes += logRecord(FaxReceipt{"RCV" + std::to_string(1000 + sender) + ".FAX",
                                      "555 010 " + std::to_string(1000 + sender)},
                           forward ? ScreenOutcome::kForward : ScreenOutcome::kHold, "10:00:00",
                           dateOf(day));
      }
    }
    // The last two lines are the block's two stretches that are not log lines, hence the 2 *
    // repeats expected below. The trap message is counted apart, once a block.
    bytes += "Disk Full......Free some disk space\r\nFax file RCV\r\njunk\n";
  }
};

// The block again and again, `repeats` times, made as it is read.
class MadeLog : public InputFile {
 public:
  // The block is kept by reference and must outlive this object; a copy would add to the memory
  // being measured.
  MadeLog(const std::string& block, std::uint64_t repeats)
      : block_(block), left_(block.size() * repeats) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t given = 0;
    while (given < size && left_ > 0) {
      // The least of the room in the buffer, the rest of the block and the rest of the log. With a
      // block of 10 bytes, at_ at 8 and room for 5, it copies 2, wraps to the start and copies 3.
      std::size_t n = std::min<std::uint64_t>({size - given, block_.size() - at_, left_});
      std::memcpy(buffer + given, block_.data() + at_, n);
      given += n;
      left_ -= n;
      at_ = (at_ + n) % block_.size();
    }
    // Short only at the end of the log, and 0 from then on.
    return given;
  }

 private:
  const std::string& block_;
  std::uint64_t left_;
  std::size_t at_ = 0;
};

// Lines made as they are read: `line(i)` for i from 0 while there are `lines`.
class MadeLines : public InputFile {
 public:
  MadeLines(std::function<std::string(std::uint64_t)> line, std::uint64_t lines)
      : line_(std::move(line)), lines_(lines) {}
  // Holds one line at a time, whatever their number. The lines "ab" and "cd" read 3 bytes at a
  // time come as "abc" and then "d".
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t given = 0;
    while (given < size) {
      if (at_ == bytes_.size()) {
        // Nothing changes once the lines are used up, so later reads return 0 again.
        if (next_ == lines_) break;
        bytes_ = line_(next_++);
        at_ = 0;
      }
      std::size_t n = std::min(size - given, bytes_.size() - at_);
      std::memcpy(buffer + given, bytes_.data() + at_, n);
      given += n;
      at_ += n;
    }
    return given;
  }

 private:
  std::function<std::string(std::uint64_t)> line_;
  std::uint64_t lines_;
  std::uint64_t next_ = 0;
  std::string bytes_;
  std::size_t at_ = 0;
};

// The double's files, but those that `made` makes are made on the fly.
using MadeFile = std::function<std::unique_ptr<InputFile>(const std::string& path)>;
class FilesWithMadeLog : public FileSystem {
 public:
  // `files` is kept by reference and must outlive this object; the function is owned.
  FilesWithMadeLog(FileSystem& files, MadeFile made) : files_(files), made_(std::move(made)) {}
  // Here too the block is only referred to, through the function's capture, while `repeats` is
  // copied.
  FilesWithMadeLog(FileSystem& files, const std::string& block, std::uint64_t repeats)
      : FilesWithMadeLog(files, [&block, repeats](const std::string& path) {
          return path == "/var/FAX.LOG" ? std::make_unique<MadeLog>(block, repeats) : nullptr;
        }) {}
  void checkName(const std::string& path) override { files_.checkName(path); }
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override {
    // Null means the path is not a made one and goes to the double. Each opening makes a new file
    // that starts at its first byte.
    if (std::unique_ptr<InputFile> made = made_(path)) return made;
    return files_.openForReading(path, sharing);
  }
  std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
    return files_.openForAppend(path);
  }
  std::unique_ptr<OutputFile> createForWriting(const std::string& path) override {
    return files_.createForWriting(path);
  }
  void deleteMatching(const std::string& pattern) override { files_.deleteMatching(pattern); }
  void changeDirectory(const std::string& path) override { files_.changeDirectory(path); }
  std::unique_ptr<Lock> lockCurrentDirectory() override { return files_.lockCurrentDirectory(); }
  std::unique_ptr<DirectoryMark> markCurrentDirectory() override {
    return files_.markCurrentDirectory();
  }
  void returnTo(const DirectoryMark& mark) override { files_.returnTo(mark); }

 private:
  FileSystem& files_;
  MadeFile made_;
};

// Keeps the report but for its per-line findings, which it only counts.
class Summary : public std::streambuf {
 public:
  // Whole lines only: text not yet ended by a newline stays in line_.
  std::string kept;
  std::uint64_t lineFindings = 0;
  // Counts every character, those of the dropped findings too, so it bounds the real size of the
  // report.
  std::uint64_t bytes = 0;

 protected:
  // No buffer is ever set, so the stream hands over each character here.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return c;
    ++bytes;
    line_ += static_cast<char>(c);
    if (c == '\n') {
      // True only if the line begins with the prefix, as rfind may match at position 0 alone.
      if (line_.rfind("  line ", 0) == 0) {
        ++lineFindings;
      } else {
        kept += line_;
      }
      line_.clear();
    }
    return c;
  }

 private:
  std::string line_;
};

TEST(LogReportMemory, AGigabyteLogTakesMemoryForItsDaysAndSendersOnly) {
#ifdef MERIDOX_SANITIZED
  GTEST_SKIP() << "a gigabyte through the sanitizers takes minutes";
#endif
  fake::FakePlatform fake;
  // The log's name is absolute, so it is the same file from the start and the home directory, and
  // the totals below count it once.
  std::string config = "M\r\n\r\nS.RCV\r\nHOLD.LST\r\n/var/FAX.LOG\r\nD\r\n\r\n/in/\r\n/home/\r\n";
  fake.files().addFile("/start/MERIDOX.CFG", config);
  // Spelled unlike the log's "555 010 1001", so that sender is a near match and gets the line of
  // its own looked for below.
  fake.files().addFile("/start/HOLD.LST", "555-010-1001\r\nEOF\r\n");
  fake.files().addDirectory("/home");
  fake.files().addDirectory("/var");
  fake.files().setCwd("/start");
  Block block;
  // The division rounds down and one is added, so the log is always longer than 2^30 bytes.
  const std::uint64_t repeats = (std::uint64_t{1} << 30) / block.bytes.size() + 1;
  FilesWithMadeLog files(fake.platform().files, block.bytes, repeats);
  Summary summary;
  std::ostream out(&summary);
  std::ostream err(&summary);
  // Reserved before the measurement, since the kept text comes from the same counted operator new
  // and its growth would pass for the report's.
  summary.kept.reserve(1 << 16);

  test::resetPeak();
  // Taken off the peak, so the block, the fakes and the reserved text are not charged to the
  // report.
  std::size_t before = test::liveBytes();
  // The path function stands in for the host's name resolution, and the empty answer of the next
  // one says the log is an ordinary file to read.
  int status = reportLog(
      files, [&](const std::string& path) { return fake.files().normalize(path); },
      [](const std::string&) { return std::string(); }, {}, out, err);
  std::size_t peak = test::peakBytes() - before;

  RecordProperty("peak_bytes", std::to_string(peak));
  RecordProperty("log_bytes", std::to_string(block.bytes.size() * repeats));
  EXPECT_EQ(status, 1);
  // Listed a thousand at most, all counted.
  EXPECT_EQ(summary.lineFindings, 1000u);
  EXPECT_NE(summary.kept.find("  and " + std::to_string(2 * repeats - 1000) +
                              " more stretches that are not lines meridox writes, counted but "
                              "not listed"),
            std::string::npos)
      << summary.kept;
  EXPECT_NE(summary.kept.find(", " + std::to_string(2 * repeats) +
                              " stretches that are not lines meridox writes\n"),
            std::string::npos)
      << summary.kept;
  // The number is set right in ten columns: 1234567 gets three spaces before it. More than ten
  // digits would make the padding length wrap round.
  std::string all = "  all days   " +
                    std::string(10 - std::to_string(block.forwarded * repeats).size(), ' ') +
                    std::to_string(block.forwarded * repeats);
  EXPECT_NE(summary.kept.find(all), std::string::npos) << summary.kept;
  EXPECT_NE(
      summary.kept.find(std::to_string(repeats) + "  \"Disk Full......Free some disk space\""),
      std::string::npos);
  // Sender 1001 is held on days 2, 5 up to 29, 10 of the 30, so each block forwards 20 of its
  // faxes.
  EXPECT_NE(summary.kept.find("\"555 010 1001\": forwarded " +
                              std::to_string(repeats * (kDays - kDays / 3)) + " times"),
            std::string::npos);
  // One mebibyte for a log over a thousand times as long.
  EXPECT_LT(peak, std::size_t{1} << 20)
      << "peak " << peak << " bytes for a log of " << block.bytes.size() * repeats << " bytes";
}

// `n` in `width` digits.
std::string padded(std::uint64_t n, std::size_t width) {
  // padded(7, 2) is "07". The min below keeps a longer number whole, so padded(123, 2) is "123"
  // and the padding length never goes below zero.
  std::string digits = std::to_string(n);
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

// A setup whose log and hold list `made` makes: the report's exit status, and
// the most memory it held at once.
struct Measured {
  int status = 0;
  // The growth over what was live when the report began.
  std::size_t peak = 0;
};

// Both summaries should be new, since their text and counts only add up from call to call.
Measured measure(const MadeFile& made, const LogReportOptions& options, Summary& out,
                 Summary& err) {
  fake::FakePlatform fake;
  // The log and the hold list are not added to the double: `made` must supply them, and must
  // return null for the settings file so that the double's is read.
  fake.files().addFile(
      "/start/MERIDOX.CFG",
      "M\r\n\r\nS.RCV\r\n/var/HOLD.LST\r\n/var/FAX.LOG\r\nD\r\n\r\n/in/\r\n/home/\r\n");
  fake.files().addDirectory("/home");
  fake.files().addDirectory("/var");
  fake.files().setCwd("/start");
  FilesWithMadeLog files(fake.platform().files, made);
  std::ostream outStream(&out);
  std::ostream errStream(&err);
  out.kept.reserve(1 << 16);
  err.kept.reserve(1 << 16);
  test::resetPeak();
  std::size_t before = test::liveBytes();
  Measured measured;
  measured.status = reportLog(
      files, [&](const std::string& path) { return fake.files().normalize(path); },
      [](const std::string&) { return std::string(); }, options, outStream, errStream);
  measured.peak = test::peakBytes() - before;
  return measured;
}

// Whatever a log and a hold list hold that is not theirs, the report lists
// a thousand stretches of it and holds no more memory than its buffers.
TEST(LogReportMemory, JunkIsListedAThousandStretchesAtMostInLittleMemory) {
#ifdef MERIDOX_SANITIZED
  GTEST_SKIP() << "memory is counted without the sanitizers";
#endif
  std::string junk;
  // Each round is 28 bytes: two blank lines, one ended by LF alone, two torn lines and a run of
  // control bytes. A hundred rounds make 2800 bytes.
  for (int i = 0; i < 100; ++i) junk += "\n\r\njunk\r\nFax file RCV\r\n\x1a\x1a\x1a\x1a\n";
  // EOF comes first, so what follows stands after the list's end: an overlong line, a quoted one,
  // bare commas and a word.
  std::string list = "EOF\r\n" + std::string(300, 'x') + "\r\n\"a,b\"\r\n,,,\r\nJUNK\r\n";
  constexpr std::uint64_t kBytes = std::uint64_t{16} << 20;
  Summary out;
  Summary err;
  Measured measured = measure(
      [&](const std::string& path) -> std::unique_ptr<InputFile> {
        // Whole blocks only: 16 MiB over 2800 bytes gives 5991 repeats, or 16774800 bytes.
        if (path == "/var/FAX.LOG") return std::make_unique<MadeLog>(junk, kBytes / junk.size());
        if (path == "/var/HOLD.LST") return std::make_unique<MadeLog>(list, kBytes / list.size());
        return nullptr;
      },
      {}, out, err);
  RecordProperty("peak_bytes", std::to_string(measured.peak));
  EXPECT_EQ(measured.status, 1);
  EXPECT_EQ(out.lineFindings, 1000u);
  // The thousand listed findings are included here, so their own length is bounded as well as
  // their number.
  EXPECT_LT(out.bytes, std::uint64_t{256} << 10) << out.kept;
  EXPECT_NE(out.kept.find("more stretches that are not lines meridox writes, counted but not "
                          "listed: at most 1000 are listed for a log"),
            std::string::npos)
      << out.kept;
  EXPECT_LT(measured.peak, std::size_t{1} << 20) << "peak " << measured.peak << " bytes";
}

// A log whose every record brings a new day and a new sender, and a hold list
// whose every entry is new, out of reach: twice as many take no more memory.
TEST(LogReportMemory, EverNewDaysSendersAndEntriesTakeNoMoreMemoryForTwiceAsMany) {
#ifdef MERIDOX_SANITIZED
  GTEST_SKIP() << "memory is counted without the sanitizers";
#endif
  auto made = [](std::uint64_t n) {
    // `n` is captured by value because the returned function outlives the call that makes it.
    return [n](const std::string& path) -> std::unique_ptr<InputFile> {
      if (path == "/var/FAX.LOG") {
        return std::make_unique<MadeLines>(
            [](std::uint64_t i) {
              // 28 days by 12 months make 336 dates a year, so no two records share one: 0 is
              // 01-01-0000, 28 is 02-01-0000 and 336 is 01-01-0001. Stopping at 28 keeps the day
              // valid in every month.
              std::string date = padded(i / 28 % 12 + 1, 2) + "-" + padded(i % 28 + 1, 2) + "-" +
                                 padded(i / 336, 4);
              // Even records are held and odd ones forwarded. Of 300000, the first 100000 fill the
              // report's tables and the other 200000 give the 100000 forwarded and 100000 held
              // expected below.
              return logRecord(FaxReceipt{"RCV0001.FAX", "S" + padded(i, 11)},
                               i % 2 == 1 ? ScreenOutcome::kForward : ScreenOutcome::kHold,
                               "10:00:00", date);
            },
            n);
      }
      if (path == "/var/HOLD.LST") {
        return std::make_unique<MadeLines>(
            [](std::uint64_t i) {
              if (i == 0) return std::string("EOF\r\n");
              // The letter H keeps every entry different from every sender, which starts with S,
              // so there is no match to report and the status stays 0.
              return "H" + padded(i, 11) + "\r\n";
            },
            n + 1);
      }
      return nullptr;
    };
  };
  for (bool csv : {false, true}) {
    LogReportOptions options;
    options.csv = csv;
    Summary out[2];
    Summary err[2];
    // Even the smaller run goes past the limit of 100000, so both runs fill the tables; below it,
    // more memory for more records would be right.
    Measured half = measure(made(150000), options, out[0], err[0]);
    Measured whole = measure(made(300000), options, out[1], err[1]);
    RecordProperty(csv ? "csv_peak_bytes" : "peak_bytes", std::to_string(whole.peak));
    // Allows five percent over the smaller run, far from the doubling that unbounded tables would
    // show.
    EXPECT_LE(whole.peak, half.peak + half.peak / 20)
        << (csv ? "--csv: " : "") << half.peak << " bytes for 150000 records, " << whole.peak
        << " for 300000";
    // Two runs could agree and both be huge, so the peak has a fixed bound as well.
    EXPECT_LT(whole.peak, std::size_t{128} << 20);
    EXPECT_EQ(whole.status, 0) << out[1].kept << err[1].kept;
    if (csv) {
      // Compared whole, so nothing else may be written to the error stream. The note goes there
      // and leaves the table on the output as pure CSV.
      EXPECT_EQ(err[1].kept,
                "meridox-check: more than 100000 pairs of a day and a sender: the table leaves "
                "out the 100000 forwarded and 100000 held faxes of those met after the first "
                "100000\n");
      continue;
    }
    const std::string& text = out[1].kept;
    EXPECT_NE(text.find("  other days     100000    100000\n"
                        "  all days       150000    150000\n"
                        "  more than 100000 days: those met after the first 100000 are counted "
                        "together as \"other days\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Senders with the most faxes (10 of 100000)\n"), std::string::npos);
    EXPECT_NE(text.find("  more than 100000 senders: the faxes of those met after the first "
                        "100000 (100000 forwarded, 100000 held) are in the totals only, and their "
                        "senders are not compared with the hold list\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  entries out of reach from line 100002 of the hold list on not "
                        "compared: the first 100000 different ones are\n"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace meridox::check
