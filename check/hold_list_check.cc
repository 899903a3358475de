/*
 * Reads the hold list, works out how far a run gets through it, and reports the entries that
 * cannot match. readHoldList keeps a bounded number of entries and a count of the whole list;
 * reachOf turns the kept ones into the range a run compares. matchingEntry and reviewHoldList both
 * rest on that range, so they agree on where a run stops. The review looks closely at entries
 * inside the range and reports those beyond it as a group.
 */
#include "check/hold_list_check.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "check/text/shown_bytes.h"
#include "intake/fax_receipt.h"
#include "intake/hold_list.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

constexpr std::size_t kShownEntries = 3;
const auto kLimit = static_cast<std::size_t>(kMaxHoldEntries);
// Entries kept past the limit, to point at; the rest are only counted.
constexpr std::size_t kKeptPastLimit = 100;

std::string entriesText(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

std::string lineOf(const TextItem& entry) { return "line " + std::to_string(entry.firstLine); }

// Tells whether an entry is the end marker once blanks and tabs around it and the case of its
// letters are ignored, as "EOF\t" and "eof" are. The exact marker passes too, so a caller that
// wants look-alikes must rule it out first.
bool looksLikeEndMarker(const std::string& entry) {
  std::size_t first = entry.find_first_not_of(" \t");
  std::size_t last = entry.find_last_not_of(" \t");
  // An entry of nothing but blanks has no core, and substr would throw on a start of npos.
  if (first == std::string::npos) return false;
  std::string core = entry.substr(first, last - first + 1);
  std::string marker = kEndMarker;
  // The sizes are compared first because std::equal reads as many bytes of the marker as the core
  // has. The casts keep bytes above 127 from reaching toupper as negative values.
  return core.size() == marker.size() &&
         std::equal(core.begin(), core.end(), marker.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

// A few of `entries` at `indices`, to point at them.
std::string sampleOf(const std::vector<TextItem>& entries,
                     const std::vector<std::size_t>& indices) {
  std::string sample;
  for (std::size_t i = 0; i < indices.size() && i < kShownEntries; ++i) {
    sample += (sample.empty() ? "" : ", ") + shownBytes(entries[indices[i]].value);
  }
  // Four indices give three entries and ", ...", three give no dots.
  return indices.size() > kShownEntries ? sample + ", ..." : sample;
}

// Entries from `first` on that are not the end marker.
std::vector<std::size_t> entriesFrom(const std::vector<TextItem>& entries, std::size_t first) {
  // Indices rather than texts, so that a caller can show both an entry's line and its value. A
  // further end marker is left out, as it was never meant to match a station ID.
  std::vector<std::size_t> indices;
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (entries[i].value != kEndMarker) indices.push_back(i);
  }
  return indices;
}

// An entry that cannot match as it stands: one the end marker's look-alike,
// an empty one, one longer than any station ID. True when it warned.
bool reviewShape(const TextItem& entry, const std::string& where, Report& report) {
  // Returning false promises reviewBlanks an entry that is not empty and not longer than
  // kSenderWidth; its use of back() and front() depends on that.
  const std::string& value = entry.value;
  if (value != kEndMarker && looksLikeEndMarker(value)) {
    report.warn(Topic::kLookAlikeEnd, where + " looks like the end marker " +
                                          shownBytes(kEndMarker) +
                                          " but is not one: a run reads on past it");
  } else if (value.empty()) {
    report.warn(Topic::kEmptyEntry,
                lineOf(entry) +
                    ": an empty entry (a blank line) holds every fax that comes "
                    "without a station ID");
  } else if (value.size() > kSenderWidth) {
    report.warn(Topic::kEntryTooLong, where + " is " + std::to_string(value.size()) +
                                          " bytes long, but a station ID is cut to " +
                                          std::to_string(kSenderWidth) + ": it never matches");
  } else {
    return false;
  }
  return true;
}

// The blanks of an entry, which match only blanks cut from the same columns.
void reviewBlanks(const TextItem& entry, const std::string& where, Report& report) {
  const std::string& value = entry.value;
  // Both ends are included, so the width is added less one: column 46 and a width of 12 give
  // "46-57".
  std::string columns =
      std::to_string(kSenderColumn) + "-" + std::to_string(kSenderColumn + kSenderWidth - 1);
  // The tests form one chain, so an entry gets at most one remark about its blanks, and a tab
  // comes before the rest.
  if (value.find('\t') != std::string::npos) {
    report.warn(Topic::kBlankInEntry,
                where +
                    " holds a tab, which the reader keeps; a station ID holds one only if "
                    "the status file has a tab there");
  } else if (value.back() == ' ' && value.size() < kSenderWidth) {
    report.warn(Topic::kBlankInEntry,
                where + " ends in a blank but is shorter than " + std::to_string(kSenderWidth) +
                    " bytes: the reader drops the blanks at the end of the status line, so a "
                    "station ID ends in a blank only when it fills all of columns " +
                    columns + "; it never matches");
  } else if (value.back() == ' ') {
    // What gets here fills the width exactly: reviewShape stopped longer entries and the branch
    // above took shorter ones. "5551234" with five blanks after it is 12 bytes and can match,
    // hence a note and no warning.
    report.note(Topic::kBlankInEntry,
                where + " carries blanks: it matches a station ID cut from columns " + columns +
                    " as exactly these bytes, blanks included");
  } else if (value.front() == ' ') {
    report.note(Topic::kBlankInEntry,
                where + " starts with a blank: it matches only a station ID whose column " +
                    std::to_string(kSenderColumn) + " is blank");
  }
}

void reviewEntry(const std::vector<TextItem>& entries, std::size_t index,
                 std::map<std::string, std::size_t>& seen, Report& report) {
  const TextItem& entry = entries[index];
  std::string where = lineOf(entry) + ": " + shownBytes(entry.value);
  // emplace leaves an earlier index in place, so a third copy is also traced to the first one's
  // line. A repeat is not examined further, because its first copy already was; `seen` must
  // therefore be the same map for the whole list.
  auto [earlier, fresh] = seen.emplace(entry.value, index);
  if (!fresh) {
    report.warn(Topic::kDuplicate, where + " repeats " + lineOf(entries[earlier->second]));
  } else if (!reviewShape(entry, where, report)) {
    reviewBlanks(entry, where, report);
  }
}

void reviewByteOrderMark(const TextItems& entries, Report& report) {
  // A mark counts only at byte 0 of the file. If blanks come before the first entry, it begins
  // later and the same bytes are plain text.
  if (entries.items.empty() || entries.items.front().begin != 0) return;
  const std::string& first = entries.items.front().value;
  for (std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    // compare cuts the range to the entry's length, so an entry shorter than the mark just
    // differs.
    if (first.compare(0, mark.size(), mark) == 0) {
      report.warn(Topic::kByteOrderMark,
                  "the list starts with the byte-order mark " + shownBytes(std::string(mark)) +
                      " that an editor wrote: it belongs to the first entry, " + shownBytes(first) +
                      ", so it never matches");
      return;
    }
  }
}

// Entries past those kept are counted only; they are taken as no end marker.
std::size_t unkept(const TextItems& entries) { return entries.count - entries.items.size(); }

std::string summaryOf(const TextItems& list, const HoldListReach& reach) {
  const std::vector<TextItem>& entries = list.items;
  std::string summary = entriesText(list.count) + "; a run compares a station ID with ";
  if (reach.endMarker) {
    return summary + std::to_string(reach.compared) + " of them and stops at " +
           shownBytes(kEndMarker) + " on " + lineOf(entries[*reach.endMarker]);
  }
  if (reach.runsOut) return summary + "all of them and finds no " + shownBytes(kEndMarker);
  // Without a marker and without running out, reachOf has seen at least kLimit entries, so the
  // index kLimit - 1 exists.
  return summary + "the first " + std::to_string(kLimit) + " and stops after " +
         lineOf(entries[kLimit - 1]) + " without reaching " + shownBytes(kEndMarker);
}

void reviewAfterEndMarker(const TextItems& list, std::size_t endMarker, Report& report) {
  const std::vector<TextItem>& entries = list.items;
  std::vector<std::size_t> after = entriesFrom(entries, endMarker + 1);
  if (after.empty()) return;
  // The count joins kept and unkept entries. With 700 entries and the only marker at index 1, 600
  // are kept, 598 of them after the marker, and 100 more are merely counted: 698.
  report.warn(Topic::kAfterEndMarker, entriesText(after.size() + unkept(list)) + " after " +
                                          shownBytes(kEndMarker) + ", from " +
                                          lineOf(entries[after.front()]) +
                                          " on, can never match: " + sampleOf(entries, after));
}

// A list longer than a run reads: the end marker it never reaches, the entries it never compares.
void reviewPastLimit(const TextItems& list, Report& report) {
  const std::vector<TextItem>& entries = list.items;
  // Stepping kLimit entries in needs a list longer than that, which reviewHoldList checks before
  // it calls.
  auto end = std::find_if(entries.begin() + kLimit, entries.end(),
                          [](const TextItem& entry) { return entry.value == kEndMarker; });
  // A marker among the kept entries is preferred; failing that, the one readItems watched for may
  // lie beyond them. It is null when the list has neither.
  const TextItem* marker = end != entries.end() ? &*end : list.watched ? &*list.watched : nullptr;
  if (marker != nullptr) {
    report.note(Topic::kEndNotReached, shownBytes(kEndMarker) + " on " + lineOf(*marker) +
                                           " is never reached: a run reads " +
                                           std::to_string(kLimit) + " entries at most");
  }
  // The marker is not among these, so 500 entries followed by the marker alone give the note above
  // and no warning.
  std::vector<std::size_t> past = entriesFrom(entries, kLimit);
  if (past.empty()) return;
  report.warn(Topic::kPastLimit, entriesText(past.size() + unkept(list)) + " past the " +
                                     std::to_string(kLimit) + "th, from " +
                                     lineOf(entries[past.front()]) +
                                     " on, can never match: " + sampleOf(entries, past));
}

}  // namespace

HoldListRead readHoldList(SetupFiles& files, const std::string& setting) {
  HoldListRead list;
  // An empty setting stays empty and is not made into a full name.
  list.path = setting.empty() ? setting : files.full(setting);
  std::unique_ptr<InputFile> file =
      files.open(setting, Sharing::kCompatibility, list.openFailure, list.why);
  // open has filled in openFailure and why by now. The entries stay empty, so a caller must look
  // at openFailure before it takes them for an empty list.
  if (!file) return list;
  // Keeping a fixed number bounds the memory a huge list takes, while the watch still finds an end
  // marker further on.
  list.entries = readItems(*file, {.keep = kLimit + kKeptPastLimit, .watch = kEndMarker});
  return list;
}

HoldListReach reachOf(const TextItems& entries) {
  HoldListReach reach;
  // More than kLimit entries may have been kept, but a run does not look at the extra ones.
  std::size_t readable = std::min(entries.items.size(), kLimit);
  for (std::size_t i = 0; i < readable; ++i) {
    // The end marker is looked for before any match.
    if (entries.items[i].value == kEndMarker) {
      // One number serves as both: a marker at index 1 has one entry before it to compare.
      reach.compared = i;
      reach.endMarker = i;
      return reach;
    }
  }
  reach.compared = readable;
  // The kept entries suffice to tell, as more than kLimit are kept if the list has them. With a
  // limit of 500 and no marker, 499 entries run out and 500 do not.
  reach.runsOut = entries.items.size() < kLimit;
  return reach;
}

std::optional<std::size_t> matchingEntry(const TextItems& entries, const std::string& senderId) {
  HoldListReach reach = reachOf(entries);
  // The range ends before the marker, so a sender ID equal to the marker's text finds nothing, and
  // neither does one listed after it. Bytes are compared exactly, and of two equal entries the
  // first is returned.
  for (std::size_t i = 0; i < reach.compared; ++i) {
    if (entries.items[i].value == senderId) return i;
  }
  return std::nullopt;
}

void reviewHoldList(const HoldListRead& list, Report& report) {
  report.beginSection("Hold list " + list.path);
  if (list.openFailure != 0) {
    report.error(Topic::kHoldListUnreadable, "a run cannot open it: " + list.why);
    return;
  }
  const TextItems& entries = list.entries;
  // This does not end the review: the entries read before the long one are still looked at.
  if (entries.tooLong) {
    report.error(Topic::kEntryTooLong,
                 "an entry after line " +
                     (entries.items.empty() ? std::string("0")
                                            : std::to_string(entries.items.back().lastLine)) +
                     " is too long to be held in memory");
  }
  reviewByteOrderMark(entries, report);
  HoldListReach reach = reachOf(entries);
  report.info(Topic::kHoldSummary, summaryOf(entries, reach));
  // An error even though a listed sender is still matched, because any other sender makes the run
  // fail.
  if (reach.runsOut) {
    report.error(Topic::kNoEndMarker,
                 "the list ends without " + shownBytes(kEndMarker) +
                     ": for a sender not on it, a run fails with error 62 (Input past end of "
                     "file) while screening the station ID");
  }
  // Only compared entries go in, so a repeat beyond a run's reach is reported as unreachable and
  // not as a duplicate.
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < reach.compared; ++i) reviewEntry(entries.items, i, seen, report);
  // At most one of the two applies. A list of exactly kLimit entries without a marker gets
  // neither, and its summary alone tells where a run stops.
  if (reach.endMarker) {
    reviewAfterEndMarker(entries, *reach.endMarker, report);
  } else if (entries.items.size() > kLimit) {
    reviewPastLimit(entries, report);
  }
}

}  // namespace meridox::check
