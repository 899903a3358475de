// The tests' look into DOS from inside DOSBox, run by a test's batch file
// before and after meridox:
//   DOSTEST SCREEN FILE   the text screen: 4,000 bytes of video memory (page
//                         0, characters and attributes), then the cursor's
//                         row and column (one byte each, from 0)
//   DOSTEST MARK          writes a marker on row 25, which meridox must keep
//   DOSTEST STATE FILE    the interrupt vectors 00h to FFh (1,024 bytes), then
//                         the largest free block in paragraphs (two bytes)
//                         beside this program's own 64 KiB
//   DOSTEST TICKS FILE    the BIOS tick count, as decimal text
//   DOSTEST KEYS FILE     the keys waiting in the BIOS buffer, as hex words
// Ends with errorlevel 0, or 1 when it could not do what it was asked.

#include <cstdint>

#include "dosruntime/dos.h"

namespace {

using dosrt::Far;
using dosrt::Registers;

char tail[128];

bool equal(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The command tail's words, split in place.
int words(char** out, int most) {
  Far psp(dosrt::dataSegment(), 0x80);
  std::uint8_t length = psp.byte(0);
  Far(dosrt::dataSegment(), 0x81).copyTo(tail, length);
  tail[length] = '\0';
  int count = 0;
  for (char* p = tail; *p != '\0';) {
    while (*p == ' ' || *p == '\t') *p++ = '\0';
    if (*p == '\0' || *p == '\r') break;
    if (count < most) out[count++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    if (*p == '\r') *p = '\0';
  }
  return count;
}

int create(const char* name) {
  Registers r = dosrt::dos({.ax = 0x3C00, .cx = 0, .dx = dosrt::offsetOf(name)});
  return r.carry ? -1 : r.ax;
}

void put(int handle, const void* bytes, std::uint16_t count) {
  dosrt::dos({.ax = 0x4000,
              .bx = static_cast<std::uint16_t>(handle),
              .cx = count,
              .dx = dosrt::offsetOf(bytes)});
}

void putNumber(int handle, std::uint32_t value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[12];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  put(handle, text, static_cast<std::uint16_t>(n));
}

void close(int handle) { dosrt::dos({.ax = 0x3E00, .bx = static_cast<std::uint16_t>(handle)}); }

char cells[4000];

int screen(const char* file) {
  int h = create(file);
  if (h < 0) return 1;
  Far(0xB800, 0).copyTo(cells, sizeof cells);
  put(h, cells, sizeof cells);
  std::uint16_t cursor = dosrt::biosData().word(0x50);
  char at[2] = {static_cast<char>(cursor >> 8), static_cast<char>(cursor & 0xFF)};
  put(h, at, 2);
  close(h);
  return 0;
}

int mark() {
  static const char text[] = "ROW 25 BELONGS TO THE CALLER";
  Far row(0xB800, 24 * 160);
  for (std::uint16_t i = 0; text[i] != '\0'; ++i) {
    row.setWord(static_cast<std::uint16_t>(2 * i),
                static_cast<std::uint16_t>(0x1E00 | static_cast<std::uint8_t>(text[i])));
  }
  return 0;
}

char vectors[1024];

int state(const char* file) {
  int h = create(file);
  if (h < 0) return 1;
  Far(0, 0).copyTo(vectors, sizeof vectors);
  put(h, vectors, sizeof vectors);
  // A .COM program is given the largest block whole: its own 64 KiB kept,
  // the rest goes back first.
  asm volatile("int $0x21" : : "a"(0x4A00), "b"(0x1000) : "memory", "cc");
  Registers r = dosrt::dos({.ax = 0x4800, .bx = 0xFFFF});
  put(h, &r.bx, 2);
  close(h);
  return 0;
}

int ticks(const char* file) {
  int h = create(file);
  if (h < 0) return 1;
  putNumber(h, dosrt::biosTicks());
  close(h);
  return 0;
}

int keys(const char* file) {
  int h = create(file);
  if (h < 0) return 1;
  Far bios = dosrt::biosData();
  static const char hex[] = "0123456789ABCDEF";
  for (std::uint16_t at = bios.word(0x1A); at != bios.word(0x1C);) {
    std::uint16_t key = bios.word(at);
    char text[5] = {hex[key >> 12], hex[(key >> 8) & 15], hex[(key >> 4) & 15], hex[key & 15], ' '};
    put(h, text, 5);
    at = static_cast<std::uint16_t>(at + 2);
    if (at >= bios.word(0x82)) at = bios.word(0x80);
  }
  close(h);
  return 0;
}

}  // namespace

extern "C" int toolMain() {
  char* w[3];
  int n = words(w, 3);
  if (n == 1 && equal(w[0], "MARK")) return mark();
  if (n != 2) return 1;
  if (equal(w[0], "SCREEN")) return screen(w[1]);
  if (equal(w[0], "STATE")) return state(w[1]);
  if (equal(w[0], "TICKS")) return ticks(w[1]);
  if (equal(w[0], "KEYS")) return keys(w[1]);
  return 1;
}
