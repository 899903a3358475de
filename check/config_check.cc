/*
 * Reads the configuration file the way a run would, then reports what a run takes from it and what
 * looks wrong. readConfig makes two passes: the first splits the text into settings, the second
 * walks the raw bytes for what lies around them, and both fill one ConfigRead. The second pass
 * relies on the first, since it must know where the settings stop and whether all were found.
 * reviewConfig turns that ConfigRead into report entries and opens nothing itself.
 */
#include "check/config_check.h"

#include <algorithm>
#include <cstdio>

#include "check/text/shown_bytes.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

constexpr char kCtrlZ = 0x1a;
// noteRest keeps at most this many bytes; a further byte only sets `moreRest`, which prints as
// "...".
constexpr std::size_t kShownTail = 40;

// Counts from 1 in what it shows, so index 2 gives "setting 3 (...)". The index must lie within
// the settings table, as settingLabel does not check it.
std::string nameAt(std::size_t index) {
  return "setting " + std::to_string(index + 1) + " (" + settingLabel(index) + ")";
}

std::string linesOf(const TextItem& item) {
  if (item.lastLine == item.firstLine) return "line " + std::to_string(item.firstLine);
  return "lines " + std::to_string(item.firstLine) + "-" + std::to_string(item.lastLine);
}

std::string settingLine(std::size_t index, const TextItem& item) {
  char head[64];
  // snprintf cuts a head that outgrows the buffer instead of overrunning it. The value is appended
  // afterwards as a string, so its length is not limited here.
  std::snprintf(head, sizeof head, "%zu %-18s %-11s ", index + 1, settingLabel(index).c_str(),
                linesOf(item).c_str());
  return head + shownBytes(item.value);
}

// Why the setting after `before` does not start on its own line.
std::string shiftCause(std::size_t index, const std::vector<TextItem>& items) {
  if (index == 0) return "";
  const TextItem& before = items[index - 1];
  const TextItem& moved = items[index];
  // Tested first, since a setting over several lines may also end on the line where the next
  // begins; running over is then the cause given.
  if (before.lastLine > before.firstLine) {
    return ": " + nameAt(index - 1) + " runs over " + linesOf(before);
  }
  if (before.lastLine == moved.firstLine) {
    if (before.endedByComma) {
      return ": a comma on line " + std::to_string(before.lastLine) + " ends " + nameAt(index - 1) +
             " there";
    }
    return ": " + nameAt(index - 1) + " ends before its line does";
  }
  return ": it follows " + nameAt(index - 1);
}

void reviewShifts(const std::vector<TextItem>& items, Report& report) {
  for (std::size_t first = 0; first < items.size();) {
    int shift = items[first].firstLine - static_cast<int>(first + 1);
    std::size_t last = first;
    while (last + 1 < items.size() &&
           items[last + 1].firstLine - static_cast<int>(last + 2) == shift) {
      ++last;
    }
    if (shift != 0) {
      std::string which = first == last ? nameAt(first) + " is"
                                        : "settings " + std::to_string(first + 1) + " to " +
                                              std::to_string(last + 1) + " are";
      std::string from = first == last ? "line " + std::to_string(items[first].firstLine)
                                       : "lines " + std::to_string(items[first].firstLine) +
                                             " to " + std::to_string(items[last].firstLine);
      std::string own =
          first == last ? "line " + std::to_string(first + 1)
                        : "lines " + std::to_string(first + 1) + " to " + std::to_string(last + 1);
      // The cause is sought just before the group's first setting, because the later ones are
      // merely carried along by the same shift.
      report.warn(Topic::kShiftedSetting,
                  which + " taken from " + from + ", not from " + own + shiftCause(first, items));
    }
    first = last + 1;
  }
}

void reviewLineEnds(const ConfigRead& read, Report& report) {
  std::size_t bare = read.bareLineFeeds;
  if (bare > 0) {
    report.warn(Topic::kLineFeedOnly,
                std::to_string(bare) + (bare == 1 ? " line ends" : " lines end") +
                    " in a line feed alone (first: line " + std::to_string(read.firstBareLine) +
                    "): the reader does not end a setting there but runs the lines together; "
                    "end every line with CR LF");
  }
  // A Ctrl-Z as the very last byte cuts nothing off and goes unreported. In a file of 100 bytes
  // with a Ctrl-Z at offset 89, 100 - 89 - 1 = 10 bytes are lost.
  if (read.ctrlZ && *read.ctrlZ + 1 < read.size) {
    report.warn(Topic::kCtrlZ, "a Ctrl-Z on line " + std::to_string(read.ctrlZLine) +
                                   " ends the file for the reader: the " +
                                   std::to_string(read.size - *read.ctrlZ - 1) +
                                   " bytes after it are never read");
  }
}

void reviewRest(const ConfigRead& read, Report& report) {
  if (read.rest.empty()) return;
  report.warn(Topic::kTextAfterNinth,
              "text after the ninth setting, from line " + std::to_string(read.restLine) +
                  " on, is never read: " + shownBytes(read.rest) + (read.moreRest ? "..." : ""));
}

// The first bytes of text after the ninth setting, blanks before them skipped.
void noteRest(char byte, std::uint64_t at, const LineNumberingInput& lines, ConfigRead& read) {
  // The length is given because the set includes a zero byte, at which a plain C string would end.
  static const std::string kBlank(" \t\r\n\0", 5);
  // An empty `rest` means no text was found yet. Once it holds a byte, blanks are kept too, so
  // that the text shows with its spacing.
  if (read.rest.empty()) {
    if (kBlank.find(byte) != std::string::npos) return;
    read.restLine = static_cast<int>(lines.lineAt(at));
  }
  if (read.rest.size() < kShownTail) {
    read.rest += byte;
  } else {
    read.moreRest = true;
  }
}

