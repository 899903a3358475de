// The fax host where the kernel or the file system lacks what it would use
// first (NFS spools: no rename that refuses to replace, no files without a
// name): a seccomp filter in a child process makes the kernel answer so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "platform/fax_host.h"
#include "testing/test_support.h"

namespace meridox {
namespace {

namespace fs = std::filesystem;

// From now on, this process's call `number` fails with `error` whenever its
// argument `arg` has a bit of `flags`.
bool refuse(unsigned number, unsigned arg, unsigned flags, int error) {
  const unsigned low =
      offsetof(seccomp_data, args) + 8 * arg + (std::endian::native == std::endian::big ? 4 : 0);
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t entries(const std::string& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(LinuxFaxHostTest, WithoutARenameThatRefusesToReplaceAFaxStillMovesWhole) {
  test::TempDir dir;
  FaxHost& host = hostFaxHost();
  test::writeFile(dir / "0SPQ3ZK.TIF", "II* the fax");
  test::writeFile(dir / "other.tif", "II* another");
  EXPECT_EQ(
      test::runInChild([&] {
        if (!refuse(SYS_renameat2, 4, RENAME_NOREPLACE, EINVAL)) return 90;
        if (::renameat2(AT_FDCWD, (dir / "x").c_str(), AT_FDCWD, (dir / "y").c_str(),
                        RENAME_NOREPLACE) == 0 ||
            errno != EINVAL) {
          return 91;
        }
        host.makeDirectory(dir / "FAILED");
        if (!host.moveNew(dir / "0SPQ3ZK.TIF", dir / "FAILED/0SPQ3ZK.TIF",
                          FaxHost::Place::kOwnFolder))
          return 1;
        if (fs::exists(dir / "0SPQ3ZK.TIF")) return 2;
        if (read(dir / "FAILED/0SPQ3ZK.TIF") != "II* the fax") return 3;
        if (host.moveNew(dir / "other.tif", dir / "FAILED/0SPQ3ZK.TIF", FaxHost::Place::kOwnFolder))
          return 4;
        if (read(dir / "FAILED/0SPQ3ZK.TIF") != "II* the fax") return 5;
        return read(dir / "other.tif") == "II* another" ? 0 : 6;
      }),
      0);
}

TEST(LinuxFaxHostTest, WithoutFilesWithoutANameOneIsMadeInAPrivateDirectoryFirst) {
  test::TempDir dir;
  FaxHost& host = hostFaxHost();
  EXPECT_EQ(
      test::runInChild([&] {
        if (!refuse(SYS_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP)) return 90;
        if (::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600) >= 0 || errno != EOPNOTSUPP) {
          return 91;
        }
        if (!host.publishNew(dir / "STATUS.RCV", "the status")) return 1;
        if (read(dir / "STATUS.RCV") != "the status") return 2;
        if (host.publishNew(dir / "STATUS.RCV", "another")) return 3;
        if (read(dir / "STATUS.RCV") != "the status") return 4;
        // No private directory stays behind.
        return entries(dir.path()) == 1 ? 0 : 5;
      }),
      0);
}

}  // namespace
}  // namespace meridox
