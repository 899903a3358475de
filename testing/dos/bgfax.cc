// A stand-in for BGFAX, which SEND.BAT calls: it does not send, it notes.
//   ARGS.TXT  its command line's words, one space between them
//   JOB.TXT   SEND.BAT as the job ran it, from the current directory
//   MEM.TXT   in bytes: the largest free block (int 21h AH=48h, BX=FFFFh)
//             once this program has shrunk its own block to 64 KiB, that
//             block, and the memory that meridox holds meanwhile: the
//             blocks its PSP owns, two programs up (meridox, COMMAND.COM)
// With a file SLOW.TXT in the current directory it takes 36 timer ticks
// (two seconds) before it ends.

#include <cstdint>

#include "dosruntime/dos.h"

namespace {

using dosrt::Far;
using dosrt::Registers;

char buffer[512];

int create(const char* name) {
  Registers r = dosrt::dos({.ax = 0x3C00, .cx = 0, .dx = dosrt::offsetOf(name)});
  return r.carry ? -1 : r.ax;
}
void put(int h, const void* bytes, std::uint16_t count) {
  dosrt::dos({.ax = 0x4000,
              .bx = static_cast<std::uint16_t>(h),
              .cx = count,
              .dx = dosrt::offsetOf(bytes)});
}
void close(int h) { dosrt::dos({.ax = 0x3E00, .bx = static_cast<std::uint16_t>(h)}); }
void putNumber(int h, std::uint32_t value) {
  char text[12];
  int n = 11;
  text[n] = ' ';
  do {
    text[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put(h, text + n, static_cast<std::uint16_t>(12 - n));
}

void noteArguments() {
  Far psp(dosrt::dataSegment(), 0x80);
  std::uint8_t length = psp.byte(0);
  char text[130];
  std::uint16_t n = 0;
  bool blank = true;
  for (std::uint16_t i = 0; i < length; ++i) {
    char ch = static_cast<char>(psp.byte(static_cast<std::uint16_t>(1 + i)));
    bool isBlank = ch == ' ' || ch == '\t';
    if (isBlank) {
      blank = true;
      continue;
    }
    if (blank && n > 0) text[n++] = ' ';
    blank = false;
    text[n++] = ch;
  }
  int h = create("ARGS.TXT");
  put(h, text, n);
  close(h);
}

void copyJob() {
  static const char job[] = "SEND.BAT";
  Registers r = dosrt::dos({.ax = 0x3D00, .dx = dosrt::offsetOf(job)});
  if (r.carry) return;
  std::uint16_t in = r.ax;
  Registers got =
      dosrt::dos({.ax = 0x3F00, .bx = in, .cx = sizeof buffer, .dx = dosrt::offsetOf(buffer)});
  close(in);
  int h = create("JOB.TXT");
  put(h, buffer, got.carry ? 0 : got.ax);
  close(h);
}

// The blocks of the memory chain that `owner` holds, in bytes.
std::uint32_t heldBy(std::uint16_t owner) {
  std::uint16_t es, bx;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=d"(es), "=b"(bx)
               : "a"(0x5200)
               : "memory", "cc");
  std::uint16_t mcb = Far(es, static_cast<std::uint16_t>(bx - 2)).word(0);
  std::uint32_t held = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    Far block(mcb, 0);
    std::uint8_t kind = block.byte(0);
    if (kind != 'M' && kind != 'Z') break;
    std::uint16_t size = block.word(3);
    if (block.word(1) == owner) held += (static_cast<std::uint32_t>(size) + 1) * 16;
    if (kind == 'Z') break;
    mcb = static_cast<std::uint16_t>(mcb + size + 1);
  }
  return held;
}

void noteMemory() {
  std::uint16_t self = dosrt::dataSegment();
  // A .COM program is given the largest block whole: its own 64 KiB kept,
  // the rest goes back first.
  constexpr std::uint16_t kOwn = 0x1000;
  asm volatile("int $0x21" : : "a"(0x4A00), "b"(kOwn) : "memory", "cc");
  Registers r = dosrt::dos({.ax = 0x4800, .bx = 0xFFFF});
  std::uint16_t interpreter = Far(self, 0).word(0x16);
  std::uint16_t meridox = Far(interpreter, 0).word(0x16);
  int h = create("MEM.TXT");
  putNumber(h, static_cast<std::uint32_t>(r.bx) * 16);
  putNumber(h, static_cast<std::uint32_t>(kOwn) * 16);
  putNumber(h, heldBy(meridox));
  close(h);
}

void waitIfSlow() {
  static const char slow[] = "SLOW.TXT";
  Registers r = dosrt::dos({.ax = 0x4300, .dx = dosrt::offsetOf(slow)});
  if (r.carry) return;
  std::uint32_t start = dosrt::biosTicks();
  while (dosrt::biosTicks() - start < 36) {
  }
}

}  // namespace

extern "C" int toolMain() {
  noteArguments();
  copyJob();
  noteMemory();
  waitIfSlow();
  return 0;
}
