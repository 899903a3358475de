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

/// Reports on the activity log of the setup in the current directory of
/// `files`, read as a run reads its settings and hold list; a relative log
/// name is looked up from the start directory (held faxes) and from the home
/// directory (forwarded faxes), which this enters. Reads, never writes.
/// Returns 0 when the log holds only lines meridox writes or does not exist
/// yet, 1 for near misses, entries out of reach or lines that are not
/// records, 2 when the settings or the log cannot be read.
int reportLog(FileSystem& files, const FullName& fullName, const LogReportOptions& options,
              std::ostream& out, std::ostream& err);

/// `field` as one field of a CSV line: in double quotes, doubled inside,
/// when it holds a comma, a double quote, a CR or a LF.
std::string csvField(const std::string& field);

}  // namespace meridox::check
