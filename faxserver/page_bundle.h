#pragma once

// One file that keeps the pages of a fax in order: a POSIX tar archive
// (ustar) whose members are the raw G3 pages as the server received them,
// named page001-fine.g3, page002-normal.g3 and so on. Any tar lists and
// unpacks it; the pages are never decoded, so nothing is lost.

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

/// The bundle of `pages`, in their order.
std::string bundlePages(const std::vector<FaxPage>& pages);

/// The pages of a bundle, in order; BadBundle when `bytes` is none, holds
/// a member that is not such a page, or no page at all.
std::vector<FaxPage> unbundlePages(std::string_view bytes);

}  // namespace meridox
