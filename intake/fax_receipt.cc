/*
 * Builds the text of a receive-status file and cuts the two fax fields out of one. Both directions
 * share the column constants: writing pads the third item up to them, reading passes over two
 * items and cuts the third. The file must be open on kStatusChannel, at its start, before
 * readFaxReceipt.
 */
#include "intake/fax_receipt.h"

namespace meridox {

namespace {

// Blanks after `text` up to `width` bytes; none past it.
void fillTo(std::string& text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

std::string statusFileText(const StatusLayout& layout, std::string_view faxFileName,
                           std::string_view senderId) {
  std::string item(layout.lead);
  fillTo(item, kFileNameColumn - 1);
  const std::size_t nameStart = item.size();
  item += faxFileName;
  if (layout.filled || !senderId.empty()) {
    fillTo(item, nameStart + kFileNameWidth);
    // 46 - 33 - 11 leaves 2 blanks, columns 44 and 45. After a longer name they still follow, and
    // the station ID moves on.
    item.append(kSenderColumn - kFileNameColumn - kFileNameWidth, ' ');
    const std::size_t senderStart = item.size();
    item += senderId;
    if (layout.filled) fillTo(item, senderStart + kSenderWidth);
  }
  return std::string(layout.firstLine) + "\r\n" + std::string(layout.secondLine) + "\r\n" + item +
         "\r\n";
}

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
  // `start` must be at least 1. An item that ends before it gives an empty field here, since
  // substr throws for a position past the end.
  if (item.size() < start) return {};
  return item.substr(start - 1, width);
}

}  // namespace meridox
