#pragma once

// The program as DOS started it: its segments, its environment, the
// interrupt vectors it takes over, and its end.

#include <cstdint>

namespace dosrt {

/// The segment of the program's PSP, its header block.
std::uint16_t pspSegment();

/// DOS's version, major in the high byte and minor in the low one (3.30 is 0x031E).
std::uint16_t dosVersion();

/// The value of the environment variable `name` (its "NAME=" compared byte
/// for byte), copied into `to` (of `size` bytes, NUL included); false when
/// the environment has no such entry or the value does not fit.
bool environmentValue(const char* name, char* to, std::uint16_t size);

/// The program's environment block's segment (0 when it has none).
std::uint16_t environmentSegment();

/// A handler in the code segment, entered by an interrupt.
using InterruptHandler = void (*)();

/// Points vector `number` at `handler`, remembering what it held first, so
/// that every end of the program puts it back. At most eight vectors.
void takeVector(std::uint8_t number, InterruptHandler handler);

/// Puts back every vector takeVector changed, in reverse order.
void restoreVectors();

/// What vector `number` holds now, segment in the high word.
std::uint32_t vector(std::uint8_t number);

/// Puts back the vectors and ends the program with `status` as its errorlevel.
[[noreturn]] void exitProgram(int status);

}  // namespace dosrt
