#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_signals.h"
#include "testing/made_up_installation.h"
#include "testing/win32_test_support.h"

namespace meridox {
namespace {

using test::exists;
using test::readFile;
using test::writeFile;
using ::testing::MatchesRegex;

// The whole program, meridox.exe beside this test, in a made-up installation
// with the real cmd.exe running SEND.BAT and a stand-in for BGFAX.
class Win32ProgramTest : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    program_ = std::string(self, length);
    program_ = program_.substr(0, program_.find_last_of('\\') + 1) + "meridox.exe";
    ASSERT_TRUE(exists(program_)) << program_;
    shell_ = test::environment("COMSPEC");
    // The program, as on DOS, takes COMSPEC only in capitals.
    SetEnvironmentVariableA("COMSPEC", nullptr);
    SetEnvironmentVariableA("COMSPEC", shell_.c_str());
    for (const char* sub : {"START", "BGFAX", "IN", "HOME"}) {
      ASSERT_TRUE(CreateDirectoryA(at(sub).c_str(), nullptr));
    }
  }
  void TearDown() override {
    SetEnvironmentVariableA("COMSPEC", nullptr);
    SetEnvironmentVariableA("ComSpec", shell_.c_str());
    ScratchTest::TearDown();
  }

  void install() {
    test::MadeUpSettings settings{
        at("BGFAX\\STATUS.TXT"), at("HOME\\HOLD.LST"), at("HOME\\MERIDOX.LOG"),
        test::kForwardTarget,    at("IN\\"),           at("HOME\\")};
    writeFile(at("START\\MERIDOX.CFG"), settings.configFile());
    writeFile(at("BGFAX\\STATUS.TXT"), test::statusFile());
    writeFile(at("HOME\\HOLD.LST"), holdList);
    writeFile(at("IN\\") + test::kFaxFileName, test::kFaxImage);
    writeFile(at("IN\\BGFAX.BAT"), "@ECHO %1 %2 %3> ARGS.TXT\r\n");
  }

  /// Runs meridox.exe from START; its exit status. With `screen`, the
  /// program writes to that console screen buffer instead of this test's
  /// standard output.
  /// With `standard`, every standard handle of the program is that value.
  DWORD run(HANDLE screen = nullptr, std::optional<HANDLE> standard = std::nullopt) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE keyboard = INVALID_HANDLE_VALUE;
    if (standard) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = startup.hStdOutput = startup.hStdError = *standard;
    } else if (screen != nullptr) {
      SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
      keyboard =
          CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherited, OPEN_EXISTING, 0, nullptr);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = keyboard;
      startup.hStdOutput = screen;
      startup.hStdError = screen;
    }
    PROCESS_INFORMATION child{};
    std::string commandLine = "\"" + program_ + "\"";
    if (!CreateProcessA(program_.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        at("START").c_str(), &startup, &child)) {
      ADD_FAILURE() << "cannot start " << program_ << ": " << GetLastError();
      return 0xFFFF;
    }
    CloseHandle(child.hThread);
    DWORD status = 0xFFFF;
    if (WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(child.hProcess, &status);
    } else {
      TerminateProcess(child.hProcess, 0xFFFF);
      ADD_FAILURE() << "meridox.exe did not end";
    }
    CloseHandle(child.hProcess);
    if (keyboard != INVALID_HANDLE_VALUE) CloseHandle(keyboard);
    return status;
  }

  /// True once `done` holds, asked every 10 ms for up to 30 s.
  template <typename Done>
  static bool waitFor(Done done) {
    for (int waited = 0; waited < 3000; ++waited) {
      if (done()) return true;
      Sleep(10);
    }
    return done();
  }

  /// The characters of the keys that went down on console input `input`,
  /// left in it; waits up to a second for `count` of them to arrive.
  static std::string typedKeys(HANDLE input, std::size_t count) {
    std::string keys;
    for (int waited = 0; waited < 50; ++waited) {
      DWORD events = 0;
      keys.clear();
      if (GetNumberOfConsoleInputEvents(input, &events) && events > 0) {
        std::vector<INPUT_RECORD> records(events);
        DWORD got = 0;
        PeekConsoleInputA(input, records.data(), events, &got);
        for (DWORD i = 0; i < got; ++i) {
          const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
          if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar != 0) {
            keys += key.uChar.AsciiChar;
          }
        }
      }
      if (keys.size() >= count) break;
      // A console may take keys in only while something waits on its input.
      WaitForSingleObject(input, 20);
    }
    return keys;
  }

  static constexpr const char* kRecord =
      "Fax file RCV0042\\.FAX received at \\d\\d:\\d\\d:\\d\\d on \\d\\d-\\d\\d-\\d\\d\\d\\d "
      "from 555 010 0199 ";

  std::string holdList = "5551234\r\nEOF\r\n";
  std::string program_;
  std::string shell_;
};

