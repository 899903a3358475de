#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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

/// The full names of the files that `pattern`, a full name with * and ? in
/// its last component, matches as a deletion would take them; none where
/// its folder is not there or cannot be listed.
using ListMatching = std::function<std::vector<std::string>(const std::string& pattern)>;

/// Reports on the activity log of the setup in the current directory of
/// `files`, read as a run reads its settings and hold list; a relative log
/// name is looked up from the start directory (held faxes) and from the home
/// directory (forwarded faxes), which this enters. Reads, never writes, and
/// reads only a file: a log that `notAFile` names is named and not read.
/// The faxes set aside in the inbound directory's FAILED folders (found
/// with `listMatching`, told apart by the status texts beside them) are
/// counted by folder, and a "forwarded" record of a fax set aside as not
/// handed over or not known to be counts as set aside, not as forwarded.
/// Returns 0 when the log holds only lines meridox writes or does not exist
/// yet, 1 for near misses, entries out of reach, lines that are not records
/// or faxes set aside that were not handed over or are not known to be, 2
/// when the settings or the log cannot be read.
int reportLog(FileSystem& files, const FullName& fullName, const NotAFile& notAFile,
              const ListMatching& listMatching, const LogReportOptions& options, std::ostream& out,
              std::ostream& err);
/// The same where no folder is looked at for faxes set aside.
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
