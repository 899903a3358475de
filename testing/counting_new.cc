/*
 * Counts the bytes that global new has handed out, and the most at any one time. allocate stores
 * each block's size in a header in front of it, and release reads it back, so both sides agree on
 * the count whichever form of delete is called.
 */
#include "testing/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

// Each block carries its size in front, kept at the default new alignment.
constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  // fetch_add returns the count before the addition: 100 live and 50 more give 150.
  std::size_t live = gLive.fetch_add(size) + size;
  std::size_t peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once this or another thread has stored a peak
  // at least as high.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  // Steps back to the address malloc gave, the only one free accepts.
  void* block = static_cast<char*>(pointer) - kHeader;
  gLive.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

namespace meridox::test {

std::size_t liveBytes() { return gLive.load(); }
void resetPeak() { gPeak.store(gLive.load()); }
std::size_t peakBytes() { return gPeak.load(); }

}  // namespace meridox::test

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
// The size passed in is not needed, as the header has it.
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
