#pragma once

// The int 21h calls the DOS host makes, each failing with the run-time
// error number its refusal maps to.

#include <cstdint>
#include <string>

#include "dosruntime/dos.h"
#include "platform/dos/dos_errors.h"

namespace meridox::dos {

using dosrt::Registers;

/// DOS's version, major in the high byte; asked once.
std::uint16_t version();

/// Whether a break (Ctrl+Break, or DOS's ^C) has arrived since the start:
/// the interrupt handlers note it.
bool breakNoted();

/// What int 21h AH=59h tells of the last failure; 0 before DOS 3.0.
std::uint16_t extendedError();

/// Throws the RunError of `call` failing with the result `r`.
[[noreturn]] void fail(DosCall call, const Registers& r);

/// int 21h with `r`; on a carry, fails as `call`.
Registers call(DosCall call, Registers r);

/// The current drive, 0 for A:.
int currentDrive();

/// `path` with its drive and the current directory it is taken from, in
/// upper case with backslashes: one spelling for each file, to know the
/// files the program holds open. "" for a drive that has no directory.
std::string fullName(const std::string& path);

/// Whether `path`'s drive letter, if it names one, is a drive DOS knows.
bool driveOfNameExists(const std::string& path);

}  // namespace meridox::dos
