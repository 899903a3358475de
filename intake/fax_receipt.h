#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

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
