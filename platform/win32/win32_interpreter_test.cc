/*
 * Checks, against the real process environment and real child processes, which interpreter program
 * is chosen, how a batch job runs through it and what the job leaves behind. The fixture removes
 * the system's COMSPEC before each test and puts it back afterwards; tests that need a working
 * shell set it again from the saved value. Jobs are batch files in the scratch directory that
 * answer through files, their exit status or a console screen buffer. Environment, pending break
 * and standard output handle are process-wide, so a test that changes them has to undo it.
 */
#include "platform/win32/win32_interpreter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "platform/win32/win32_signals.h"
#include "platform/win32/win32_terminal.h"
#include "testing/error_of.h"
#include "testing/win32_test_support.h"

namespace meridox {
namespace {

using test::errorOf;
using test::readFile;
using test::writeFile;

// Each test starts with no COMSPEC at all, in any spelling.
class Win32InterpreterTest : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    shell_ = test::environment("COMSPEC");
    ASSERT_FALSE(shell_.empty()) << "the system names no command interpreter";
    // Windows matches the name without regard to case, so this one call removes "ComSpec" too.
    SetEnvironmentVariableA("COMSPEC", nullptr);
  }
  void TearDown() override {
    SetEnvironmentVariableA("COMSPEC", nullptr);
    SetEnvironmentVariableA("ComSpec", shell_.c_str());
    ScratchTest::TearDown();
  }

  /// Adds the environment entry "<name>=<value>" spelt exactly so.
  static void setEntry(const char* name, const std::string& value) {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(SetEnvironmentVariableA(name, value.c_str()));
    std::string entry = std::string(name) + "=" + value;
    bool found = false;
    char* block = GetEnvironmentStringsA();
    // The block is a run of NUL-terminated strings closed by an empty one. The comparison is
    // case-sensitive, so an entry kept under another spelling fails the check.
    for (const char* e = block; *e != '\0'; e += std::strlen(e) + 1) found |= entry == e;
    FreeEnvironmentStringsA(block);
    ASSERT_TRUE(found) << entry;
  }

