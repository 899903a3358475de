// The text reader's throughput beside two floors over the same bytes: a memchr
// scan, as fast as anything that looks at every byte can be, and the same scan
// copying each item into a std::string, the least a reader returning strings
// can cost (for a long item mostly the kernel's page faults).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/memory_file.h"
#include "run/text_reader.h"

namespace {

using meridox::MemoryFile;
using meridox::TextReader;

enum class Shape { kUnquoted, kQuoted, kShortItems };

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kShortItemCount = 1000000;

struct Case {
  Shape shape;
  std::size_t size;  // of the long item's text, or of the whole input
  std::string label;
  std::string input;
  std::size_t items = 1;
};

// A printable filler with no byte the reader treats specially.
std::string filler(std::size_t size) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  text.reserve(size + alphabet.size());
  while (text.size() < size) text += alphabet;
  text.resize(size);
  return text;
}

Case makeCase(Shape shape, std::size_t mebibytes) {
  Case c{shape, mebibytes * kMiB, {}, {}};
  switch (shape) {
    case Shape::kUnquoted:
      c.label = "unquoted/" + std::to_string(mebibytes) + "MB";
      c.input = filler(c.size) + "\r\n";
      break;
    case Shape::kQuoted:
      c.label = "quoted/" + std::to_string(mebibytes) + "MB";
      c.input = "\"" + filler(c.size) + "\"\r\n";
      break;
    case Shape::kShortItems:
      // Hold-list lines: station IDs of 7 to 20 characters.
      c.label = "short/1M items";
      c.items = kShortItemCount;
      for (std::size_t i = 0; i < kShortItemCount; ++i) {
        c.input += "555 " + std::to_string(1000 + i * 7919 % 9000) + " " +
                   std::string(i % 12, 'X') + "\r\n";
      }
      c.size = c.input.size();
      break;
  }
  return c;
}

// Each item in a fresh string, as a single read of a run takes it; or every
// item into one string that keeps its storage, as the hold-list screening does.
enum class Storage { kFresh, kReused };

// Reads every item of `c`; returns how many bytes the items hold.
std::size_t readAllItems(const Case& c, Storage storage, std::string& reused) {
  MemoryFile file(c.input);
  TextReader reader(file);
  std::size_t taken = 0;
  for (std::size_t i = 0; i < c.items; ++i) {
    if (storage == Storage::kFresh) {
      std::string item = reader.readTextItem();
      taken += item.size();
      benchmark::DoNotOptimize(item.data());
    } else {
      reader.readTextItem(reused);
      taken += reused.size();
      benchmark::DoNotOptimize(reused.data());
    }
  }
  return taken;
}

void readItems(benchmark::State& state, const Case& c, Storage storage) {
  std::string reused;
  // Untimed: the reused string's storage is the steady state of a loop.
  if (storage == Storage::kReused) readAllItems(c, storage, reused);
  for (auto _ : state) {
    if (readAllItems(c, storage, reused) != c.size && c.items == 1) {
      state.SkipWithError("the reader returned the wrong item");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.input.size()));
}

// Calls `onItem(begin, end)` for each item found by memchr; returns how many.
template <typename OnItem>
std::size_t splitWithMemchr(const Case& c, OnItem onItem) {
  const char terminator = c.shape == Shape::kQuoted ? '"' : '\r';
  const char* p = c.input.data() + (c.shape == Shape::kQuoted ? 1 : 0);
  const char* end = c.input.data() + c.input.size();
  std::size_t found = 0;
  while (p < end) {
    const char* hit = static_cast<const char*>(std::memchr(p, terminator, end - p));
    if (hit == nullptr) break;
    onItem(p, hit);
    ++found;
    p = hit + 2;
  }
  return found;
}

// The first floor: find each item's terminator and touch nothing else.
void scanWithMemchr(benchmark::State& state, const Case& c) {
  for (auto _ : state) {
    std::size_t found =
        splitWithMemchr(c, [](const char* begin, const char*) { benchmark::DoNotOptimize(begin); });
    if (found != c.items) {
      state.SkipWithError("memchr found the wrong number of items");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.input.size()));
}

