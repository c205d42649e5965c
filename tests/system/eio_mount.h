// eio_fs, the suite's own FUSE file system, mounted for the length of a test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/program_run.h"

namespace system_test {

// The file system mounted on `mount_point` for as long as the object lives, serving the files of
// `backing` with reads of `name` failing from `first` for `count` bytes, and, when
// `bytes_per_second` is not 0, served no faster than that.
class eio_mount {
 public:
  eio_mount(const std::filesystem::path& backing, const std::filesystem::path& mount_point,
            const std::string& name, long first, long count, long bytes_per_second = 0)
      : mount_point_(mount_point) {
    if (std::string(EIO_FS_PROGRAM).empty()) {
      why_not_ = "the suite was built without libfuse3 (pkg-config fuse3)";
      return;
    }
    // Only root unmounts by itself; any other user asks fusermount3, which refuses to unmount
    // anything when it cannot read /etc/mtab, as on a minimal install or in a container. A mount
    // made there would outlive the test, where only root can remove it, so none is made.
    if (geteuid() != 0 && access("/etc/mtab", R_OK) != 0) {
      why_not_ = "fusermount3 cannot unmount without /etc/mtab, which this system lacks: nothing is mounted";
      return;
    }
    std::filesystem::create_directories(mount_point);
    run_options options;
    std::vector<std::string> args = {backing.string(), mount_point.string(), name, std::to_string(first),
                                     std::to_string(count)};
    if (bytes_per_second != 0) args.push_back(std::to_string(bytes_per_second));
    pid_ = start(EIO_FS_PROGRAM, args, options, -1, -1);
    struct stat parent {};
    stat(mount_point.parent_path().c_str(), &parent);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      struct stat mounted {};
      if (stat(mount_point.c_str(), &mounted) == 0 && mounted.st_dev != parent.st_dev) {
        mounted_ = true;
        return;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_not_ = "eio_fs ended without mounting (no /dev/fuse, or no right to mount?)";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why_not_ = "eio_fs did not mount within 10 seconds";
  }

  // Unmounts before anything else is removed, also when the test failed.
  ~eio_mount() {
    if (mounted_ && umount2(mount_point_.c_str(), MNT_DETACH) != 0) {
      const std::string unmount = "fusermount3 -u -z '" + mount_point_.string() + "' 2>/dev/null";
      if (std::system(unmount.c_str()) != 0) ADD_FAILURE() << "cannot unmount " << mount_point_;
    }
    if (pid_ < 0) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  eio_mount(const eio_mount&) = delete;
  eio_mount& operator=(const eio_mount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path mount_point_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace system_test
