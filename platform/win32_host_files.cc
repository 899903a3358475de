/*
 * Gives the caller a new Win32FileSystem to own as its FileSystem.
 */
#include "platform/host_files.h"
#include "platform/win32_files.h"

namespace meridox {

std::unique_ptr<FileSystem> makeHostFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace meridox