// The second floor: the same, copying each item into a string of its own, or
// into one string that keeps its storage.
void copyWithMemchr(benchmark::State& state, const Case& c, Storage storage) {
  std::string reused;
  const auto copy = [&](const char* begin, const char* end) {
    if (storage == Storage::kFresh) {
      std::string item(begin, end);
      benchmark::DoNotOptimize(item.data());
    } else {
      reused.assign(begin, end);
      benchmark::DoNotOptimize(reused.data());
    }
  };
  if (storage == Storage::kReused) splitWithMemchr(c, copy);  // untimed, as above
  for (auto _ : state) {
    if (splitWithMemchr(c, copy) != c.items) {
      state.SkipWithError("memchr found the wrong number of items");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.input.size()));
}

// Prints as usual and keeps the seconds per iteration of every run by name.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred || run.iterations == 0) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && medians_.count(name)) continue;
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      if (median) medians_[name] = true;
      seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
  /// Seconds per iteration of `name`, or 0 when it did not run.
  double seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, bool> medians_;
};

void printSummary(const RecordingReporter& reporter, const std::vector<Case>& cases) {
  std::printf(
      "\nreader throughput over each floor's (goal >= 0.25 of memchr on unquoted/100MB);\n"
      "fresh: a new string per item; reused: one string for every item and run\n");
  for (const char* storage : {"fresh", "reused"}) {
    for (const Case& c : cases) {
      double reader = reporter.seconds(std::string("reader/") + storage + "/" + c.label);
      double scan = reporter.seconds("memchr/" + c.label);
      double copy = reporter.seconds(std::string("memchr+copy/") + storage + "/" + c.label);
      if (reader == 0 || scan == 0 || copy == 0) continue;
      double gb = static_cast<double>(c.input.size()) / 1e9;
      std::printf(
          "  %-6s %-15s reader %5.2f GB/s  memchr %5.2f GB/s (ratio %.3f)"
          "  memchr+copy %5.2f GB/s (ratio %.3f)\n",
          storage, c.label.c_str(), gb / reader, gb / scan, scan / reader, gb / copy,
          copy / reader);
    }
  }
  std::printf("\nreader time per byte relative to 1MB (linear: about 1):\n");
  for (const char* storage : {"fresh", "reused"}) {
    for (const char* shape : {"unquoted", "quoted"}) {
      std::string base = std::string("reader/") + storage + "/" + shape + "/";
      double one = reporter.seconds(base + "1MB");
      if (one == 0) continue;
      std::printf("  %-6s %-9s", storage, shape);
      for (int mebibytes : {10, 100}) {
        double t = reporter.seconds(base + std::to_string(mebibytes) + "MB");
        if (t != 0) std::printf("  %dMB %.2f", mebibytes, t / mebibytes / one);
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A fixed threshold keeps glibc from moving it as big blocks come and go, so
  // that every long item lands in fresh pages, as in a run, whatever ran before.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<Case> cases;
  for (Shape shape : {Shape::kUnquoted, Shape::kQuoted}) {
    for (int mebibytes : {1, 10, 100}) cases.push_back(makeCase(shape, mebibytes));
  }
  cases.push_back(makeCase(Shape::kShortItems, 0));

  // Each reader run right beside the floors' runs over the same buffer.
  const auto add = [](const std::string& name, auto run) {
    benchmark::RegisterBenchmark(name.c_str(), run)->Unit(benchmark::kMillisecond);
  };
  for (const Case& c : cases) {
    for (auto [storage, label] :
         {std::pair{Storage::kFresh, "fresh/"}, std::pair{Storage::kReused, "reused/"}}) {
      add("reader/" + std::string(label) + c.label,
          [&c, storage](benchmark::State& state) { readItems(state, c, storage); });
      add("memchr+copy/" + std::string(label) + c.label,
          [&c, storage](benchmark::State& state) { copyWithMemchr(state, c, storage); });
    }
    add("memchr/" + c.label, [&c](benchmark::State& state) { scanWithMemchr(state, c); });
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter, cases);
  benchmark::Shutdown();
  return 0;
}
