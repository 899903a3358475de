#include "intake/fax_receipt.h"

#include <algorithm>

namespace meridox {

void openStatusFile(Channels& channels, const std::string& statusFilePath) {
  channels.openForReading(kStatusChannel, statusFilePath, Sharing::kDenyNone);
}

FaxReceipt readFaxReceipt(Channels& channels) {
  // Only the columns the cuts use are kept, so an item of any length costs no
  // memory: the cuts of that prefix are the cuts of the whole item.
  constexpr std::size_t kLastUsedColumn =
      std::max(kSenderColumn + kSenderWidth, kFileNameColumn + kFileNameWidth) - 1;
  std::string item;
  channels.readTextItem(kStatusChannel, item, 0);
  channels.readTextItem(kStatusChannel, item, 0);
  channels.readTextItem(kStatusChannel, item, kLastUsedColumn);
  FaxReceipt receipt;
  receipt.senderId = cutField(item, kSenderColumn, kSenderWidth);
  receipt.faxFileName = cutField(item, kFileNameColumn, kFileNameWidth);
  return receipt;
}

std::string cutField(const std::string& item, std::size_t start, std::size_t width) {
  if (item.size() < start) return {};
  return item.substr(start - 1, width);
}

}  // namespace meridox
