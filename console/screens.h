#pragma once

#include "ground/console.h"

namespace meridox {

/// Foreground colours of the 16-colour text palette that the program uses.
namespace colour {
inline constexpr int kMagenta = 5;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;
}  // namespace colour

/// The roads' announcements.
inline constexpr char kNoMatchText[] = "NO MATCH DETECTED";
inline constexpr char kMatchText[] = "MATCH DETECTED";

/// The title banner, the maker line and the blank lines that end both roads.
void showClosingScreen(Console& console);
/// The forward road's announcement, shown before the fax is handed over.
void showNoMatch(Console& console);
/// The hold road's announcement, shown before its pause.
void showMatch(Console& console);
/// The exit line for `status` (2 or 3), then the colour left in force.
void showExitLine(Console& console, int status);

}  // namespace meridox
