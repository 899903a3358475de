#include "dosruntime/process.h"

#include <cstring>

#include "dosruntime/dos.h"

extern "C" {
// Set by the start-up before anything else runs.
std::uint16_t dosrt_psp;
}

namespace dosrt {

namespace {

struct SavedVector {
  std::uint8_t number;
  std::uint32_t was;
};

constexpr int kMostVectors = 8;
SavedVector saved[kMostVectors];
int savedCount = 0;

void setVector(std::uint8_t number, std::uint16_t segment, std::uint16_t offset) {
  // DS:DX names the handler: DS must hold its segment for the call.
  std::uint32_t ax = 0x2500u | number;
  asm volatile(
      "pushw %%ds\n\t"
      "movw %w[segment], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(ax)
      : [segment] "b"(static_cast<std::uint32_t>(segment)), "d"(static_cast<std::uint32_t>(offset))
      : "memory", "cc");
}

}  // namespace

std::uint16_t pspSegment() { return dosrt_psp; }

std::uint16_t dosVersion() {
  Registers r = dos({.ax = 0x3000});
  return static_cast<std::uint16_t>((r.ax & 0xFF) << 8 | r.ax >> 8);
}

std::uint16_t environmentSegment() { return Far(pspSegment(), 0).word(0x2C); }

bool environmentValue(const char* name, char* to, std::uint16_t size) {
  std::uint16_t segment = environmentSegment();
  if (segment == 0) return false;
  Far env(segment, 0);
  const std::size_t length = std::strlen(name);
  // Entries "NAME=value", each ended by a NUL; an empty entry ends them all.
  // The block is at most 32 KiB.
  std::uint16_t at = 0;
  while (at < 0x8000 && env.byte(at) != 0) {
    bool match = true;
    for (std::size_t i = 0; i < length && match; ++i) {
      match = env.byte(static_cast<std::uint16_t>(at + i)) == static_cast<std::uint8_t>(name[i]);
    }
    std::uint16_t value = static_cast<std::uint16_t>(at + length + 1);
    match = match && env.byte(static_cast<std::uint16_t>(at + length)) == '=';
    if (match) {
      std::uint16_t n = 0;
      while (env.byte(static_cast<std::uint16_t>(value + n)) != 0) {
        if (n + 1 >= size) return false;
        to[n] = static_cast<char>(env.byte(static_cast<std::uint16_t>(value + n)));
        ++n;
      }
      to[n] = '\0';
      return true;
    }
    while (at < 0x8000 && env.byte(at) != 0) ++at;
    ++at;
  }
  return false;
}

std::uint32_t vector(std::uint8_t number) {
  // The table itself: int 21h AH=35h would give ES:BX, which the program
  // keeps as its data segment.
  Far table(0, 0);
  return table.dword(static_cast<std::uint16_t>(number * 4));
}

void takeVector(std::uint8_t number, InterruptHandler handler) {
  if (savedCount == kMostVectors) exitProgram(255);
  saved[savedCount++] = {number, vector(number)};
  setVector(number, codeSegment(),
            static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(handler)));
}

void restoreVectors() {
  while (savedCount > 0) {
    const SavedVector& v = saved[--savedCount];
    setVector(v.number, static_cast<std::uint16_t>(v.was >> 16),
              static_cast<std::uint16_t>(v.was & 0xFFFF));
  }
}

void exitProgram(int status) {
  restoreVectors();
  dos({.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF))});
  __builtin_unreachable();
}

}  // namespace dosrt
