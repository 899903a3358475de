#include "dosruntime/memory.h"

#include "dosruntime/dos.h"
#include "dosruntime/process.h"

// From the linker script: where the stack ends and the heap begins.
extern "C" char __heap_start[];

namespace dosrt {

namespace {

// Each block starts with its header; sizes count the header and are
// multiples of kGrain, so every block stays aligned.
struct Header {
  std::uint16_t size;
  std::uint16_t used;
};
constexpr std::uint32_t kGrain = 4;
constexpr std::uint32_t kSegmentBytes = 0x10000;

std::uint32_t heapStart = 0;
std::uint32_t lowTop = 0;      // the small blocks lie in [heapStart, lowTop)
std::uint32_t highBottom = 0;  // the large ones in [highBottom, heapEnd)
std::uint32_t heapEnd = 0;
std::uint16_t blockParagraphs = 0;  // the program's block, header block included

Header* at(std::uint32_t offset) { return reinterpret_cast<Header*>(offset); }
std::uint32_t offsetOf(const Header* h) { return reinterpret_cast<std::uintptr_t>(h); }

std::uint16_t dataParagraphsFromPsp() {
  return static_cast<std::uint16_t>(dataSegment() - pspSegment());
}

// int 21h AH=4Ah on the program's block: ES names it.
bool resizeBlock(std::uint16_t paragraphs, std::uint16_t& most) {
  std::uint32_t ax = 0x4A00, bx = paragraphs;
  std::uint8_t carry;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[psp], %%es\n\t"
      "int $0x21\n\t"
      "popw %%es\n\t"
      "setc %[carry]"
      : "+a"(ax), "+b"(bx), [carry] "=d"(carry)
      : [psp] "c"(static_cast<std::uint32_t>(pspSegment()))
      : "memory", "cc");
  most = static_cast<std::uint16_t>(bx);
  return (carry & 0xFF) == 0;
}

// The data segment's end for a block of `paragraphs`.
std::uint32_t segmentEndFor(std::uint16_t paragraphs) {
  std::uint32_t data = paragraphs > dataParagraphsFromPsp()
                           ? static_cast<std::uint32_t>(paragraphs - dataParagraphsFromPsp()) * 16
                           : 0;
  return data < kSegmentBytes ? data : kSegmentBytes;
}

std::uint16_t paragraphsFor(std::uint32_t segmentEnd) {
  return static_cast<std::uint16_t>(dataParagraphsFromPsp() + (segmentEnd + 15) / 16);
}

// Merges neighbouring free blocks and gives the free ones at each region's
// open edge back to the space between the regions.
void tidy() {
  Header* last = nullptr;
  for (std::uint32_t p = heapStart; p < lowTop; p += at(p)->size) {
    Header* h = at(p);
    while (!h->used && p + h->size < lowTop && !at(p + h->size)->used) {
      h->size = static_cast<std::uint16_t>(h->size + at(p + h->size)->size);
    }
    last = h;
  }
  if (last != nullptr && !last->used) lowTop = offsetOf(last);
  for (std::uint32_t p = highBottom; p < heapEnd; p += at(p)->size) {
    Header* h = at(p);
    while (!h->used && p + h->size < heapEnd && !at(p + h->size)->used) {
      h->size = static_cast<std::uint16_t>(h->size + at(p + h->size)->size);
    }
  }
  while (highBottom < heapEnd && !at(highBottom)->used) highBottom += at(highBottom)->size;
}

// First fit among the free blocks of [from, to), split where the rest is
// worth a block of its own.
Header* fitIn(std::uint32_t from, std::uint32_t to, std::uint32_t size) {
  for (std::uint32_t p = from; p < to; p += at(p)->size) {
    Header* h = at(p);
    if (h->used || h->size < size) continue;
    if (h->size - size >= 2 * kGrain) {
      Header* rest = at(p + size);
      rest->size = static_cast<std::uint16_t>(h->size - size);
      rest->used = 0;
      h->size = static_cast<std::uint16_t>(size);
    }
    h->used = 1;
    return h;
  }
  return nullptr;
}

Header* growLow(std::uint32_t size) {
  if (highBottom - lowTop < size) return nullptr;
  Header* h = at(lowTop);
  h->size = static_cast<std::uint16_t>(size);
  h->used = 1;
  lowTop += size;
  return h;
}

Header* growHigh(std::uint32_t size) {
  if (highBottom - lowTop < size) return nullptr;
  highBottom -= size;
  Header* h = at(highBottom);
  h->size = static_cast<std::uint16_t>(size);
  h->used = 1;
  return h;
}

}  // namespace

void startMemory() {
  heapStart = reinterpret_cast<std::uintptr_t>(__heap_start);
  std::uint16_t top = Far(pspSegment(), 0).word(0x02);
  std::uint16_t given = static_cast<std::uint16_t>(top - pspSegment());
  std::uint16_t wanted = paragraphsFor(kSegmentBytes);
  blockParagraphs = given < wanted ? given : wanted;
  std::uint16_t most;
  // Smaller than given, so DOS cannot refuse it.
  resizeBlock(blockParagraphs, most);
  heapEnd = segmentEndFor(blockParagraphs);
  lowTop = heapStart;
  highBottom = heapEnd;
}

void* allocate(std::size_t size) {
  if (size > kSegmentBytes) return nullptr;
  std::uint32_t need =
      (static_cast<std::uint32_t>(size) + sizeof(Header) + kGrain - 1) & ~(kGrain - 1);
  if (need < 2 * kGrain) need = 2 * kGrain;
  if (need >= kSegmentBytes) return nullptr;
  Header* h = nullptr;
  if (size >= kLargeBlock) {
    h = fitIn(highBottom, heapEnd, need);
    if (h == nullptr) h = growHigh(need);
    if (h == nullptr) h = fitIn(heapStart, lowTop, need);
  } else {
    h = fitIn(heapStart, lowTop, need);
    if (h == nullptr) h = growLow(need);
    if (h == nullptr) h = fitIn(highBottom, heapEnd, need);
  }
  return h == nullptr ? nullptr : h + 1;
}

void release(void* block) {
  if (block == nullptr) return;
  static_cast<Header*>(block)[-1].used = 0;
  tidy();
}

std::uint32_t heapLiveEnd() { return highBottom < heapEnd ? heapEnd : lowTop; }

void shrinkBlock() {
  std::uint32_t keep = heapLiveEnd();
  std::uint16_t most;
  if (!resizeBlock(paragraphsFor(keep), most)) return;
  if (highBottom == heapEnd) highBottom = keep;
  heapEnd = keep;
}

bool regrowBlock() {
  std::uint16_t most;
  bool whole = resizeBlock(blockParagraphs, most);
  std::uint16_t now = blockParagraphs;
  if (!whole) {
    // What is free above the program now, however little.
    now = most;
    if (!resizeBlock(now, most)) now = paragraphsFor(heapEnd);
  }
  std::uint32_t end = segmentEndFor(now);
  if (end < heapEnd) end = heapEnd;  // the block never shrank below the live heap
  if (highBottom == heapEnd) highBottom = end;
  heapEnd = end;
  return whole;
}

std::uint32_t heldBytes() { return static_cast<std::uint32_t>(paragraphsFor(heapEnd)) * 16; }

}  // namespace dosrt
