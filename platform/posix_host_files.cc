/*
 * Gives the portable code its file layer: here the POSIX one.
 */
#include "platform/host_files.h"
#include "platform/posix_files.h"

namespace meridox {

std::unique_ptr<FileSystem> makeHostFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace meridox
