/*
 * Checks that bundles read back unchanged, that their bytes follow the tar layout, and that
 * damaged or foreign input raises BadBundle. The refusal cases start from one good bundle and
 * change one thing each, with resum repairing the checksum where a later check is meant to object.
 */
#include "faxserver/page_bundle.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace meridox {
namespace {

// A step of 7 runs through all 256 byte values before repeating, so the longer pages contain NULs
// and high bytes.
std::string bytesOf(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

TEST(PageBundleTest, KeepsEveryPageWholeAndInOrder) {
  // The sizes sit around the block boundary: 511, 512 and 513 bytes, besides an empty page and one
  // of many blocks.
  const std::vector<std::vector<FaxPage>> cases = {
      {{bytesOf(1, 'a'), true}},
      {{bytesOf(512, 'b'), false}, {bytesOf(513, 'c'), true}},
      {{"", true}, {bytesOf(70000, '\0'), false}, {bytesOf(511, 'x'), true}},
  };
  for (const std::vector<FaxPage>& pages : cases) {
    const std::string bundle = bundlePages(pages);
    EXPECT_EQ(bundle.size() % 512, 0u);
    EXPECT_EQ(unbundlePages(bundle), pages);
  }
}

TEST(PageBundleTest, IsAPlainTarArchive) {
  const std::string bundle = bundlePages({{"G3", true}, {"G3G3", false}});
  EXPECT_EQ(bundle.substr(0, 15), "page001-fine.g3");
  EXPECT_EQ(bundle.substr(257, 8), std::string("ustar\0"
                                               "00",
                                               8));
  EXPECT_EQ(bundle.substr(124, 12), std::string("00000000002\0", 12));
  EXPECT_EQ(bundle.substr(512, 2), "G3");
  EXPECT_EQ(bundle.substr(1024, 17), "page002-normal.g3");
  // Each page takes a header block and one padded block, and two zero blocks close the bundle.
  EXPECT_EQ(bundle.size(), 4u * 512 + 2 * 512);
}

// Sums a changed header again, so that only the change itself is refused.
void resum(std::string& bundle, std::size_t at) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) {
    sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(bundle[at + i]);
  }
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  bundle.replace(at + 148, 6, digits, 6);
}

TEST(PageBundleTest, RefusesWhatItDidNotWrite) {
  const std::string good = bundlePages({{"page one", true}, {"page two", true}});
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The cut at 520 keeps the header and the eight bytes of "page one" but not their padding; the
  // cut at 1024 ends where the next header is due.
  std::vector<Case> cases = {
      {"empty", ""},
      {"no page", std::string(1024, '\0')},
      {"cut inside a page", good.substr(0, 520)},
      {"cut before its end blocks", good.substr(0, 1024)},
      {"a TIFF", "II*\0" + std::string(600, '\0')},
  };
  std::string badSum = good;
  // Left without resum, so the checksum is what refuses it.
  badSum[0] = 'q';
  cases.push_back({"a changed header", badSum});
  std::string otherName = good;
  otherName.replace(0, 15, "page009-fine.g3");
  resum(otherName, 0);
  cases.push_back({"pages out of order", otherName});
  std::string link = good;
  link[156] = '2';
  resum(link, 0);
  cases.push_back({"a link member", link});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(unbundlePages(c.bytes), BadBundle);
  }
}

}  // namespace
}  // namespace meridox
