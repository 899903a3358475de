// The text reader's throughput beside two floors over the same bytes: a memchr
// scan, as fast as anything that looks at every byte can be, and the same scan
// copying each item into a std::string, the least a reader returning strings
// can cost (for a long item mostly the kernel's page faults).
//   meridox_reader_bench                    the interleaved summary
//   meridox_reader_bench --benchmark_filter=REGEX   also Google Benchmark's table

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ground/text_reader.h"
#include "platform/memory/memory_file.h"

namespace {

using meridox::MemoryFile;
using meridox::TextReader;

enum class Shape { kUnquoted, kQuoted, kShortItems };

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kShortItemCount = 1000000;
constexpr int kRepetitions = 7;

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

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The figures a summary gives: each repetition times memchr and each reader
// one right after the other over the same buffer, so that a change in the
// machine's speed between repetitions moves both; ratios are taken within a
// repetition, then their median.
struct Interleaved {
  double memchrSeconds, copySeconds, readerSeconds, freshSeconds;
  double ratio, copyRatio, freshRatio;  // reader time over memchr's, medians
};

Interleaved interleave(const Case& c, int repetitions) {
  std::string reused;
  std::string copied;
  const auto scan = [&] {
    if (splitWithMemchr(c, [](const char* begin, const char*) {
          benchmark::DoNotOptimize(begin);
        }) != c.items) {
      std::fprintf(stderr, "memchr found the wrong number of items\n");
      std::exit(1);
    }
  };
  const auto copy = [&] {
    splitWithMemchr(c, [&](const char* begin, const char* end) {
      copied.assign(begin, end);
      benchmark::DoNotOptimize(copied.data());
    });
  };
  const auto check = [&](std::size_t taken) {
    if (c.items == 1 && taken != c.size) {
      std::fprintf(stderr, "the reader returned the wrong item\n");
      std::exit(1);
    }
  };
  readAllItems(c, Storage::kReused, reused);  // the reused strings' steady state
  copy();
  std::vector<double> scans, copies, readers, freshes, ratios, copyRatios, freshRatios;
  for (int i = 0; i < repetitions; ++i) {
    double tScan = secondsOf(scan);
    double tReader = secondsOf([&] { check(readAllItems(c, Storage::kReused, reused)); });
    double tCopy = secondsOf(copy);
    double tFresh = secondsOf([&] { check(readAllItems(c, Storage::kFresh, reused)); });
    scans.push_back(tScan);
    readers.push_back(tReader);
    copies.push_back(tCopy);
    freshes.push_back(tFresh);
    ratios.push_back(tScan / tReader);
    copyRatios.push_back(tCopy / tReader);
    freshRatios.push_back(tScan / tFresh);
  }
  return {median(scans),  median(copies),     median(readers),    median(freshes),
          median(ratios), median(copyRatios), median(freshRatios)};
}

void printSummary(const std::vector<Case>& cases, int repetitions) {
  std::printf(
      "\nmedians of %d repetitions, memchr and the readers interleaved in each; reused: one\n"
      "string for every item, fresh: a new string per item (reported, not a goal)\n",
      repetitions);
  std::map<std::string, double> perByte;
  for (const Case& c : cases) {
    Interleaved f = interleave(c, repetitions);
    double gb = static_cast<double>(c.input.size()) / 1e9;
    std::printf(
        "  %-15s memchr %5.2f GB/s  reused %5.2f GB/s (%.3f of memchr, %.2f of memchr+copy)"
        "  fresh %5.2f GB/s (%.3f)\n",
        c.label.c_str(), gb / f.memchrSeconds, gb / f.readerSeconds, f.ratio, f.copyRatio,
        gb / f.freshSeconds, f.freshRatio);
    perByte[c.label] = f.readerSeconds / static_cast<double>(c.input.size());
    perByte["fresh " + c.label] = f.freshSeconds / static_cast<double>(c.input.size());
  }
  std::printf("  time per byte relative to 1MB (linear: about 1):");
  for (const char* storage : {"", "fresh "}) {
    for (const char* shape : {"unquoted", "quoted"}) {
      std::string base = std::string(storage) + shape + "/";
      std::printf("\n    %s%-9s", *storage ? "fresh  " : "reused ", shape);
      for (int mebibytes : {10, 100}) {
        std::printf("  %dMB %.2f", mebibytes,
                    perByte[base + std::to_string(mebibytes) + "MB"] / perByte[base + "1MB"]);
      }
    }
  }
  std::printf("\n");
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

  // The Google Benchmark table only with --benchmark_filter; the summary always.
  bool table = false;
  for (int i = 1; i < argc; ++i)
    table = table || std::strstr(argv[i], "--benchmark_filter") != nullptr;
  if (table) benchmark::RunSpecifiedBenchmarks();
  printSummary(cases, kRepetitions);
  benchmark::Shutdown();
  return 0;
}
