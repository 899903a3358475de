#pragma once

// The command interpreter on Win32: the one COMSPEC names, as on MS-DOS.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace meridox::win32 {

/// The interpreter's program: the value of the environment entry that begins
/// exactly "COMSPEC=" (case counts), else \COMMAND.COM on the current drive.
std::string interpreterProgram();

/// Runs jobs with "<program> /C <job>" on this console and waits for them.
std::unique_ptr<CommandInterpreter> makeCommandInterpreter();

}  // namespace meridox::win32
