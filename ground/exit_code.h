#pragma once

namespace meridox {

/// The process exit statuses.
namespace exit_code {
inline constexpr int kBreak = 0;
inline constexpr int kFailed = 1;
inline constexpr int kHeld = 2;
inline constexpr int kForwarded = 3;
inline constexpr int kFatal = 255;
}  // namespace exit_code

}  // namespace meridox
