// Standard output for the program's --help and --version, as a text stream
// on DOS handle 1: each "\n" goes out as CR LF, as DOS programs write.

#include <cstdio>

#include "dosruntime/dos.h"

namespace {

struct Stream {
  bool failed = false;
};
Stream out;

bool writeHandle(int handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    dosrt::Registers r =
        dosrt::dos({.ax = 0x4000,
                    .bx = static_cast<std::uint16_t>(handle),
                    .cx = static_cast<std::uint16_t>(count > 0x4000 ? 0x4000 : count),
                    .dx = dosrt::offsetOf(bytes)});
    if (r.carry || r.ax == 0) return false;
    bytes += r.ax;
    count -= r.ax;
  }
  return true;
}

}  // namespace

extern "C" {

FILE* stdout = reinterpret_cast<FILE*>(&out);

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream) {
  auto* s = reinterpret_cast<Stream*>(stream);
  const char* bytes = static_cast<const char*>(data);
  std::size_t total = size * count;
  std::size_t done = 0;
  while (done < total && !s->failed) {
    std::size_t line = done;
    while (line < total && bytes[line] != '\n') ++line;
    if (!writeHandle(1, bytes + done, line - done)) s->failed = true;
    done = line;
    if (done < total && !s->failed) {
      if (!writeHandle(1, "\r\n", 2)) s->failed = true;
      ++done;
    }
  }
  return size == 0 ? 0 : (s->failed ? 0 : count);
}

int fflush(FILE* stream) { return reinterpret_cast<Stream*>(stream)->failed ? EOF : 0; }

int ferror(FILE* stream) { return reinterpret_cast<Stream*>(stream)->failed ? 1 : 0; }

}  // extern "C"
