#pragma once

// A test binary that links counting_new.cc replaces the global allocation
// functions with ones that count the bytes handed out, so that a test can
// measure what a piece of work holds at its peak.

#include <cstddef>

namespace meridox::test {

/// Bytes that operator new has handed out and not yet taken back.
std::size_t liveBytes();
/// Starts the peak afresh from what is live now.
void resetPeak();
/// The most bytes live at once since the last resetPeak.
std::size_t peakBytes();

}  // namespace meridox::test
