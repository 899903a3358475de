// The C library's string and memory functions that the program calls, or
// that the compiler calls for copies and clears. Every address is an offset
// in the one data segment (ES = DS), below 64 KiB, so the string
// instructions work on their 16-bit registers.

#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  if (to <= from || static_cast<const char*>(from) + count <= static_cast<char*>(to)) {
    return memcpy(to, from, count);
  }
  // Overlapping with the target above: copied from the end down.
  char* d = static_cast<char*>(to) + count - 1;
  const char* s = static_cast<const char*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory", "cc");
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int value, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  const auto wanted = static_cast<unsigned char>(value);
  for (std::size_t i = 0; i < count; ++i) {
    if (p[i] == wanted) return const_cast<unsigned char*>(p + i);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

std::size_t strcspn(const char* text, const char* stops) {
  // A table of the stop bytes: the reader calls this on every run of bytes.
  bool stop[256] = {};
  for (const char* s = stops; *s != '\0'; ++s) stop[static_cast<unsigned char>(*s)] = true;
  std::size_t n = 0;
  while (text[n] != '\0' && !stop[static_cast<unsigned char>(text[n])]) ++n;
  return n;
}

}  // extern "C"