TEST_F(Win32ProgramTest, ForwardsAnUnlistedSenderThroughSendBat) {
  install();
  EXPECT_EQ(run(), 3u);
  EXPECT_EQ(readFile(at("IN\\ARGS.TXT")), "/SEND RCV0042.FAX 5550123\r\n");
  EXPECT_FALSE(exists(at("IN\\SEND.BAT")));
  EXPECT_FALSE(exists(at("BGFAX\\STATUS.TXT")));
  EXPECT_EQ(readFile(at("IN\\RCV0042.FAX")), "fax image");
  EXPECT_THAT(readFile(at("HOME\\MERIDOX.LOG")),
              MatchesRegex(std::string(kRecord) + "was forwarded \r\n"));
}

TEST_F(Win32ProgramTest, HoldsAListedSender) {
  holdList = "5551234\r\n555 010 0199\r\nEOF\r\n";
  install();
  EXPECT_EQ(run(), 2u);
  EXPECT_FALSE(exists(at("IN\\ARGS.TXT")));
  EXPECT_FALSE(exists(at("IN\\SEND.BAT")));
  EXPECT_FALSE(exists(at("BGFAX\\STATUS.TXT")));
  EXPECT_THAT(readFile(at("HOME\\MERIDOX.LOG")),
              MatchesRegex(std::string(kRecord) + "was not forwarded\r\n"));
}

TEST_F(Win32ProgramTest, FailsWithoutItsSettings) {
  install();
  DeleteFileA(at("START\\MERIDOX.CFG").c_str());
  // The trap's own change to the home directory, never read, fails too.
  EXPECT_EQ(run(), 255u);
  EXPECT_TRUE(exists(at("BGFAX\\STATUS.TXT")));
  EXPECT_FALSE(exists(at("HOME\\MERIDOX.LOG")));
  EXPECT_FALSE(exists(at("IN\\ARGS.TXT")));
}

TEST_F(Win32ProgramTest, FailsWithoutAStatusFileAndLeavesTheFaxAlone) {
  install();
  DeleteFileA(at("BGFAX\\STATUS.TXT").c_str());
  EXPECT_EQ(run(), 1u);
  EXPECT_FALSE(exists(at("IN\\ARGS.TXT")));
  EXPECT_FALSE(exists(at("IN\\SEND.BAT")));
  EXPECT_EQ(readFile(at("IN\\RCV0042.FAX")), "fax image");
  EXPECT_EQ(readFile(at("HOME\\MERIDOX.LOG")), "");  // a missing file is told on screen only
}

TEST_F(Win32ProgramTest, FindsTheInterpreterWhenTheEnvironmentSpellsItComSpec) {
  install();
  SetEnvironmentVariableA("COMSPEC", nullptr);
  SetEnvironmentVariableA("ComSpec", shell_.c_str());
  EXPECT_EQ(run(), 3u);
  EXPECT_EQ(readFile(at("IN\\ARGS.TXT")), "/SEND RCV0042.FAX 5550123\r\n");
  EXPECT_FALSE(exists(at("BGFAX\\STATUS.TXT")));
  EXPECT_FALSE(exists(at("IN\\SEND.BAT")));
}

