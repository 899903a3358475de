#include "platform/host_files.h"
#include "platform/win32_files.h"

namespace meridox {

std::unique_ptr<FileSystem> makeHostFileSystem() { return win32::makeFileSystem(); }

}  // namespace meridox
