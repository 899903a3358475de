#include "intake/fax_receipt.h"

namespace meridox {

void openStatusFile(Channels& channels, const std::string& statusFilePath) {
  channels.openForReading(kStatusChannel, statusFilePath, Sharing::kDenyNone);
}

FaxReceipt readFaxReceipt(Channels& channels) {
  channels.readTextItem(kStatusChannel);
  channels.readTextItem(kStatusChannel);
  std::string item = channels.readTextItem(kStatusChannel);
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
