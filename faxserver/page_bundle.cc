/*
 * Writes fax pages as a ustar archive and reads such an archive back strictly. bundlePages puts a
 * 512-byte header before each page, fills the page up to a whole block and closes with two zero
 * blocks; unbundlePages walks the same layout and checks each header before taking its page. Both
 * get member names from bundledPageName, which is how order and resolution survive the round trip.
 */
#include "faxserver/page_bundle.h"

#include <cstdio>
#include <cstring>

namespace meridox {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameField = 0;
constexpr std::size_t kModeField = 100;
constexpr std::size_t kUidField = 108;
constexpr std::size_t kGidField = 116;
constexpr std::size_t kSizeField = 124;
constexpr std::size_t kTimeField = 136;
constexpr std::size_t kSumField = 148;
constexpr std::size_t kTypeField = 156;
constexpr std::size_t kMagicField = 257;
constexpr std::string_view kMagic{
    "ustar\0"
    "00",
    8};
constexpr std::size_t kLargestPage = 077777777777;  // what 11 octal digits hold

// Writes width - 1 digits and leaves the last byte alone, which is still zero from the fresh
// header and ends the field. A size of 2 in a field of 12 becomes ten zeros, "2" and a NUL.
void putOctal(std::string& header, std::size_t at, std::size_t width, std::size_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%0*zo", static_cast<int>(width - 1), value);
  header.replace(at, width - 1, digits, width - 1);
}

unsigned checksum(std::string_view header) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The sum's own field counts as eight blanks, so the result is the same before and after the
    // sum is stored.
    const bool inSum = i >= kSumField && i < kSumField + 8;
    sum += inSum ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum;
}

std::size_t readOctal(std::string_view field) {
  std::size_t value = 0;
  std::size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) throw BadBundle("a number field is empty");
  for (; i < field.size() && field[i] != '\0' && field[i] != ' '; ++i) {
    if (field[i] < '0' || field[i] > '7') throw BadBundle("a number field is not octal");
    // Tested before multiplying: a value that passes has at most ten octal digits, so one more
    // digit cannot exceed kLargestPage.
    if (value > (kLargestPage >> 3)) throw BadBundle("a number field is too large");
    value = value * 8 + static_cast<std::size_t>(field[i] - '0');
  }
  return value;
}

bool allZero(std::string_view block) {
  return block.find_first_not_of('\0') == std::string_view::npos;
}

}  // namespace

std::string bundledPageName(std::size_t number, bool fine) {
  char name[40];
  std::snprintf(name, sizeof name, "page%03zu-%s.g3", number, fine ? "fine" : "normal");
  return name;
}

std::string bundlePages(const std::vector<FaxPage>& pages) {
  std::string bundle;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const FaxPage& page = pages[i];
    if (page.bytes.size() > kLargestPage) throw BadBundle("a page is too large for the bundle");
    std::string header(kBlock, '\0');
    const std::string name = bundledPageName(i + 1, page.fine);
    header.replace(kNameField, name.size(), name);
    putOctal(header, kModeField, 8, 0644);
    putOctal(header, kUidField, 8, 0);
    putOctal(header, kGidField, 8, 0);
    putOctal(header, kSizeField, 12, page.bytes.size());
    putOctal(header, kTimeField, 12, 0);
    header[kTypeField] = '0';
    header.replace(kMagicField, kMagic.size(), kMagic);
    // Comes after the other fields because it covers them. Six digits, the NUL already there and a
    // blank make up the eight bytes.
    putOctal(header, kSumField, 7, checksum(header));
    header[kSumField + 7] = ' ';
    bundle += header;
    bundle += page.bytes;
    // The outer remainder keeps a full last block from gaining an empty one: 512 bytes get 0 of
    // padding, 513 get 511.
    bundle.append((kBlock - page.bytes.size() % kBlock) % kBlock, '\0');
  }
  bundle.append(2 * kBlock, '\0');
  return bundle;
}

std::vector<FaxPage> unbundlePages(std::string_view bytes) {
  std::vector<FaxPage> pages;
  std::size_t at = 0;
  for (;;) {
    // The subtraction cannot wrap, since the check at the end of each round keeps `at` within the
    // bundle.
    if (bytes.size() - at < kBlock) throw BadBundle("the bundle ends inside a header");
    const std::string_view header = bytes.substr(at, kBlock);
    if (allZero(header)) break;
    if (header.substr(kMagicField, 5) != "ustar") throw BadBundle("a header is not a tar header");
    if (readOctal(header.substr(kSumField, 8)) != checksum(header)) {
      throw BadBundle("a header's checksum is wrong");
    }
    // A name that fills its field has no NUL, so the search stops at 100 bytes.
    const std::string_view name = header.substr(kNameField, strnlen(header.data(), 100));
    const std::size_t number = pages.size() + 1;
    bool fine;
    // Trying both names for the expected number recovers the resolution and refuses gaps, repeats
    // and swapped pages.
    if (name == bundledPageName(number, true)) {
      fine = true;
    } else if (name == bundledPageName(number, false)) {
      fine = false;
    } else {
      throw BadBundle("member \"" + std::string(name) + "\" is not page " + std::to_string(number));
    }
    if (header[kTypeField] != '0' && header[kTypeField] != '\0') {
      throw BadBundle("member " + std::string(name) + " is not a file");
    }
    const std::size_t size = readOctal(header.substr(kSizeField, 12));
    at += kBlock;
    // substr would quietly return a shorter page, so the length is checked first.
    if (bytes.size() - at < size) throw BadBundle("the bundle ends inside " + std::string(name));
    pages.push_back({std::string(bytes.substr(at, size)), fine});
    at += size + (kBlock - size % kBlock) % kBlock;
    if (at > bytes.size()) throw BadBundle("the bundle ends inside " + std::string(name));
  }
  if (pages.empty()) throw BadBundle("the bundle holds no page");
  return pages;
}

}  // namespace meridox
