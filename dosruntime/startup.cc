// From the entry to main and back to DOS.

#include <cstdint>

#include "dosruntime/dos.h"
#include "dosruntime/memory.h"
#include "dosruntime/process.h"

int main(int argc, char** argv);

namespace {

// The command tail is at most 127 bytes, so it holds at most 64 words.
constexpr int kMostArguments = 64;
char tail[128];
char programName[] = "MERIDOX";
char* arguments[kMostArguments + 2];

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

int splitCommandTail() {
  dosrt::Far psp(dosrt::pspSegment(), 0x80);
  std::uint8_t length = psp.byte(0);
  if (length > 127) length = 127;
  psp = dosrt::Far(dosrt::pspSegment(), 0x81);
  psp.copyTo(tail, length);
  tail[length] = '\0';
  int argc = 0;
  arguments[argc++] = programName;
  for (char* p = tail; *p != '\0' && *p != '\r';) {
    while (isBlank(*p)) *p++ = '\0';
    if (*p == '\0' || *p == '\r') break;
    if (argc <= kMostArguments) arguments[argc++] = p;
    while (*p != '\0' && *p != '\r' && !isBlank(*p)) ++p;
    if (*p == '\r') *p = '\0';
  }
  arguments[argc] = nullptr;
  return argc;
}

}  // namespace

extern "C" [[noreturn]] void dosrt_main() {
  dosrt::startMemory();
  int argc = splitCommandTail();
  dosrt::exitProgram(main(argc, arguments));
}
