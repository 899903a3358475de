#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "platform/platform.h"

namespace meridox::check {

struct LogReportOptions {
  std::size_t top = 10;     ///< how many senders to list
  std::string countryCode;  ///< digits; empty: entries are not compared for it
  bool csv = false;         ///< one table, date,sender,forwarded,held, and nothing else
};

/// The full name `path` stands for with the current directory as it is now.
using FullName = std::function<std::string(const std::string& path)>;
/// What stands under the full name `full` when it is not a file ("a
/// directory", "a character device", "a FIFO"...); empty for a file, or for
/// nothing at all.
using NotAFile = std::function<std::string(const std::string& full)>;

/// Reports on the activity log of the setup in the current directory of
/// `files`, read as a run reads its settings and hold list; a relative log
/// name is looked up from the start directory (held faxes) and from the home
/// directory (forwarded faxes), which this enters. Reads, never writes, and
/// reads only a file: a log that `notAFile` names is named and not read.
/// Returns 0 when the log holds only lines meridox writes or does not exist
/// yet, 1 for near misses, entries out of reach or lines that are not
/// records, 2 when the settings or the log cannot be read.
int reportLog(FileSystem& files, const FullName& fullName, const NotAFile& notAFile,
              const LogReportOptions& options, std::ostream& out, std::ostream& err);

/// `field` as one field of a CSV line that a spreadsheet opens as text:
/// control bytes (below 0x20, and 0x7F) as \xHH, a backslash as \\; a
/// field that a spreadsheet would take for a formula (one that begins with
/// =, @, + or -, unless a sign is followed by digits and spaces alone) or
/// that begins with an apostrophe, after an apostrophe; in double quotes,
/// doubled inside, when it holds a comma or a double quote. One to one: the
/// quotes undone, one leading apostrophe taken off and the escapes read give
/// `field` back.
std::string csvField(const std::string& field);

}  // namespace meridox::check