// Failures an operator meets on Windows, as the zip's README.TXT tells them:
// the errorlevel, how long the run takes, whether the fax was sent, and
// what is left.
TEST_F(Win32ProgramTest, FailsAsTheOperatorIsTold) {
  struct Case {
    const char* what;
    bool held;  // the sender is on the hold list
    // Lays the case out in the files named by the function it is given; a
    // handle kept open while the run runs, or null.
    std::function<HANDLE(const std::function<std::string(const char*)>&)> lay;
    DWORD status;
    bool waits;  // about 10 s
    bool sent;
    bool jobLeft;
    const char* logged;  // the log's bytes as a pattern; null: no log
  };
  auto holdOpen = [](const std::string& path) {
    // Open for writing, letting others read it only, as an editor might.
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  auto attribute = [](DWORD attributes) {
    return [attributes](const auto& at) -> HANDLE {
      SetFileAttributesA(at("BGFAX\\STATUS.TXT").c_str(), attributes);
      return nullptr;
    };
  };
  const std::string hold = std::string(kRecord) + "was not forwarded\r\n";
  const Case cases[] = {
      {"the log held open for writing by another program", false,
       [&](const auto& at) { return holdOpen(at("HOME\\MERIDOX.LOG")); }, 1, true, false, false,
       ""},
      {"MERIDOX.CFG held open for writing by another program", false,
       [&](const auto& at) { return holdOpen(at("START\\MERIDOX.CFG")); }, 255, false, false, false,
       nullptr},
      {"no COMSPEC", false,
       [](const auto&) -> HANDLE {
         SetEnvironmentVariableA("COMSPEC", nullptr);
         return nullptr;
       },
       1, false, false, true, ""},
      {"a hidden status file, held", true, attribute(FILE_ATTRIBUTE_HIDDEN), 1, false, false, false,
       hold.c_str()},
      {"a hidden status file, forwarded", false, attribute(FILE_ATTRIBUTE_HIDDEN), 1, false, true,
       true, ""},
      {"a read-only status file, held", true, attribute(FILE_ATTRIBUTE_READONLY), 1, false, false,
       false, hold.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    holdList = c.held ? "5551234\r\n555 010 0199\r\nEOF\r\n" : "5551234\r\nEOF\r\n";
    install();
    HANDLE kept = c.lay([this](const char* name) { return at(name); });
    const DWORD started = GetTickCount();
    EXPECT_EQ(run(), c.status);
    const DWORD took = GetTickCount() - started;
    if (kept != nullptr && kept != INVALID_HANDLE_VALUE) CloseHandle(kept);
    SetEnvironmentVariableA("COMSPEC", shell_.c_str());
    EXPECT_EQ(took >= 9000, c.waits) << took << " ms";
    EXPECT_EQ(exists(at("IN\\ARGS.TXT")), c.sent);
    EXPECT_EQ(exists(at("IN\\SEND.BAT")), c.jobLeft);
    EXPECT_TRUE(exists(at("BGFAX\\STATUS.TXT")));  // a failure leaves it
    if (c.logged == nullptr) {
      EXPECT_FALSE(exists(at("HOME\\MERIDOX.LOG")));
    } else {
      EXPECT_THAT(readFile(at("HOME\\MERIDOX.LOG")), MatchesRegex(c.logged));
    }
    SetFileAttributesA(at("BGFAX\\STATUS.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
    for (const char* name : {"IN\\ARGS.TXT", "IN\\SEND.BAT", "HOME\\MERIDOX.LOG"}) {
      DeleteFileA(at(name).c_str());
    }
  }
}

// Both roads on a console screen: what stays on it at the end, read back
// from the screen buffer's cells (not from the console's byte stream).
TEST_F(Win32ProgramTest, EndsBothRoadsWithTheClosingScreenOnTheConsole) {
  if (!test::hasConsole()) GTEST_SKIP() << test::kNoConsole;
  struct Case {
    const char* road;
    const char* holdList;
    DWORD status;
    const char* exitLine;
    WORD exitColour;
  };
  const Case cases[] = {
      {"forward", "EOF\r\n", 3, "EXITING WITH ERRORLEVEL 3", 11},
      {"hold", "555 010 0199\r\nEOF\r\n", 2, "EXITING WITH ERRORLEVEL 2", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    holdList = c.holdList;
    install();
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run(screen), c.status);
    EXPECT_FALSE(exists(at("BGFAX\\STATUS.TXT")));

    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    auto row = [&](int n) {
      std::string chars(info.srWindow.Right - info.srWindow.Left + 1, ' ');
      DWORD got = 0;
      COORD start{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + n - 1)};
      ReadConsoleOutputCharacterA(screen, chars.data(), static_cast<DWORD>(chars.size()), start,
                                  &got);
      WORD colour = 0;
      ReadConsoleOutputAttribute(screen, &colour, 1, start, &got);
      chars.erase(chars.find_last_not_of(' ') + 1);
      return std::make_pair(chars, colour);
    };
    auto titleRow = row(1);
    EXPECT_EQ(titleRow.first, "                            MERIDOX V6.00 BETA");
    auto exitRow = row(8);
    EXPECT_EQ(exitRow.first, c.exitLine);
    EXPECT_EQ(exitRow.second, c.exitColour);
    EXPECT_EQ(row(9).first, "");
    // The program leaves the console writing bright white, the cursor below.
    EXPECT_EQ(info.wAttributes, 15);
    EXPECT_EQ(info.dwCursorPosition.Y - info.srWindow.Top + 1, 9);
    EXPECT_EQ(info.dwCursorPosition.X - info.srWindow.Left, 0);
    CloseHandle(screen);
    test::removeTree(at("START\\MERIDOX.CFG"));
  }
}

// Started with standard handles that name nothing: the screen output is
// lost, the files come out as ever. (Wine hands the program no number it
// never opened, so that a file may get it later; the console layer's own
// test shows that case.)
TEST_F(Win32ProgramTest, ForwardsWithStandardHandlesThatNameNothing) {
  struct Case {
    const char* label;
    HANDLE handle;
  };
  const Case cases[] = {
      {"none", nullptr},
      {"invalid", INVALID_HANDLE_VALUE},
      {"never opened", reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x40))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    install();
    DeleteFileA(at("HOME\\MERIDOX.LOG").c_str());
    EXPECT_EQ(run(nullptr, c.handle), 3u);
    EXPECT_EQ(readFile(at("IN\\ARGS.TXT")), "/SEND RCV0042.FAX 5550123\r\n");
    EXPECT_FALSE(exists(at("IN\\SEND.BAT")));
    EXPECT_FALSE(exists(at("BGFAX\\STATUS.TXT")));
    EXPECT_THAT(readFile(at("HOME\\MERIDOX.LOG")),
                MatchesRegex(std::string(kRecord) + "was forwarded \r\n"));
    DeleteFileA(at("IN\\ARGS.TXT").c_str());
  }
}

// Ctrl+C typed while the job runs: the job gets it, and the run stops at the
// step after the job, so the fax can be sent again.
TEST_F(Win32ProgramTest, ABreakDuringTheJobStopsTheRunAfterIt) {
  if (!test::hasConsole()) GTEST_SKIP() << test::kNoConsole;
  if (test::environment("MERIDOX_OWN_CONSOLE") != "1") {
    GTEST_SKIP() << "the console is shared: set MERIDOX_OWN_CONSOLE=1 on a console of its own";
  }
  holdList = "EOF\r\n";
  install();
  // BGFAX says so on the screen, then takes its time, until the test lets it go.
  // The line comes before ARGS.TXT, which the key waits for: else the key
  // could end the job before its line is on the screen.
  writeFile(at("IN\\BGFAX.BAT"),
            "@ECHO SENDING THE FAX\r\n@ECHO %1 %2 %3> ARGS.TXT\r\n:WAIT\r\n"
            "@IF NOT EXIST GO.TXT GOTO WAIT\r\n@ECHO ENDED> ENDED.TXT\r\n");
  // Every process on the console gets the key, this one too.
  installBreakHandler();
  HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  auto meridox = std::async(std::launch::async, [&] { return run(screen); });
  bool jobRuns = waitFor([&] { return exists(at("IN\\ARGS.TXT")); });
  if (jobRuns) {
    INPUT_RECORD ctrlC{};
    ctrlC.EventType = KEY_EVENT;
    ctrlC.Event.KeyEvent.bKeyDown = TRUE;
    ctrlC.Event.KeyEvent.wRepeatCount = 1;
    ctrlC.Event.KeyEvent.wVirtualKeyCode = 'C';
    ctrlC.Event.KeyEvent.uChar.AsciiChar = 3;
    ctrlC.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD put = 0;
    EXPECT_TRUE(WriteConsoleInputA(input, &ctrlC, 1, &put));
    Sleep(500);
  }
  writeFile(at("IN\\GO.TXT"), "");
  EXPECT_TRUE(jobRuns) << "the job never started";
  EXPECT_EQ(meridox.get(), 0u);
  FlushConsoleInputBuffer(input);
  CloseHandle(input);
  clearBreak();
  // The interpreter ended on the key (Wine's cmd.exe asks nothing).
  EXPECT_FALSE(exists(at("IN\\ENDED.TXT")));
  EXPECT_EQ(readFile(at("IN\\SEND.BAT")), "BGFAX /SEND RCV0042.FAX     5550123\r\n");
  EXPECT_TRUE(exists(at("BGFAX\\STATUS.TXT")));
  EXPECT_EQ(readFile(at("HOME\\MERIDOX.LOG")), "");
  // "*Break*" stands after the job's own output, which stays as it wrote it.
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  int sending = -1;
  int stop = -1;
  for (int row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
    std::string chars(info.srWindow.Right - info.srWindow.Left + 1, ' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterA(screen, chars.data(), static_cast<DWORD>(chars.size()),
                                COORD{info.srWindow.Left, static_cast<SHORT>(row)}, &got);
    chars.erase(chars.find_last_not_of(' ') + 1);
    if (chars == "SENDING THE FAX") sending = row;
    if (chars.find("*Break*") != std::string::npos) stop = row;
  }
  CloseHandle(screen);
  EXPECT_GE(sending, 0) << "the job's line was overwritten";
  EXPECT_GT(stop, sending);
}

// The hold road's pause as the operator meets it: meridox started from a
// batch file on a console, keys typed on the terminal that the console reads.
// Each test needs a console that nothing has read or waited on yet, since
// Wine's console takes keys from the terminal only once something has waited
// on its input; scripts/test-windows gives each test of this suite a fresh one.
class Win32FreshConsoleTest : public Win32ProgramTest {
 protected:
  void SetUp() override {
    if (!test::hasConsole()) GTEST_SKIP() << test::kNoConsole;
    if (test::environment("MERIDOX_FRESH_CONSOLE") != "1") {
      GTEST_SKIP() << "set MERIDOX_FRESH_CONSOLE=1 on a console of its own that nothing has read";
    }
    if (test::environment("MERIDOX_CONSOLE_KEYS").empty()) {
      GTEST_SKIP() << test::kNoConsoleKeys;
    }
    Win32ProgramTest::SetUp();
    holdList = "555 010 0199\r\nEOF\r\n";
    install();
    input_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (input_ != INVALID_HANDLE_VALUE) {
      FlushConsoleInputBuffer(input_);
      CloseHandle(input_);
    }
    if (!dir.empty()) Win32ProgramTest::TearDown();
  }

  /// The key comes half a second into the pause, so a pause that it does not
  /// end leaves at least 4.4 s after it; the batch file's own end, under a
  /// loaded Wine, takes up to a second or two of what is left.
  static constexpr std::chrono::milliseconds kEndedByTheKey{3500};

  struct Timings {
    std::chrono::steady_clock::duration run;    ///< from the go to the batch file's end
    std::chrono::steady_clock::duration after;  ///< from the key in the pause to the end
  };

  /// Runs a batch file that calls meridox on the hold road. `typedAhead` is
  /// typed while the batch file runs, before meridox starts; `inPause` half
  /// a second into the pause.
  Timings holdFromABatchFile(const std::string& typedAhead, const std::string& inPause) {
    Timings timings{};
    writeFile(at("HOLD.BAT"), "@ECHO OFF\r\nECHO.> " + at("READY.TXT") +
                                  "\r\n:WAIT\r\nIF NOT EXIST " + at("GO.TXT") +
                                  " GOTO WAIT\r\nCD /D " + at("START") + "\r\n\"" + program_ +
                                  "\"\r\n>" + at("LEVEL.TXT") + " ECHO %ERRORLEVEL%\r\n");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION batch{};
    std::string commandLine = "\"" + shell_ + "\" /C \"" + at("HOLD.BAT") + "\"";
    if (!CreateProcessA(shell_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.c_str(), &startup, &batch)) {
      ADD_FAILURE() << "cannot start " << shell_;
      return timings;
    }
    CloseHandle(batch.hThread);
    EXPECT_TRUE(waitFor([&] { return exists(at("READY.TXT")); }));
    if (!typedAhead.empty()) {
      EXPECT_TRUE(test::typeOnTerminal(typedAhead));
      Sleep(300);
    }
    writeFile(at("GO.TXT"), "");
    auto go = std::chrono::steady_clock::now();
    // The status file goes just before the pause begins.
    EXPECT_TRUE(waitFor([&] { return !exists(at("BGFAX\\STATUS.TXT")); }));
    auto typed = std::chrono::steady_clock::now();
    if (!inPause.empty()) {
      Sleep(500);
      typed = std::chrono::steady_clock::now();
      EXPECT_TRUE(test::typeOnTerminal(inPause));
    }
    EXPECT_EQ(WaitForSingleObject(batch.hProcess, 30000), WAIT_OBJECT_0);
    auto ended = std::chrono::steady_clock::now();
    CloseHandle(batch.hProcess);
    EXPECT_EQ(readFile(at("LEVEL.TXT")), "2\r\n");
    timings.run = ended - go;
    timings.after = ended - typed;
    return timings;
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
};

TEST_F(Win32FreshConsoleTest, AKeyTypedInThePauseEndsItAndStaysTyped) {
  Timings timings = holdFromABatchFile("", "y");
  EXPECT_LT(timings.after, kEndedByTheKey);
  EXPECT_EQ(typedKeys(input_, 1), "y");
}

TEST_F(Win32FreshConsoleTest, AKeyTypedAheadNeitherEndsThePauseNorGoes) {
  Timings timings = holdFromABatchFile("x", "");
  EXPECT_GE(timings.run, std::chrono::milliseconds(4900));  // 91 ticks: 4.999 s
  EXPECT_EQ(typedKeys(input_, 1), "x");
}

TEST_F(Win32FreshConsoleTest, AKeyInThePauseEndsItAfterKeysTypedAhead) {
  Timings timings = holdFromABatchFile("x", "y");
  EXPECT_LT(timings.after, kEndedByTheKey);
  EXPECT_EQ(typedKeys(input_, 2), "xy");
}

}  // namespace
}  // namespace meridox
