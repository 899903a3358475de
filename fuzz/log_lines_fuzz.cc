// The log report's scanner over arbitrary bytes. Whatever the bytes, every
// byte is told exactly once, the parts do not depend on how the file hands
// the bytes out, and line numbers only grow. The same bytes as a CSV field:
// its cell gives them back, holds no control byte and starts no formula.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check/log/log_lines.h"
#include "check/log/log_report.h"
#include "fuzz/fuzz_check.h"
#include "platform/memory/memory_file.h"
#include "testing/csv_cell.h"

namespace {

using namespace meridox::check;

class Parts : public LogSink {
 public:
  void record(const SeenRecord& r) override {
    FUZZ_CHECK(isLogTime(r.time) && isLogDate(r.date));
    FUZZ_CHECK(r.faxFileName.size() <= 11 && r.senderId.size() <= 12);
    setPending(9 + r.faxFileName.size() + 13 + 8 + 4 + 10 + 6 + r.senderId.size() +
               (r.forwarded ? 15 : 18) + 2);
    trace += 'R';
    trace += r.faxFileName;
    trace += r.senderId;
  }
  void trapMessage(std::string_view message) override {
    setPending(message.size() + 2);
    trace += 'T';
  }
  void problem(const LineProblem& p) override {
    FUZZ_CHECK(p.line >= lastLine_);
    FUZZ_CHECK(p.size > 0 && p.text <= p.size && p.head.size() <= p.size);
    lastLine_ = p.line;
    // A stretch that counts a record stands for its bytes.
    if (!p.counted) bytes_ += pending_;
    pending_ = 0;
    bytes_ += p.size;
    trace += 'P' + std::to_string(p.line) + ':' + std::to_string(static_cast<int>(p.fault));
  }
  std::uint64_t total() const { return bytes_ + pending_; }
  std::string trace;

 private:
  void setPending(std::uint64_t size) {
    bytes_ += pending_;
    pending_ = size;
  }
  std::uint64_t bytes_ = 0;
  std::uint64_t pending_ = 0;
  std::uint64_t lastLine_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Parts whole;
  meridox::MemoryFile all(bytes);
  LogEnd end = scanLog(all, whole);
  FUZZ_CHECK(end.size == size);
  FUZZ_CHECK(whole.total() == size);
  FUZZ_CHECK(end.writeOffset <= size && end.writeLine <= end.lines + 1);
  Parts bytewise;
  meridox::MemoryFile one(bytes, 1 + size % 7);
  scanLog(one, bytewise);
  FUZZ_CHECK(bytewise.trace == whole.trace);

  const std::string field(bytes.substr(0, 64));
  const std::string cell = csvField(field);
  FUZZ_CHECK(meridox::test::fieldOfCsvCell(cell) == field);
  for (char c : cell) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  const std::size_t first = !cell.empty() && cell[0] == '"' ? 1 : 0;
  if (cell.size() > first && (cell[first] == '+' || cell[first] == '-')) {
    FUZZ_CHECK(cell.find_first_not_of("0123456789 ", first + 1) == std::string::npos);
  }
  FUZZ_CHECK(cell.size() <= first || (cell[first] != '=' && cell[first] != '@'));
  return 0;
}
