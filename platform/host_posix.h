// The host on POSIX systems: plain file descriptors, a case-insensitive path lookup and the C
// library's buffered standard output.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host.h"

namespace platform {

class posix_host : public host {
 public:
  opened open(const std::string& path, open_mode mode) override;
  std::unique_ptr<host_directory> open_directory(const std::string& path) override;
  std::optional<std::string> environment(const std::string& name) override;
  void vprint(const char* format, std::va_list args) override;
  bool output_failed() override;
  bool finish_output() override;
  failure output_failure() override;
  void print_error(const std::string& prefix, const failure& why) override;
  void print_warning(const std::string& line) override;
  unsigned usable_processors() override;
  bool error_is_terminal() override;
  std::int64_t monotonic_milliseconds() override;
  void show_status(const std::string& line) override;
  void clear_status() override;
  void sleep_milliseconds(int milliseconds) override;

 private:
  int output_error_ = 0;  // errno of the first failed write to standard output
};

// Turns a DOS-style path into one this file system can open: `\` and `/` both separate, and a
// component that does not exist as written is matched against the entries of its directory
// without regard to ASCII letter case; when several match, the first in byte order is taken.
// Components that match nothing are kept as written. Nothing when a directory could not be read
// for such a match; errno then holds the reason.
std::optional<std::string> resolve_path(const std::string& dos_path);

// The processors that the processor-time quotas of this process's cgroups allow, rounded up, the
// fewest of its group and of every group above it: cgroup v2's cpu.max, cgroup v1's cpu
// controller. 0 when no quota applies. The files are read under `root` ("" for the system's own:
// /proc/self/cgroup and the hierarchies under /sys/fs/cgroup).
unsigned cgroup_quota_processors(const std::string& root);

}  // namespace platform
