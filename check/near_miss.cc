/*
 * Finds senders whose faxes were forwarded although the hold list has an entry that nearly names
 * them. readHoldEntries reads the list item by item and marks for each entry whether it lies
 * within reach, after the end marker or past the item limit. findNearMisses then compares the
 * forwarded senders with those entries, by exact value first and by plainSpelling after that, and
 * describe turns each miss into a sentence that names the line of the list.
 */
#include "check/near_miss.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "check/shown_bytes.h"
#include "intake/hold_list.h"
#include "platform/run_error.h"
#include "run/base/text_reader.h"

namespace meridox::check {

namespace {

// Numbers the lines by noting where the line feeds stand as the reader's
// reads pass them.
class LineNumberingInput : public InputFile {
 public:
  explicit LineNumberingInput(InputFile& file) : file_(file) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t got = file_.read(buffer, size);
    for (std::size_t i = 0; i < got; ++i) {
      // passed_ still counts just the earlier reads here, so the sum is an offset in the whole
      // file: index 3 of a read that follows 512 bytes is offset 515. The offsets go in ascending,
      // which the binary search in lineOf needs.
      if (buffer[i] == '\n') lineFeeds_.push_back(passed_ + i);
    }
    passed_ += got;
    return got;
  }
  std::uint64_t lineOf(std::uint64_t offset) const {
    return static_cast<std::uint64_t>(
               std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), offset) -
               lineFeeds_.begin()) +
           1;
  }

 private:
  InputFile& file_;
  std::vector<std::uint64_t> lineFeeds_;
  std::uint64_t passed_ = 0;
};

// Turns a date with the month first into year, month, day, so that comparing text compares time:
// "03-15-2024" becomes "20240315". Text under ten characters comes back unchanged, which also
// keeps substr within range.
std::string dateKey(std::string_view date) {
  if (date.size() < 10) return std::string(date);
  return std::string(date.substr(6, 4)) + std::string(date.substr(0, 2)) +
         std::string(date.substr(3, 2));
}

std::string times(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " time" : " times");
}

}  // namespace

HoldEntries readHoldEntries(FileSystem& files, const std::string& path) {
  files.checkName(path);
  std::unique_ptr<InputFile> file = files.openForReading(path, Sharing::kCompatibility);
  LineNumberingInput input(*file);
  TextReader reader(input);
  HoldEntries list;
  std::size_t items = 0;
  std::string item;
  for (;;) {
    // Taken before the read, because afterwards the reader stands behind the item.
    std::uint64_t line = input.lineOf(reader.offset());
    try {
      reader.readTextItem(item);
    } catch (const RunError& failure) {
      if (failure.number() == err::kInputPastEndOfFile) break;
      throw;
    }
    ++items;
    // The count already includes this item, so item number kMaxHoldEntries is still within reach
    // and the next one is not. Once the end marker has been met, kAfterEnd wins over kPastLimit.
    Reach reach = list.endMarkerLine                                  ? Reach::kAfterEnd
                  : items > static_cast<std::size_t>(kMaxHoldEntries) ? Reach::kPastLimit
                                                                      : Reach::kSeen;
    // Just a marker within reach ends the list, and it is not kept as an entry. A marker further
    // down is stored like any other item.
    if (reach == Reach::kSeen && item == kEndMarker) {
      list.endMarkerLine = line;
      continue;
    }
    list.entries.push_back(HoldEntry{item, line, reach});
  }
  return list;
}

