#pragma once

// The sizes that the run takes from its host, for MS-DOS: the heap, the
// stack and the data share one segment of 64 KiB, and all three files read
// are open at once.

#include <cstddef>

namespace meridox::host_sizes {

/// The most one read of a file asks for; each file open for reading holds a
/// buffer of this size. DOS reads a 512-byte sector at a time.
inline constexpr std::size_t kReadBuffer = 2048;

}  // namespace meridox::host_sizes
