#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meridox {

/// The station ID as the status file carries it, so that a hold-list line
/// can equal what a run cuts from it: every byte that the reading rules
/// act on inside a line (a comma, CR, LF, Ctrl-Z, NUL, and so every
/// control byte, tabs included) becomes a space; a double quote at its
/// start, which no hold-list entry can begin with, is dropped; then the
/// blanks at both ends go. Its length is kept: a run cuts the first 12 bytes.
std::string stationIdForStatus(std::string_view stationId);

/// The receive-status file that says fax `faxFileName` (at most 11 bytes)
/// came from `stationId` (as stationIdForStatus leaves it), as BGFAX writes
/// one: three lines ended by CR LF, the third with the file name in columns
/// 33 to 43 and the station ID from column 46 on. `serverTitle`, upper-case
/// letters, says which server received it.
std::string statusFileText(std::string_view serverTitle, std::string_view faxFileName,
                           std::string_view stationId);

/// What a status file that statusFileText wrote says.
struct StatusFacts {
  std::string serverTitle;
  std::string faxFileName;
  std::string stationId;  ///< the whole of it, from column 46 on
};

/// The facts of the third item of such a status file, as a run reads the
/// item; nullopt when it is not "RECEIVED BY " and a title, blanks up to
/// column 33, a name, and from column 46 a station ID or nothing.
std::optional<StatusFacts> statusFactsOf(std::string_view thirdItem);

}  // namespace meridox
