#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "ground/channels.h"

namespace meridox {

/// What the receive-status file tells about the fax just received.
struct FaxReceipt {
  std::string faxFileName;  ///< up to 11 bytes, exactly as cut
  std::string senderId;     ///< up to 12 bytes, exactly as cut
};

/// Where the fields stand in the third item of the status file (columns from 1).
inline constexpr std::size_t kFileNameColumn = 33;
inline constexpr std::size_t kFileNameWidth = 11;
inline constexpr std::size_t kSenderColumn = 46;
inline constexpr std::size_t kSenderWidth = 12;
/// The columns of the third item that the cuts use: the item's first
/// kReceiptColumns bytes cut as the whole item does.
inline constexpr std::size_t kReceiptColumns =
    std::max(kSenderColumn + kSenderWidth, kFileNameColumn + kFileNameWidth) - 1;

/// How a writer of the status file lays it out: the two lines a run passes
/// over and the third item's start, before the file name.
struct StatusLayout {
  std::string_view firstLine;
  std::string_view secondLine;
  /// At most kFileNameColumn - 1 bytes, blanks filling the rest; not blank
  /// at its start, where a run drops the blanks that an item begins with.
  std::string_view lead;
  /// Whether both fields are filled with blanks to their widths, as BGFAX
  /// fills them; else the item ends with the last field it has.
  bool filled = false;
};

/// The status file that tells of `faxFileName` from `senderId`, for the
/// reader below: three lines ended by CR LF, the third with the file name
/// from kFileNameColumn and the station ID from kSenderColumn (a longer name
/// moves it on; an empty station ID and no filling ends the item with the
/// name). The fields are written as given: a run cuts what it reads of them.
std::string statusFileText(const StatusLayout& layout, std::string_view faxFileName,
                           std::string_view senderId);

/// Opens the receive-status file on the status channel, letting others
/// (BGFAX) read and write it meanwhile.
void openStatusFile(Channels& channels, const std::string& statusFilePath);

/// Reads items 1 to 3 of the status file and cuts both fields from item 3.
FaxReceipt readFaxReceipt(Channels& channels);
/// Both fields cut from `item`, the third item of a status file.
FaxReceipt receiptFrom(const std::string& item);

/// Characters `start` (1-based) to `start + width - 1` of `item`, as far as it
/// reaches: a short item gives a short or empty field.
std::string cutField(const std::string& item, std::size_t start, std::size_t width);

}  // namespace meridox
