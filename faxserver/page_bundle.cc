/*
 * Writes and reads a tar archive in blocks of 512 bytes. Writing sends out a header, the page's
 * bytes and zeros up to the next block for each page, then two zero blocks. Reading walks from
 * header to header, using each size to find the next, and accepts only the names the writer would
 * give at that position. The in-memory functions are thin wrappers over the streaming writer and
 * the header walk, so both ways share one set of checks.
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
// The length is given because the text holds a NUL, at which a plain literal would end. The
// literal is split so that the zeros after it are not read as part of the octal escape.
constexpr std::string_view kMagic{
    "ustar\0"
    "00",
    8};
// This is 8589934591, one byte less than 8 GiB.
constexpr std::size_t kLargestPage = 077777777777;  // what 11 octal digits hold

// Writes width - 1 digits with leading zeros and leaves the field's last byte as it was, a NUL in
// a fresh header. A size of 2 in a field of 12 gives 00000000002 and the NUL. The value must fit,
// or its low digits are lost.
void putOctal(std::string& header, std::size_t at, std::size_t width, std::size_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%0*zo", static_cast<int>(width - 1), value);
  header.replace(at, width - 1, digits, width - 1);
}

// The checksum field counts as eight spaces whatever it holds, so the sum is the same before and
// after it is stored. Bytes are added as unsigned, or those above 127 would lower it.
unsigned checksum(std::string_view header) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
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
    // Checked before the multiplication: a value that passes gives at most kLargestPage with its
    // next digit, so the result cannot overflow.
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
  // Three digits are a minimum, not a limit: page 1000 becomes page1000.
  std::snprintf(name, sizeof name, "page%03zu-%s.g3", number, fine ? "fine" : "normal");
  return name;
}

namespace {

std::string pageHeader(std::size_t number, const PageSource& page) {
  if (page.size > kLargestPage) throw BadBundle("a page is too large for the bundle");
  std::string header(kBlock, '\0');
  const std::string name = bundledPageName(number, page.fine);
  header.replace(kNameField, name.size(), name);
  putOctal(header, kModeField, 8, 0644);
  putOctal(header, kUidField, 8, 0);
  putOctal(header, kGidField, 8, 0);
  putOctal(header, kSizeField, 12, static_cast<std::size_t>(page.size));
  // Owner and time are zero, so the same pages give the same bundle byte for byte.
  putOctal(header, kTimeField, 12, 0);
  header[kTypeField] = '0';
  header.replace(kMagicField, kMagic.size(), kMagic);
  // Must come after all other fields are set, since it sums them. Six digits are enough: 512 bytes
  // of 255 make 130560, octal 377000. A NUL and a space follow them.
  putOctal(header, kSumField, 7, checksum(header));
  header[kSumField + 7] = ' ';
  return header;
}

}  // namespace

void streamBundle(const std::vector<PageSource>& pages, const BundleSink& out) {
  static const std::string kZeros(2 * kBlock, '\0');
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageSource& page = pages[i];
    out(pageHeader(i + 1, page));
    std::uint64_t given = 0;
    page.bytes([&](std::string_view bytes) {
      given += bytes.size();
      // Past its size it would overwrite the next header.
      if (given > page.size) throw BadBundle("page " + std::to_string(i + 1) + " grew");
      out(bytes);
    });
    // The header with the promised size has already gone out, so after this exception the receiver
    // holds a partial bundle.
    if (given != page.size) throw BadBundle("page " + std::to_string(i + 1) + " shrank");
    // A page of 513 bytes gets 511 zeros. The outer remainder turns 512 into 0 for a page that
    // already fills its last block.
    out(std::string_view(kZeros).substr(0, (kBlock - page.size % kBlock) % kBlock));
  }
  out(kZeros);
}

std::string bundlePages(const std::vector<FaxPage>& pages) {
  std::vector<PageSource> sources;
  for (const FaxPage& page : pages) {
    sources.push_back(
        {page.bytes.size(), page.fine, [&page](const BundleSink& sink) { sink(page.bytes); }});
  }
  std::string bundle;
  streamBundle(sources, [&](std::string_view bytes) { bundle += bytes; });
  return bundle;
}

std::vector<BundledPage> listBundle(std::uint64_t size, const BundleReader& readAt) {
  std::vector<BundledPage> pages;
  std::uint64_t at = 0;
  for (;;) {
    // The position never passes the size, so this unsigned subtraction cannot wrap; the checks
    // below keep it so.
    if (size - at < kBlock) throw BadBundle("the bundle ends inside a header");
    const std::string header = readAt(at, kBlock);
    if (header.size() != kBlock) throw BadBundle("the bundle ends inside a header");
    if (allZero(header)) break;
    if (header.substr(kMagicField, 5) != "ustar") throw BadBundle("a header is not a tar header");
    if (readOctal(std::string_view(header).substr(kSumField, 8)) != checksum(header)) {
      throw BadBundle("a header's checksum is wrong");
    }
    // A name of the full 100 bytes has no NUL after it, hence the bound.
    const std::string name = header.substr(kNameField, strnlen(header.data(), 100));
    const std::size_t number = pages.size() + 1;
    bool fine;
    // Comparing with the name due at this position catches a gap, a repeat or a swap, and also
    // yields the resolution.
    if (name == bundledPageName(number, true)) {
      fine = true;
    } else if (name == bundledPageName(number, false)) {
      fine = false;
    } else {
      throw BadBundle("member \"" + name + "\" is not page " + std::to_string(number));
    }
    // Older tar programs mark a plain file with a NUL instead of a zero digit.
    if (header[kTypeField] != '0' && header[kTypeField] != '\0') {
      throw BadBundle("member " + name + " is not a file");
    }
    const std::uint64_t pageSize = readOctal(std::string_view(header).substr(kSizeField, 12));
    at += kBlock;
    if (size - at < pageSize) throw BadBundle("the bundle ends inside " + name);
    pages.push_back({at, pageSize, fine});
    // For a first page of 2 bytes the offset is 512 and the next header stands at 1024.
    const std::uint64_t padded = pageSize + (kBlock - pageSize % kBlock) % kBlock;
    if (size - at < padded) throw BadBundle("the bundle ends inside " + name);
    at += padded;
  }
  if (pages.empty()) throw BadBundle("the bundle holds no page");
  return pages;
}

std::vector<FaxPage> unbundlePages(std::string_view bytes) {
  std::vector<FaxPage> pages;
  const auto readAt = [&](std::uint64_t offset, std::size_t count) {
    return std::string(bytes.substr(static_cast<std::size_t>(offset), count));
  };
  for (const BundledPage& page : listBundle(bytes.size(), readAt)) {
    pages.push_back({std::string(bytes.substr(static_cast<std::size_t>(page.offset),
                                              static_cast<std::size_t>(page.size))),
                     page.fine});
  }
  return pages;
}

}  // namespace meridox