  std::string shell_;
  // Declared before the interpreter, which holds a reference to it and so must be destroyed first.
  Win32Terminal noScreen_{INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  std::unique_ptr<CommandInterpreter> interpreter =
      std::make_unique<Win32CommandInterpreter>(noScreen_);
};

TEST_F(Win32InterpreterTest, TheProgramIsTheOneCOMSPECNamesInAnyCase) {
  std::string fallback = dir.substr(0, 2) + "\\COMMAND.COM";
  struct Case {
    const char* name;  ///< nullptr: no such entry
    const char* value;
    std::string program;
  };
  // The lookup compares eight characters, "=" included: "COMSPECX" differs from "COMSPEC=" at the
  // eighth, so that row falls back to the current drive's \COMMAND.COM.
  const Case cases[] = {
      {"COMSPEC", "C:\\DOS\\COMMAND.COM", "C:\\DOS\\COMMAND.COM"},
      {"COMSPEC", "C:\\windows\\system32\\cmd.exe", "C:\\windows\\system32\\cmd.exe"},
      {"ComSpec", "C:\\windows\\system32\\cmd.exe", "C:\\windows\\system32\\cmd.exe"},
      {"COMSPECX", "C:\\windows\\system32\\cmd.exe", fallback},
      {nullptr, "", fallback},
  };
  for (const Case& c : cases) {
    // Without this, the COMSPECX row would still find the ComSpec entry of the row before it.
    SetEnvironmentVariableA("COMSPEC", nullptr);
    SetEnvironmentVariableA("COMSPECX", nullptr);
    if (c.name != nullptr) setEntry(c.name, c.value);
    EXPECT_EQ(interpreterProgram(), c.program) << (c.name ? c.name : "no entry");
  }
  SetEnvironmentVariableA("COMSPECX", nullptr);
}

TEST_F(Win32InterpreterTest, RunsTheJobThroughCmdInTheCurrentDirectoryAndWaits) {
  setEntry("COMSPEC", shell_);
  // The run of blanks before the number separates arguments just as one blank does, so the number
  // arrives as %3.
  writeFile(at("SEND.BAT"), "BGFAX /SEND RCV0042.FAX     5550123\r\n");
  // A stand-in for BGFAX: it records how it was called and from where.
  writeFile(at("BGFAX.BAT"), "@ECHO %1 %2 %3> ARGS.TXT\r\n@CD> WHERE.TXT\r\n");
  interpreter->runBatchJob("SEND.BAT");
  EXPECT_EQ(readFile(at("ARGS.TXT")), "/SEND RCV0042.FAX 5550123\r\n");
  EXPECT_EQ(readFile(at("WHERE.TXT")), dir + "\r\n");
}

TEST_F(Win32InterpreterTest, AnInterpreterThatCannotStartIsAnIllegalFunctionCall) {
  writeFile(at("SEND.BAT"), "ECHO never\r\n");
  writeFile(at("NOTAPROGRAM.EXE"), "plain text");
  struct Case {
    const char* label;
    std::string comspec;  ///< empty: no COMSPEC
  };
  // In each row CreateProcessA fails for a reason other than memory, which runBatchJob turns into
  // this one error.
  const Case cases[] = {
      {"no COMSPEC, no \\COMMAND.COM", ""},
      {"COMSPEC names nothing", dir + "\\MISSING.EXE"},
      {"COMSPEC names no program", at("NOTAPROGRAM.EXE")},
  };
  for (const Case& c : cases) {
    SetEnvironmentVariableA("COMSPEC", nullptr);
    if (!c.comspec.empty()) setEntry("COMSPEC", c.comspec);
    EXPECT_EQ(errorOf([&] { interpreter->runBatchJob("SEND.BAT"); }), err::kIllegalFunctionCall)
        << c.label;
  }
}

// A job that the console's break key ended leaves the break behind even when
// this process's own notice of the key has not come: its status tells.
TEST_F(Win32InterpreterTest, AJobEndedByTheBreakKeyLeavesTheBreakPending) {
  setEntry("COMSPEC", shell_);
  struct Case {
    const char* job;
    bool breakPending;
  };
  const Case cases[] = {
      {"@EXIT -1073741510\r\n", true},  // 0xC000013A, the status the key leaves
      {"@EXIT 0\r\n", false},
      {"@EXIT 1\r\n", false},
      {"@EXIT -1073741819\r\n", false},  // killed, but not by the key
  };
  for (const Case& c : cases) {
    // A pending break outlasts the job: left from the first row, it would make the later rows
    // report one too.
    clearBreak();
    writeFile(at("SEND.BAT"), c.job);
    interpreter->runBatchJob("SEND.BAT");
    EXPECT_EQ(breakArrived(), c.breakPending) << c.job;
  }
  clearBreak();
}

// What the job writes to the console stands; the run's next text follows it,
// where the job left the cursor.
TEST_F(Win32InterpreterTest, TheTerminalGoesOnWhereTheJobsOutputEnds) {
  if (!test::hasConsole()) GTEST_SKIP() << test::kNoConsole;
  setEntry("COMSPEC", shell_);
  // The job is started with handle inheritance on, but it can write to this buffer only if the
  // handle itself is inheritable.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  {
    Win32Terminal terminal(screen, INVALID_HANDLE_VALUE);
    Win32CommandInterpreter jobs(terminal);
    terminal.clearTextArea();
    terminal.write("NO MATCH DETECTED");
    terminal.lineEnd();
    writeFile(at("SEND.BAT"), "@ECHO SENDING THE FAX\r\n@ECHO SENT\r\n");
    // The job writes where the program's standard output goes.
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    jobs.runBatchJob("SEND.BAT");
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    // The terminal last stood on row 1, below its own line; only by taking over the job's cursor
    // does this text land on row 3 instead of over "SENDING THE FAX".
    terminal.write("*Break*");
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  std::vector<std::string> rows;
  for (int n = 0; n < 6; ++n) {
    std::string chars(info.srWindow.Right - info.srWindow.Left + 1, ' ');
    DWORD got = 0;
    COORD start{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + n)};
    ReadConsoleOutputCharacterA(screen, chars.data(), static_cast<DWORD>(chars.size()), start,
                                &got);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    chars.erase(chars.find_last_not_of(' ') + 1);
    rows.push_back(chars);
  }
  CloseHandle(screen);
  EXPECT_EQ(rows[0], "NO MATCH DETECTED");
  EXPECT_EQ(rows[1], "SENDING THE FAX");
  EXPECT_EQ(rows[2], "SENT");
  EXPECT_EQ(rows[3], "*Break*");
}

}  // namespace
}  // namespace meridox
