#include "receive/status_text.h"

#include "intake/fax_receipt.h"

namespace meridox {

std::string stationIdForStatus(std::string_view stationId) {
  std::string id(stationId);
  for (char& byte : id) {
    // Unsigned, because a signed char from 0x80 up is negative and would pass for a control byte.
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7f || byte == ',') byte = ' ';
  }
  // Blanks first: a quote after leading blanks would lead once they are gone.
  for (;;) {
    const std::size_t first = id.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    id.erase(0, first);
    if (id[0] != '"') break;
    id.erase(0, 1);
  }
  // The loop left a non-blank first byte, so a last one exists.
  id.erase(id.find_last_not_of(' ') + 1);
  return id;
}

std::string statusFileText(std::string_view serverTitle, std::string_view faxFileName,
                           std::string_view stationId) {
  const std::string title(serverTitle);
  const std::string second = title + " RECEPTION";
  const std::string lead = "RECEIVED BY " + title;
  return statusFileText({"FAX RECEIVE STATUS", second, lead}, faxFileName, stationId);
}

std::optional<StatusFacts> statusFactsOf(std::string_view item) {
  constexpr std::string_view kLead = "RECEIVED BY ";
  if (item.substr(0, kLead.size()) != kLead || item.size() <= kFileNameColumn - 1) {
    return std::nullopt;
  }
  StatusFacts facts;
  const std::string_view title = item.substr(kLead.size(), kFileNameColumn - 1 - kLead.size());
  const std::size_t titleEnd = title.find(' ');
  facts.serverTitle = std::string(title.substr(0, titleEnd));
  if (facts.serverTitle.empty() ||
      (titleEnd != std::string_view::npos &&
       title.find_first_not_of(' ', titleEnd) != std::string_view::npos)) {
    return std::nullopt;
  }
  std::string_view name = item.substr(kFileNameColumn - 1, kFileNameWidth);
  name = name.substr(0, name.find(' '));
  if (name.empty()) return std::nullopt;
  facts.faxFileName = std::string(name);
  const std::string_view gap =
      item.substr(kFileNameColumn - 1 + name.size(), kSenderColumn - kFileNameColumn - name.size());
  if (gap.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
  if (item.size() >= kSenderColumn) facts.stationId = std::string(item.substr(kSenderColumn - 1));
  return facts;
}

}  // namespace meridox
