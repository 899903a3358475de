// A log of more than a gigabyte, made while it is read: the report's memory
// stays that of its days and senders. Memory is measured by counting what
// operator new hands out during the report (this binary replaces the global
// allocation functions).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "check/log/log_report.h"
#include "forward/activity_log.h"
#include "testing/counting_new.h"
#include "testing/fake_platform.h"

#if defined(__SANITIZE_ADDRESS__)
// The memory test skips itself where this is set; compilers tell of their sanitizers either by a
// macro or through __has_feature.
#define MERIDOX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define MERIDOX_SANITIZED 1
#endif
#endif

namespace meridox::check {
namespace {

constexpr int kDays = 30;
constexpr int kSenders = 50;

std::string dateOf(int day) {
  std::string text = "12-00-2026";
  // The day is written as two digits counted from 1: day 0 gives 12-01-2026 and day 29 gives
  // 12-30-2026, so kDays must stay within the month.
  text[3] = static_cast<char>('0' + (day + 1) / 10);
  text[4] = static_cast<char>('0' + (day + 1) % 10);
  return text;
}

// One stretch of the log, repeated: a record per day and sender, a trap
// message, a torn line and a line ended by LF alone.
struct Block {
  std::string bytes;
  std::uint64_t forwarded = 0;
  std::uint64_t held = 0;
  Block() {
    for (int day = 0; day < kDays; ++day) {
      for (int sender = 0; sender < kSenders; ++sender) {
        // Each sender is held on every third day. Over 30 days and 50 senders that makes 500 held
        // and 1000 forwarded records.
        bool forward = (day + sender) % 3 != 0;
        ++(forward ? forwarded : held);
        bytes += logRecord(FaxReceipt{"RCV" + std::to_string(1000 + sender) + ".FAX",
                                      "555 010 " + std::to_string(1000 + sender)},
                           forward ? ScreenOutcome::kForward : ScreenOutcome::kHold, "10:00:00",
                           dateOf(day));
      }
    }
    // The last two lines are the block's only faults, a torn record and foreign text ended by LF.
    // The test counts on two findings for each repeat.
    bytes += "Disk Full......Free some disk space\r\nFax file RCV\r\njunk\n";
  }
};

// The block again and again, `repeats` times, made as it is read.
class MadeLog : public InputFile {
 public:
  MadeLog(const std::string& block, std::uint64_t repeats)
      : block_(block), left_(block.size() * repeats) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t given = 0;
    while (given < size && left_ > 0) {
      // Copies up to the nearest of three ends: the buffer's, the block's or the log's.
      std::size_t n = std::min<std::uint64_t>({size - given, block_.size() - at_, left_});
      std::memcpy(buffer + given, block_.data() + at_, n);
      given += n;
      left_ -= n;
      // Wraps to the block's start once its last byte is given. An empty block does not get here,
      // as left_ is then 0.
      at_ = (at_ + n) % block_.size();
    }
    return given;
  }

 private:
  // Held by reference, so the block must outlive the log.
  const std::string& block_;
  std::uint64_t left_;
  std::size_t at_ = 0;
};

// The double's files, but the log is made on the fly.
class FilesWithMadeLog : public FileSystem {
 public:
  FilesWithMadeLog(FileSystem& files, const std::string& block, std::uint64_t repeats)
      : files_(files), block_(block), repeats_(repeats) {}
  void checkName(const std::string& path) override { files_.checkName(path); }
  std::unique_ptr<InputFile> openForReading(const std::string& path, Sharing sharing) override {
    // This must be the very path the test's settings name. Each opening starts a new log at its
    // first byte.
    if (path == "/var/FAX.LOG") return std::make_unique<MadeLog>(block_, repeats_);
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
  const std::string& block_;
  std::uint64_t repeats_;
};

// Keeps the report but for its per-line findings, which it only counts.
class Summary : public std::streambuf {
 public:
  std::string kept;
  std::uint64_t lineFindings = 0;

 protected:
  // No put area is set, so each character written passes through here. A line is sorted only at
  // its LF; one left unended stays in line_ and is not kept.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return c;
    line_ += static_cast<char>(c);
    if (c == '\n') {
      // This is how Tally::problem starts its lines. Keeping them would take memory for each
      // repeat and spoil the measurement.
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
  // The log's path is absolute, so it has the same full name from /start and from /home. The
  // report then takes it as one log and reads it once.
  std::string config = "M\r\n\r\nS.RCV\r\nHOLD.LST\r\n/var/FAX.LOG\r\nD\r\n\r\n/in/\r\n/home/\r\n";
  fake.files().addFile("/start/MERIDOX.CFG", config);
  fake.files().addFile("/start/HOLD.LST", "555-010-1001\r\nEOF\r\n");
  fake.files().addDirectory("/home");
  fake.files().addDirectory("/var");
  fake.files().setCwd("/start");
  Block block;
  // A block is 1000 x 90 + 500 x 93 + 56 = 136,556 bytes, so 7864 repeats just pass 1 GiB.
  const std::uint64_t repeats = (std::uint64_t{1} << 30) / block.bytes.size() + 1;
  FilesWithMadeLog files(fake.platform().files, block.bytes, repeats);
  Summary summary;
  std::ostream out(&summary);
  std::ostream err(&summary);
  // Room taken before the measurement starts, so that the kept text does not count as the report's
  // memory.
  summary.kept.reserve(1 << 16);

  test::resetPeak();
  std::size_t before = test::liveBytes();
  int status = reportLog(
      files, [&](const std::string& path) { return fake.files().normalize(path); },
      [](const std::string&) { return std::string(); }, {}, out, err);
  std::size_t peak = test::peakBytes() - before;

  RecordProperty("peak_bytes", std::to_string(peak));
  RecordProperty("log_bytes", std::to_string(block.bytes.size() * repeats));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(summary.lineFindings, 2 * repeats);
  // Padded as column() pads: 7,864,000 forwarded has seven digits and gets three spaces before it.
  std::string all = "  all days   " +
                    std::string(10 - std::to_string(block.forwarded * repeats).size(), ' ') +
                    std::to_string(block.forwarded * repeats);
  EXPECT_NE(summary.kept.find(all), std::string::npos) << summary.kept;
  EXPECT_NE(
      summary.kept.find(std::to_string(repeats) + "  \"Disk Full......Free some disk space\""),
      std::string::npos);
  // The hold list has this sender with hyphens, so it comes up as a near miss. In each repeat it
  // is held on 10 of the 30 days and forwarded on 20.
  EXPECT_NE(summary.kept.find("\"555 010 1001\": forwarded " +
                              std::to_string(repeats * (kDays - kDays / 3)) + " times"),
            std::string::npos);
  // 1 MiB for a log of 1 GiB: keeping even one byte for each line would go past it.
  EXPECT_LT(peak, std::size_t{1} << 20)
      << "peak " << peak << " bytes for a log of " << block.bytes.size() * repeats << " bytes";
}

}  // namespace
}  // namespace meridox::check
