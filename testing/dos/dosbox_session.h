#pragma once

// One headless DOSBox session of the tests: the DOS build it takes its
// programs from, the batch it runs from a C: drive, and what the tests' DOS
// program DOSTEST.COM recorded there (the screen, the vectors and the free
// memory, the ticks, the keys).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace meridox::test {

/// The MS-DOS build (scripts/build-dos): MERIDOX.EXE, and the tests' DOS
/// programs in tools/.
struct DosBuild {
  std::string dir;

  /// The build named by MERIDOX_DOS_BUILD; nullopt when the variable is unset.
  static std::optional<DosBuild> fromEnvironment();
  std::string meridox() const { return dir + "/MERIDOX.EXE"; }
  /// A program of the tests: "DOSTEST.COM", "BGFAX.COM", ...
  std::string tool(const std::string& name) const { return dir + "/tools/" + name; }
  /// What is missing for the cases, or "" when nothing is.
  std::string missing() const;
  /// Puts MERIDOX.EXE and `tools` into T, and the stand-in BGFAX into IN, of
  /// the C: drive at `drive`.
  void install(const std::string& drive, const std::vector<std::string>& tools) const;
};

/// The dosbox program on PATH, or "" when there is none.
std::string dosboxOnPath();

/// How a session ended.
struct DosBoxEnd {
  bool ended = false;  ///< false: still running at the timeout, and killed
  std::string output;  ///< what DOSBox itself wrote
};

/// Runs `autoexec` (DOS commands, one a line) in a DOSBox of its own, without
/// display or sound: its configuration, and the home it may write to, in
/// `work`; `cycles` as DOSBox's [cpu] setting takes it ("max", "fixed 300").
/// The whole session is killed after `timeout`.
DosBoxEnd runDosBox(const std::string& dosbox, const std::string& work,
                    const std::vector<std::string>& autoexec, const std::string& cycles,
                    std::chrono::seconds timeout);

/// The text screen as DOSTEST SCREEN wrote it: 80 by 25 cells, then the cursor.
class DosScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  /// nullopt unless `dump` has exactly the size DOSTEST writes.
  static std::optional<DosScreen> of(const std::string& dump);
  /// The 80 characters of `row` (from 1), trailing blanks kept.
  std::string text(int row) const;
  /// The 80 attributes of `row` (from 1).
  std::string attributes(int row) const;
  int cursorRow() const;  ///< from 1
  int cursorColumn() const;
  /// Every row with its number, for failure messages.
  std::string dump() const;

 private:
  std::string cells_;
};

/// The interrupt vectors and the free memory as DOSTEST STATE wrote them.
struct DosState {
  std::vector<std::uint32_t> vectors;  ///< 256 of them, segment:offset
  unsigned freeParagraphs = 0;         ///< the largest free block

  /// nullopt unless `dump` has exactly the size DOSTEST writes.
  static std::optional<DosState> of(const std::string& dump);
};

/// `text` as a decimal number (DOSTEST TICKS), blanks and line ends around
/// it allowed; nullopt for anything else.
std::optional<long> numberIn(const std::string& text);

/// The BIOS timer's period: 65,536 of its 1,193,182 Hz clock.
inline constexpr double kMillisecondsPerTick = 1000.0 * 65536 / 1193182;

}  // namespace meridox::test
