/*
 * Reads the hold list, tags the kept entries with whether a run reaches them, and finds the
 * forwarded senders that nearly equal one. findNearMisses indexes the HoldEntries that
 * readHoldEntries filled and gives misses that describe turns into sentences. Senders and entries
 * go through the same plainSpelling, so a change to it moves both sides together. The index points
 * into the list, which must stay unchanged while the index is in use; each NearMiss owns copies.
 */
#include "check/log/near_miss.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <unordered_map>

#include "check/text/shown_bytes.h"
#include "check/text/text_items.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

// Turns mm-dd-yyyy into yyyymmdd so that comparing text compares dates: "12-22-2026" gives
// "20261222", which sorts before "20270102". Shorter text comes back as it is, which keeps substr
// from throwing and puts "" first.
std::string dateKey(std::string_view date) {
  if (date.size() < 10) return std::string(date);
  return std::string(date.substr(6, 4)) + std::string(date.substr(0, 2)) +
         std::string(date.substr(3, 2));
}

std::string times(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " time" : " times");
}

// The entries as a sender is compared with them: those a run compares, by
// their plain spelling; those it never reaches, by their bytes.
struct EntryIndex {
  explicit EntryIndex(const HoldEntries& list) {
    for (const HoldEntry& entry : list.entries) {
      if (entry.reach == Reach::kSeen) {
        seen.insert(entry.value);
        byPlain[plainSpelling(entry.value)].push_back(&entry);
      } else {
        unseen.emplace(entry.value, &entry);  // the first one stands for the rest
      }
    }
  }

  // Adds the entries spelt `plain` that `sender` is not byte for byte, as `kind`.
  void lookUp(const std::string& plain, const ForwardedSender& sender, MissKind kind,
              std::vector<NearMiss>& misses) const {
    auto found = byPlain.find(plain);
    if (found == byPlain.end()) return;
    for (const HoldEntry* entry : found->second) {
      if (entry->value != sender.senderId) misses.push_back(NearMiss{sender, *entry, kind});
    }
  }

  std::set<std::string_view> seen;
  std::unordered_map<std::string, std::vector<const HoldEntry*>> byPlain;
  std::map<std::string_view, const HoldEntry*> unseen;
};

}  // namespace

HoldEntries readHoldEntries(FileSystem& files, const std::string& path) {
  files.checkName(path);
  std::unique_ptr<InputFile> file = files.openForReading(path, Sharing::kCompatibility);
  HoldEntries list;
  std::set<std::string> outOfReach;
  std::size_t index = 0;
  // Asks for one character beyond kLongestCompared, so that an item of 257 or more shows a size
  // above 256 and is told from one of exactly 256.
  TextItems read = eachItem(*file, kLongestCompared + 1, [&](TextItem& item) {
    auto line = static_cast<std::uint64_t>(item.firstLine);
    // The marker is tested first: once it is found, index stands still and later items are
    // kAfterEnd, even those past the limit. Items 0 to 499 are kSeen; the marker and entries that
    // are too long use up places too.
    Reach reach = list.endMarkerLine                                     ? Reach::kAfterEnd
                  : index++ >= static_cast<std::size_t>(kMaxHoldEntries) ? Reach::kPastLimit
                                                                         : Reach::kSeen;
    if (reach == Reach::kSeen) {
      if (item.value == kEndMarker) {
        list.endMarkerLine = line;
      } else if (item.value.size() > kLongestCompared) {
        ++list.tooLong;
      } else {
        list.entries.push_back(HoldEntry{std::move(item.value), line, reach});
      }
      return;
    }
    // Compared byte for byte with a station ID: only the first of each that
    // can be one tells anything.
    if (item.value.size() > kSenderWidth || list.unkeptFrom || outOfReach.count(item.value)) return;
    // Repeats have already returned, so only a new value can meet the limit. From then on
    // unkeptFrom makes the test above drop every later item.
    if (outOfReach.size() == kMostKept) {
      list.unkeptFrom = line;
      return;
    }
    // The set takes its copy before the next line moves the value away; swapped, repeats would be
    // checked against the wrong text.
    outOfReach.insert(item.value);
    list.entries.push_back(HoldEntry{std::move(item.value), line, reach});
  });
  // A read that fails, or an item too long for memory, ends the report's look as it ends a run.
  if (read.failure != 0) throw RunError(read.failure);
  if (read.tooLong) throw std::bad_alloc();
  return list;
}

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
  // Done after the marks are gone, so "(+1) 555" becomes "1555". Only one plus is dropped, and an
  // id of marks alone ends up empty.
  if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);
  return plain;
}

bool dateBefore(std::string_view first, std::string_view second) {
  return dateKey(first) < dateKey(second);
}

std::vector<NearMiss> findNearMisses(const std::vector<ForwardedSender>& senders,
                                     const HoldEntries& list, std::string_view countryCode,
                                     std::size_t most, std::uint64_t* found) {
  EntryIndex index(list);
  // Sender by sender in order, so that the first misses kept are the first listed.
  std::vector<const ForwardedSender*> order;
  order.reserve(senders.size());
  for (const ForwardedSender& sender : senders) order.push_back(&sender);
  std::sort(order.begin(), order.end(), [](const ForwardedSender* a, const ForwardedSender* b) {
    return a->senderId < b->senderId;
  });
  std::vector<NearMiss> misses;
  std::vector<NearMiss> own;
  std::uint64_t count = 0;
  for (const ForwardedSender* sender : order) {
    if (sender->forwarded == 0 || index.seen.count(sender->senderId)) continue;
    own.clear();
    if (auto out = index.unseen.find(sender->senderId); out != index.unseen.end()) {
      own.push_back(NearMiss{*sender, *out->second, MissKind::kOutOfReach});
    }
    std::string plain = plainSpelling(sender->senderId);
    index.lookUp(plain, *sender, MissKind::kSpelling, own);
    // With an empty plain spelling the code alone would be looked up, and a blank sender would
    // match an entry "1" for code "1".
    if (!countryCode.empty() && !plain.empty()) {
      index.lookUp(std::string(countryCode) + plain, *sender, MissKind::kCountryCode, own);
      // Strictly longer, so that a sender equal to the code is not cut down to "" and matched with
      // blank entries. With code "1", "15550100199" is looked up as "5550100199".
      if (plain.size() > countryCode.size() &&
          plain.compare(0, countryCode.size(), countryCode) == 0) {
        index.lookUp(plain.substr(countryCode.size()), *sender, MissKind::kCountryCode, own);
      }
    }
    // Entries split from one line by a comma share its number; the stable sort keeps them in the
    // order found.
    std::stable_sort(own.begin(), own.end(), [](const NearMiss& a, const NearMiss& b) {
      return a.entry.line < b.entry.line;
    });
    // Counted before the cut at `most`; the outer loop goes on when misses is full, so the total
    // covers every sender.
    count += own.size();
    for (NearMiss& miss : own) {
      if (misses.size() == most) break;
      misses.push_back(std::move(miss));
    }
  }
  if (found != nullptr) *found = count;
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
      return text + "listed, but out of reach: " + line +
             (miss.entry.reach == Reach::kAfterEnd
                  ? " comes after the end marker " + shownBytes(kEndMarker)
                  : " comes after the " + std::to_string(kMaxHoldEntries) + " items a run reads");
  }
  return text;
}

}  // namespace meridox::check