// The byte at `at`, after `previous`: a line end, a Ctrl-Z, or text after the settings.
void lookAt(char byte, char previous, std::uint64_t at, const LineNumberingInput& lines,
            ConfigRead& read) {
  // The count goes up only when both tests before it hold, and its old value of 0 picks out the
  // first such line.
  if (byte == '\n' && previous != '\r' && read.bareLineFeeds++ == 0) {
    read.firstBareLine = static_cast<int>(lines.lineAt(at));
  }
  // Set before the test below, so that the Ctrl-Z itself and what follows it stay out of `rest`.
  if (byte == kCtrlZ && !read.ctrlZ) {
    read.ctrlZ = at;
    read.ctrlZLine = static_cast<int>(lines.lineAt(at));
  }
  if (!read.ctrlZ && at >= read.settings.stop && read.complete()) noteRest(byte, at, lines, read);
}

// Looks at the whole file a chunk at a time, without holding more than a chunk.
void scanAround(InputFile& file, ConfigRead& read) {
  LineNumberingInput lines(file);
  char chunk[1 << 14];
  std::uint64_t at = 0;
  // Kept from chunk to chunk, so that a CR ending one chunk still pairs with the LF that opens the
  // next.
  char previous = 0;
  while (std::size_t n = lines.read(chunk, sizeof chunk)) {
    for (std::size_t i = 0; i < n; ++i, ++at) {
      lookAt(chunk[i], previous, at, lines, read);
      previous = chunk[i];
    }
    // Line numbers are asked for at growing offsets only, so nothing before the next chunk is
    // needed again.
    lines.forgetBefore(at);
  }
  read.size = at;
}

void reviewValues(const RunConfig& config, char separator, Report& report) {
  // Where "\\" separates names too, it is no mistake.
  for (auto field : {&RunConfig::statusFilePath, &RunConfig::holdListPath, &RunConfig::logFilePath,
                     &RunConfig::inboundDir, &RunConfig::homeDir}) {
    if (separator == '/' && (config.*field).find('\\') != std::string::npos) {
      report.warn(Topic::kBackslashPath,
                  settingName(field) + " holds a backslash; names here are separated by \"/\"");
    }
  }
  for (auto field : {&RunConfig::inboundDir, &RunConfig::homeDir}) {
    const std::string& dir = config.*field;
    // Passing over an empty setting also keeps `dir.size() - 1` below from wrapping. With "/" as
    // separator, "/in/fax" is warned about and shown as entering "/in/fa".
    if (dir.empty() || dir.back() == '/' || dir.back() == separator) continue;
    report.warn(Topic::kNoTrailingSlash, settingName(field) + " " + shownBytes(dir) +
                                             " does not end in \"" + separator +
                                             "\": a run drops its last character and enters " +
                                             shownBytes(dir.substr(0, dir.size() - 1)));
  }
  if (config.forwardTarget.empty()) {
    report.warn(Topic::kEmptyTarget,
                settingName(&RunConfig::forwardTarget) + " is empty: the job sends to nobody");
  }
}

}  // namespace

std::string settingLabel(std::size_t index) { return kSettingsInFileOrder[index].label; }

// Compares member pointers, so the table's order alone fixes the number. A field absent from the
// table gives the table's size, which is no valid index for settingLabel.
std::size_t settingIndex(std::string RunConfig::*field) {
  return static_cast<std::size_t>(
      std::find_if(kSettingsInFileOrder.begin(), kSettingsInFileOrder.end(),
                   [field](const Setting& setting) { return setting.field == field; }) -
      kSettingsInFileOrder.begin());
}

std::string settingName(std::string RunConfig::*field) { return nameAt(settingIndex(field)); }

ConfigRead readConfig(SetupFiles& files) {
  ConfigRead read;
  read.path = files.full(kConfigFileName);
  read.separator = host_names::separator();
  std::unique_ptr<InputFile> file =
      files.open(kConfigFileName, Sharing::kCompatibility, read.openFailure, read.why);
  if (!file) return read;
  read.settings = readItems(*file, {.read = kSettingsInFileOrder.size()});
  for (std::size_t i = 0; i < read.settings.items.size(); ++i) {
    read.config.*kSettingsInFileOrder[i].field = read.settings.items[i].value;
  }
  // The second open reports into variables of its own. If it fails, `openFailure` stays 0 and the
  // settings already read still count; only what scanAround would find keeps its defaults.
  int again = 0;
  std::string why;
  if (auto second = files.open(kConfigFileName, Sharing::kCompatibility, again, why)) {
    scanAround(*second, read);
  }
  return read;
}

void reviewConfig(const ConfigRead& read, Report& report) {
  report.beginSection("Settings read from " + read.path);
  if (read.openFailure != 0) {
    report.error(Topic::kConfigUnreadable, "a run cannot open it: " + read.why);
    return;
  }
  const std::vector<TextItem>& items = read.settings.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    report.info(Topic::kSetting, settingLine(i, items[i]));
  }
  if (!read.complete()) {
    // The number of settings read is also the index of the first one missing: with 6 read,
    // nameAt(6) names setting 7.
    std::size_t missing = items.size();
    report.error(Topic::kMissingSettings,
                 "only " + std::to_string(missing) + " of " +
                     std::to_string(kSettingsInFileOrder.size()) +
                     " settings before the file ends: a run fails with error 62 (Input past end "
                     "of file) reading " +
                     nameAt(missing));
  }
  reviewShifts(items, report);
  reviewLineEnds(read, report);
  // Settings that were not read are empty in `config`, so checking values here could warn of an
  // empty target that was merely never reached.
  if (read.complete()) {
    reviewRest(read, report);
    reviewValues(read.config, read.separator, report);
  }
}

}  // namespace meridox::check
