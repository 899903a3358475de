#pragma once

// One file that keeps the pages of a fax in order: a POSIX tar archive
// (ustar) whose members are the raw G3 pages as the server received them,
// named page001-fine.g3, page002-normal.g3 and so on. Any tar lists and
// unpacks it; the pages are never decoded, so nothing is lost.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace meridox {

/// One raw G3 page.
struct FaxPage {
  std::string bytes;
  bool fine = true;  ///< 196 lines per inch; false: normal, 98

  bool operator==(const FaxPage&) const = default;
};

/// A bundle that cannot be read back.
class BadBundle : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The name page `number` (from 1) of resolution `fine` has in a bundle.
std::string bundledPageName(std::size_t number, bool fine);

/// Takes bytes in their order.
using BundleSink = std::function<void(std::string_view)>;

/// A page as a bundle is made of it, without holding it: its size, its
/// resolution, and `bytes`, which hands exactly `size` of its bytes to the
/// sink it is given, piece by piece.
struct PageSource {
  std::uint64_t size = 0;
  bool fine = true;
  std::function<void(const BundleSink&)> bytes;
};

/// The bundle of `pages`, in their order, handed to `out` piece by piece:
/// nothing of it is held but a header. BadBundle when a page is too large
/// for the bundle or gives other than its size.
void streamBundle(const std::vector<PageSource>& pages, const BundleSink& out);

/// The bundle of `pages`, in their order.
std::string bundlePages(const std::vector<FaxPage>& pages);

/// Where a page stands in a bundle.
struct BundledPage {
  std::uint64_t offset = 0;  ///< of its first byte
  std::uint64_t size = 0;
  bool fine = true;
};

/// Reads at most `count` bytes from `offset` (fewer only at the end).
using BundleReader = std::function<std::string(std::uint64_t offset, std::size_t count)>;

/// The pages of a bundle of `size` bytes, in order, read header by header
/// through `readAt`: no page is read. BadBundle as unbundlePages.
std::vector<BundledPage> listBundle(std::uint64_t size, const BundleReader& readAt);

/// The pages of a bundle, in order; BadBundle when `bytes` is none, holds
/// a member that is not such a page, or no page at all.
std::vector<FaxPage> unbundlePages(std::string_view bytes);

}  // namespace meridox
