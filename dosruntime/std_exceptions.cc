// What the C++ library would give the program: the standard exceptions it
// catches or throws, the library's throw helpers, the global allocation
// functions over the program's heap, and the end for a fault no handler
// takes.

#include <cstddef>
#include <exception>
#include <new>

#include "dosruntime/dos.h"
#include "dosruntime/memory.h"
#include "dosruntime/process.h"

namespace std {

exception::~exception() noexcept = default;
const char* exception::what() const noexcept { return "std::exception"; }

bad_alloc::~bad_alloc() noexcept = default;
const char* bad_alloc::what() const noexcept { return "std::bad_alloc"; }

// The library throws these for lengths and indices out of range, which in
// one 64 KiB data segment come down to text that does not fit: a
// bad_alloc, which the run reports as out of string space.
[[noreturn]] void __throw_bad_alloc() { throw bad_alloc(); }
[[noreturn]] void __throw_bad_array_new_length() { throw bad_alloc(); }
[[noreturn]] void __throw_length_error(const char*) { throw bad_alloc(); }
[[noreturn]] void __throw_logic_error(const char*) { throw bad_alloc(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { throw bad_alloc(); }
// A call of an empty std::function is a fault of the program itself.
[[noreturn]] void __throw_bad_function_call() { terminate(); }

void terminate() noexcept {
  static const char report[] = "\r\nInternal error\r\n";
  dosrt::dos({.ax = 0x4000, .bx = 2, .cx = sizeof report - 1, .dx = dosrt::offsetOf(report)});
  dosrt::exitProgram(255);
}

}  // namespace std

extern "C" [[noreturn]] void abort() { std::terminate(); }

void* operator new(std::size_t size) {
  void* block = dosrt::allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { dosrt::release(block); }
void operator delete[](void* block) noexcept { dosrt::release(block); }
void operator delete(void* block, std::size_t) noexcept { dosrt::release(block); }
void operator delete[](void* block, std::size_t) noexcept { dosrt::release(block); }
