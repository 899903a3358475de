/*
 * Makes bundles in memory and by streaming, reads them back, and compares single tar fields at
 * their fixed offsets. Page sizes lie on and around the 512-byte block, where padding goes wrong
 * first. The refusal cases damage a good bundle, or offer something else, and expect BadBundle.
 */
#include "faxserver/page_bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace meridox {
namespace {

// Steps of 7 run through all 256 byte values before repeating, so a long page holds NULs and line
// ends too, and a shifted block shows.
std::string bytesOf(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

TEST(PageBundleTest, KeepsEveryPageWholeAndInOrder) {
  // An empty page has a header and no data block; 511, 512 and 513 bytes need 1, 0 and 511 bytes
  // of padding.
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
  // Two headers and two data blocks, then the two end blocks: 3072 bytes.
  EXPECT_EQ(bundle.size(), 4u * 512 + 2 * 512);
}

TEST(PageBundleTest, StreamsPagesInAndOutWithoutHoldingThem) {
  static constexpr std::uint64_t kPage = 10'000'000;
  static constexpr std::size_t kPiece = 65536;
  const std::vector<PageSource> pages = {
      {kPage, false,
       [](const BundleSink& sink) {
         const std::string piece(kPiece, 'p');
         // The size is no multiple of the piece: 152 full pieces are followed by one of 38528
         // bytes.
         for (std::uint64_t given = 0; given < kPage; given += kPiece) {
           sink(std::string_view(piece).substr(0, std::min<std::uint64_t>(kPiece, kPage - given)));
         }
       }},
      {3, true, [](const BundleSink& sink) { sink("abc"); }},
  };
  std::uint64_t size = 0;
  std::size_t largest = 0;
  std::string head;
  std::string tail;
  streamBundle(pages, [&](std::string_view bytes) {
    size += bytes.size();
    largest = std::max(largest, bytes.size());
    // Collects only the first block, so the test does not hold the bundle either.
    if (head.size() < 512) head += bytes.substr(0, 512 - head.size());
    tail = std::string(bytes);
  });
  // The large page is padded to 10000384 bytes; with two headers, one block for the small page and
  // the end blocks this makes 10002944.
  EXPECT_EQ(size, 512 + (kPage + 511) / 512 * 512 + 512 + 512 + 1024);
  EXPECT_LE(largest, kPiece) << "a page goes on as it comes";
  EXPECT_EQ(head.substr(0, 17), "page001-normal.g3");
  EXPECT_EQ(tail, std::string(1024, '\0'));
  // Read back header by header: no page is read.
  const std::string small = bundlePages({{"one", true}, {std::string(700, 'x'), false}});
  std::uint64_t read = 0;
  const std::vector<BundledPage> listed =
      listBundle(small.size(), [&](std::uint64_t offset, std::size_t count) {
        read += count;
        return small.substr(static_cast<std::size_t>(offset), count);
      });
  ASSERT_EQ(listed.size(), 2u);
  // Two headers and the zero block that ends the walk.
  EXPECT_EQ(read, 3u * 512);
  EXPECT_EQ(small.substr(listed[1].offset, listed[1].size), std::string(700, 'x'));
  EXPECT_FALSE(listed[1].fine);
}

TEST(PageBundleTest, APageThatGivesOtherThanItsSizeIsRefused) {
  // Of the 3 bytes promised, the short page is noticed only after its source returns, the long one
  // before its piece is passed on.
  for (const std::string& given : {std::string("ab"), std::string("abcd")}) {
    SCOPED_TRACE(given);
    const std::vector<PageSource> pages = {
        {3, true, [&given](const BundleSink& sink) { sink(given); }}};
    EXPECT_THROW(streamBundle(pages, [](std::string_view) {}), BadBundle);
  }
}

// Sums a changed header again, so that only the change itself is refused.
void resum(std::string& bundle, std::size_t at) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) {
    // Leaves out the checksum field as the writer does, counting it as eight spaces.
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
  // The cut at 520 keeps all 8 bytes of the first page but not its padding. The cut at 1024 falls
  // on a block boundary, where another header is due.
  std::vector<Case> cases = {
      {"empty", ""},
      {"no page", std::string(1024, '\0')},
      {"cut inside a page", good.substr(0, 520)},
      {"cut before its end blocks", good.substr(0, 1024)},
      {"a TIFF", "II*\0" + std::string(600, '\0')},
  };
  std::string badSum = good;
  // Not summed again on purpose: the checksum is compared before the name, and it is now off by
  // one.
  badSum[0] = 'q';
  cases.push_back({"a changed header", badSum});
  std::string otherName = good;
  otherName.replace(0, 15, "page009-fine.g3");
  resum(otherName, 0);
  cases.push_back({"pages out of order", otherName});
  std::string link = good;
  // Type 2 is a symbolic link in tar; name and checksum are still right, so only the type check
  // can refuse it.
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
