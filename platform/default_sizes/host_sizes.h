#pragma once

// The sizes that the run takes from its host, for Linux and Windows.

#include <cstddef>

namespace meridox::host_sizes {

/// The most one read of a file asks for; each file open for reading holds a
/// buffer of this size, allocated once: a small file touches only the pages
/// its one read fills, and a long one costs each open file this much, no more.
inline constexpr std::size_t kReadBuffer = 1 << 14;

}  // namespace meridox::host_sizes
