#pragma once

// Real files for the Win32 layer's tests: a fresh directory per test under
// the temporary directory, made current, and removed with all it holds.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace meridox::test {

inline constexpr const char* kNoConsole =
    "no console: run the tests under a terminal (scripts/test-windows does)";

/// True when this process has a console to test against.
inline bool hasConsole() {
  HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  CloseHandle(input);
  return true;
}

inline std::string currentDirectory() {
  char text[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryA(sizeof text, text);
  return std::string(text, length < sizeof text ? length : 0);
}

/// The value of environment variable `name` (case does not count here).
inline std::string environment(const char* name) {
  char text[4096];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
  return length > 0 && length < sizeof text ? std::string(text, length) : std::string();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
  ASSERT_EQ(put, bytes.size()) << path;
}

/// The bytes of `path`; "<missing>" when it cannot be opened.
inline std::string readFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

inline bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void removeTree(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileA(path.c_str());
    return;
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") removeTree(path + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

/// Makes a directory under `parent` whose name starts with `stem` and that no
/// other test made, and returns its path; empty when none can be made. A
/// process id is no such name under Wine: each prefix's server counts its
/// own from the same start, and every prefix sees the same Z:\tmp.
inline std::string makeOwnDirectory(const std::string& parent, const std::string& stem) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^ GetCurrentProcessId();
  for (int tries = 0; tries < 100; ++tries) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    std::string path = parent + "\\" + stem + std::to_string(seed >> 40);
    // Creation is the claim: a name that exists belongs to someone else.
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
}

inline constexpr const char* kNoConsoleKeys =
    "nothing types on this console: scripts/test-windows names a FIFO in MERIDOX_CONSOLE_KEYS "
    "whose bytes reach the console as keys";

/// Types `bytes` on the console through the terminal it reads (the FIFO that
/// MERIDOX_CONSOLE_KEYS names); false when there is none.
inline bool typeOnTerminal(const std::string& bytes) {
  std::string keys = environment("MERIDOX_CONSOLE_KEYS");
  if (keys.empty()) return false;
  HANDLE file = CreateFileA(keys.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
               put == bytes.size();
  CloseHandle(file);
  return whole;
}

/// A test in its own directory under %TEMP% (on C: under Wine), made
/// current for the test and removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    dir = std::string(temp) + "meridox-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++serial);
    removeTree(dir);
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;
    saved_ = currentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  }

  void TearDown() override {
    SetCurrentDirectoryA(saved_.c_str());
    removeTree(dir);
  }

  /// `name` inside the test's directory.
  std::string at(const std::string& name) const { return dir + "\\" + name; }

  std::string dir;

 private:
  std::string saved_;
};

}  // namespace meridox::test