// Drops separators and lowers ASCII letters, so "+49 (30) 12-34" and "49301234" give the same key.
// An id made of separators alone gives an empty string.
std::string plainSpelling(std::string_view id) {
  std::string plain;
  for (char c : id) {
    switch (c) {
      case ' ':
      case '\t':
      case '-':
      case '.':
      case '(':
      case ')':
      case '/':
        break;
      default:
        plain += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  // Done after the loop so that a plus behind a blank or a bracket is at the front by now. A plus
  // further in stays.
  if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);
  return plain;
}

// Strict: two equal dates are not before each other.
bool dateBefore(std::string_view first, std::string_view second) {
  return dateKey(first) < dateKey(second);
}

std::vector<NearMiss> findNearMisses(const std::vector<ForwardedSender>& senders,
                                     const HoldEntries& list, std::string_view countryCode) {
  // The three indexes hold views of and pointers to the entries in `list`, which must not change
  // while they are in use.
  std::set<std::string_view> seen;
  std::unordered_map<std::string, std::vector<const HoldEntry*>> byPlain;
  std::map<std::string_view, const HoldEntry*> unseen;
  for (const HoldEntry& entry : list.entries) {
    if (entry.reach == Reach::kSeen) {
      seen.insert(entry.value);
      byPlain[plainSpelling(entry.value)].push_back(&entry);
    } else {
      unseen.emplace(entry.value, &entry);  // the first one stands for the rest
    }
  }
  std::vector<NearMiss> misses;
  auto lookUp = [&](const std::string& plain, const ForwardedSender& sender, MissKind kind) {
    auto found = byPlain.find(plain);
    if (found == byPlain.end()) return;
    for (const HoldEntry* entry : found->second) {
      if (entry->value != sender.senderId) misses.push_back(NearMiss{sender, *entry, kind});
    }
  };
  for (const ForwardedSender& sender : senders) {
    // A sender listed exactly and within reach is no near miss, whatever else resembles it.
    if (sender.forwarded == 0 || seen.count(sender.senderId)) continue;
    // The search goes on after this, so one sender can have an unreachable exact entry and a
    // reachable one in another spelling.
    if (auto out = unseen.find(sender.senderId); out != unseen.end()) {
      misses.push_back(NearMiss{sender, *out->second, MissKind::kOutOfReach});
    }
    std::string plain = plainSpelling(sender.senderId);
    lookUp(plain, sender, MissKind::kSpelling);
    // With an empty `plain` the lookup below would search for the bare country code.
    if (countryCode.empty() || plain.empty()) continue;
    // Tried both ways: with "49", sender "301234" finds entry "49301234", and sender "49301234"
    // finds "301234". The code has to come in plain spelling, without a plus, as the keys of
    // byPlain do.
    lookUp(std::string(countryCode) + plain, sender, MissKind::kCountryCode);
    // Strictly longer, so that something is left once the code is cut off.
    if (plain.size() > countryCode.size() &&
        plain.compare(0, countryCode.size(), countryCode) == 0) {
      lookUp(plain.substr(countryCode.size()), sender, MissKind::kCountryCode);
    }
  }
  std::sort(misses.begin(), misses.end(), [](const NearMiss& a, const NearMiss& b) {
    if (a.sender.senderId != b.sender.senderId) return a.sender.senderId < b.sender.senderId;
    return a.entry.line < b.entry.line;
  });
  return misses;
}

std::string describe(const NearMiss& miss) {
  std::string text = shownBytes(miss.sender.senderId) + ": forwarded " +
                     times(miss.sender.forwarded) + " (last " + miss.sender.lastDate + "); ";
  std::string line = "line " + std::to_string(miss.entry.line) + " of the hold list";
  switch (miss.kind) {
    case MissKind::kSpelling:
      return text + "equals the hold entry " + shownBytes(miss.entry.value) +
             " except for spelling (" + line + ")";
    case MissKind::kCountryCode:
      return text + "equals the hold entry " + shownBytes(miss.entry.value) +
             " except for the country code (" + line + ")";
    case MissKind::kOutOfReach:
      // Entries marked kSeen do not get here from findNearMisses, so whatever is not kAfterEnd
      // lies past the limit.
      return text + "listed, but out of reach: " + line +
             (miss.entry.reach == Reach::kAfterEnd
                  ? " comes after the end marker " + shownBytes(kEndMarker)
                  : " comes after the " + std::to_string(kMaxHoldEntries) + " items a run reads");
  }
  return text;
}

}  // namespace meridox::check
