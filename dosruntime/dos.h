#pragma once

// Calls of the BIOS and DOS software interrupts, and memory outside the
// program's data segment. The program runs in real mode with one data
// segment (DS = ES = SS); other memory is reached through FS, which nothing
// else in the program uses.

#include <cstddef>
#include <cstdint>

namespace dosrt {

/// The registers a software interrupt takes and gives back (their low 16 bits).
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  bool carry = false;  ///< the carry flag on return: DOS's sign of failure
};

/// Raises interrupt `N` with `r`. Pointers in DX, SI or DI are offsets in the
/// program's data segment, which DS and ES hold during the call; both are
/// restored afterwards, since some DOS calls change them.
template <unsigned char N>
inline Registers interrupt(Registers r) {
  std::uint32_t a = r.ax, b = r.bx, c = r.cx, d = r.dx, s = r.si, i = r.di;
  std::uint8_t carry;
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "pushl %%ebp\n\t"
      "int %[n]\n\t"
      "popl %%ebp\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "setc %[carry]"
      : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(s), "+D"(i), [carry] "=m"(carry)
      : [n] "i"(N)
      : "memory", "cc");
  return Registers{static_cast<std::uint16_t>(a),
                   static_cast<std::uint16_t>(b),
                   static_cast<std::uint16_t>(c),
                   static_cast<std::uint16_t>(d),
                   static_cast<std::uint16_t>(s),
                   static_cast<std::uint16_t>(i),
                   carry != 0};
}

/// int 21h, DOS.
inline Registers dos(Registers r) { return interrupt<0x21>(r); }

/// The program's data segment (DS).
inline std::uint16_t dataSegment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

/// The program's code segment (CS).
inline std::uint16_t codeSegment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

/// The offset in the data segment of `p`.
inline std::uint16_t offsetOf(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

using FarByte = volatile __attribute__((address_space(257))) std::uint8_t;
using FarWord = volatile __attribute__((address_space(257))) std::uint16_t;

/// Memory at `segment`:`offset`, one access at a time.
class Far {
 public:
  Far(std::uint16_t segment, std::uint16_t offset) : segment_(segment), offset_(offset) {}

  std::uint8_t byte(std::uint16_t at = 0) const {
    select();
    return reinterpret_cast<FarByte*>(address(at))[0];
  }
  std::uint16_t word(std::uint16_t at = 0) const {
    select();
    return reinterpret_cast<FarWord*>(address(at))[0];
  }
  std::uint32_t dword(std::uint16_t at = 0) const {
    return word(at) | static_cast<std::uint32_t>(word(at + 2)) << 16;
  }
  void setByte(std::uint16_t at, std::uint8_t value) const {
    select();
    reinterpret_cast<FarByte*>(address(at))[0] = value;
  }
  void setWord(std::uint16_t at, std::uint16_t value) const {
    select();
    reinterpret_cast<FarWord*>(address(at))[0] = value;
  }
  /// Copies `count` bytes from here into the data segment.
  void copyTo(char* to, std::size_t count) const {
    select();
    auto* from = reinterpret_cast<FarByte*>(address(0));
    for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<char>(from[i]);
  }

 private:
  void select() const { asm volatile("movw %0, %%fs" : : "r"(segment_) : "memory"); }
  std::uintptr_t address(std::uint16_t at) const {
    return static_cast<std::uint16_t>(offset_ + at);
  }

  std::uint16_t segment_;
  std::uint16_t offset_;
};

/// The BIOS data area.
inline Far biosData() { return Far(0x40, 0); }

/// The BIOS tick count: about 18.2 a second since midnight.
inline std::uint32_t biosTicks() {
  // Read twice, so that a tick between the two halves cannot tear it.
  for (;;) {
    std::uint32_t first = biosData().dword(0x6C);
    if (biosData().dword(0x6C) == first) return first;
  }
}

}  // namespace dosrt
