#include "platform/win32/win32_interpreter.h"

#include <windows.h>

#include <cstring>

#include "platform/run_error.h"
#include "platform/win32/win32_signals.h"

namespace meridox {

namespace {

constexpr char kComspec[] = "COMSPEC=";

// How long a break may still be on its way once the job has ended: the
// handler's thread starts within milliseconds, even under load.
constexpr DWORD kBreakInFlightMilliseconds = 200;

// Windows names environment entries without regard to case (it spells this
// one "ComSpec"); only the name before the "=" is compared.
bool isComspecEntry(const char* entry) {
  return _strnicmp(entry, kComspec, sizeof kComspec - 1) == 0;
}

}  // namespace

std::string interpreterProgram() {
  char current[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  return interpreterProgram(length < sizeof current ? std::string(current, length) : std::string());
}

std::string interpreterProgram(const std::string& currentDirectory) {
  std::string program;
  bool found = false;
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
      if (isComspecEntry(entry)) {
        program = entry + sizeof kComspec - 1;
        found = true;
        break;
      }
    }
    FreeEnvironmentStringsA(block);
  }
  if (found) return program;
  bool drive = currentDirectory.size() >= 2 && currentDirectory[1] == ':';
  return (drive ? currentDirectory.substr(0, 2) : std::string()) + "\\COMMAND.COM";
}

void Win32CommandInterpreter::runBatchJob(const std::string& jobName) {
  std::string program = interpreterProgram();
  bool spaced = program.find_first_of(" \t") != std::string::npos;
  std::string commandLine = (spaced ? "\"" + program + "\"" : program) + " /C " + jobName;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // The job may send a fax: the console's close from here on waits for the
  // run's record of it.
  holdConsoleEnd();
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &child)) {
    DWORD error = GetLastError();
    throw RunError(error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY
                       ? err::kOutOfMemory
                       : err::kIllegalFunctionCall);
  }
  CloseHandle(child.hThread);
  // The job is one step: a break meanwhile is kept for the step after it.
  WaitForSingleObject(child.hProcess, INFINITE);
  // A break key reaches each process on the console on a thread started
  // for it, this one's maybe only after the job, ended by the same key, has
  // gone. The run must not then go on as if the fax had been sent: a job
  // that the key killed says so in its status, and a break still on its
  // way is given a moment to land.
  DWORD status = 0;
  if (GetExitCodeProcess(child.hProcess, &status) && status == STATUS_CONTROL_C_EXIT) {
    noteBreak();
  }
  WaitForSingleObject(breakEvent(), kBreakInFlightMilliseconds);
  CloseHandle(child.hProcess);
  terminal_.followCursor();
}

}  // namespace meridox
