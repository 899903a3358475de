#include "intake/fax_receipt.h"

namespace meridox {

void openStatusFile(Channels& channels, const std::string& statusFilePath) {
  channels.openForReading(kStatusChannel, statusFilePath, Sharing::kDenyNone);
}

FaxReceipt readFaxReceipt(Channels& channels) {
  // Only the columns the cuts use are kept, so an item of any length costs no
  // memory.
  std::string item;
  channels.readTextItem(kStatusChannel, item, 0);
  channels.readTextItem(kStatusChannel, item, 0);
  channels.readTextItem(kStatusChannel, item, kReceiptColumns);
  return receiptFrom(item);
}

FaxReceipt receiptFrom(const std::string& item) {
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
