#pragma once

#include "platform/platform.h"

namespace meridox {

/// Handles the one fax just received, from start to exit status; never returns.
[[noreturn]] void runOnce(Platform& platform);

}  // namespace meridox
