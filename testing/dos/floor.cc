// FLOOR.COM: the least a program can do for a forward run's job, timed
// against meridox: it keeps its own 64 KiB and runs COMSPEC (or
// \COMMAND.COM) with "/C SEND.BAT" from the current directory, then ends.

#include <cstdint>

#include "dosruntime/dos.h"

namespace {

using dosrt::Far;

struct ExecBlock {
  std::uint16_t environment;
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
} __attribute__((packed));

char program[128] = "\\COMMAND.COM";
char tail[] = "\x0C /C SEND.BAT\r";
ExecBlock block;
std::uint32_t savedStack, savedFrame;

void comspec() {
  std::uint16_t segment = Far(dosrt::dataSegment(), 0).word(0x2C);
  Far env(segment, 0);
  static const char name[] = "COMSPEC=";
  for (std::uint16_t at = 0; at < 0x8000 && env.byte(at) != 0;) {
    std::uint16_t i = 0;
    while (name[i] != '\0' && env.byte(static_cast<std::uint16_t>(at + i)) == name[i]) ++i;
    if (name[i] == '\0') {
      std::uint16_t n = 0;
      while (n + 1 < sizeof program && env.byte(static_cast<std::uint16_t>(at + i + n)) != 0) {
        program[n] = static_cast<char>(env.byte(static_cast<std::uint16_t>(at + i + n)));
        ++n;
      }
      program[n] = '\0';
      return;
    }
    while (env.byte(at) != 0) ++at;
    ++at;
  }
}

}  // namespace

extern "C" int toolMain() {
  comspec();
  std::uint16_t s = dosrt::dataSegment();
  // Its one segment of 64 KiB, where the stack is; the rest goes back.
  asm volatile("int $0x21" : : "a"(0x4A00), "b"(0x1000) : "memory", "cc");
  block = {0, dosrt::offsetOf(tail), s, 0x5C, s, 0x6C, s};
  std::uint32_t ax = 0x4B00, bx = dosrt::offsetOf(&block), dx = dosrt::offsetOf(program);
  asm volatile(
      "movl %%esp, %[stack]\n\t"
      "movl %%ebp, %[frame]\n\t"
      "int $0x21\n\t"
      "cli\n\t"
      "movw %%cs, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movl %[stack], %%esp\n\t"
      "sti\n\t"
      "movw %%bx, %%ds\n\t"
      "movw %%bx, %%es\n\t"
      "movl %[frame], %%ebp"
      : "+a"(ax), "+b"(bx), "+d"(dx), [stack] "+m"(savedStack), [frame] "+m"(savedFrame)
      :
      : "memory", "cc", "ecx", "esi", "edi");
  return 0;
}
