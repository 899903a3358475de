#pragma once

#include <memory>

#include "platform/platform.h"

namespace meridox {

/// The host's file system on its own, for a tool that reads files without
/// the screen and keyboard that hostPlatform() takes over.
std::unique_ptr<FileSystem> makeHostFileSystem();

}  // namespace meridox
