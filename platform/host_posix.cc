#include "platform/host_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that equals `name` without regard to case, first in byte order.
std::optional<std::string> find_entry(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (equal_ignoring_case(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  closedir(dir);
  return best;
}

class posix_file : public host_file {
 public:
  explicit posix_file(int fd) : fd_(fd) {}
  ~posix_file() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::int64_t read(void* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, count);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  std::int64_t write(const void* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t put = ::write(fd_, buffer, count);
      if (put >= 0 || errno != EINTR) return put;
    }
  }

  bool seek(std::int64_t offset, seek_from origin) override {
    return ::lseek(fd_, static_cast<off_t>(offset), origin == seek_from::start ? SEEK_SET : SEEK_CUR) >= 0;
  }

  bool at_end() override {
    struct stat info;
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0 || fstat(fd_, &info) != 0) return true;
    return position == info.st_size;
  }

  bool close() override {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string resolve_path(const std::string& dos_path) {
  std::string resolved;
  std::size_t at = 0;
  if (!dos_path.empty() && is_separator(dos_path[0])) {
    resolved = "/";
    while (at < dos_path.size() && is_separator(dos_path[at])) ++at;
  }
  bool matching = true;  // once a component matches nothing, nothing below it can exist
  while (at < dos_path.size()) {
    std::size_t end = at;
    while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
    std::string component = dos_path.substr(at, end - at);
    const std::string directory = resolved;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    if (matching && component != "." && component != ".." && !exists(resolved + component)) {
      if (auto entry = find_entry(directory, component)) {
        component = *entry;
      } else {
        matching = false;
      }
    }
    resolved += component;
    at = end;
    if (at < dos_path.size()) {
      resolved += '/';
      while (at < dos_path.size() && is_separator(dos_path[at])) ++at;
    }
  }
  return resolved;
}

std::unique_ptr<host_file> posix_host::open(const std::string& path, open_mode mode) {
  // A plain open shares the file with other programs, as deny-none asks; no lock is taken.
  const int flags = (mode == open_mode::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  const int fd = ::open(resolve_path(path).c_str(), flags);
  if (fd < 0) {
    last_error_ = errno;
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    last_error_ = EISDIR;
    return nullptr;
  }
  return std::make_unique<posix_file>(fd);
}

std::vector<std::string> posix_host::find_files(const std::string& prefix, const std::string& extension) {
  std::size_t split = prefix.size();
  while (split > 0 && !is_separator(prefix[split - 1])) --split;
  const std::string name_start = prefix.substr(split);
  std::string directory = split == 0 ? std::string(".") : resolve_path(prefix.substr(0, split));
  if (directory.empty()) directory = ".";

  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < name_start.size() || !equal_ignoring_case(name.substr(0, name_start.size()), name_start)) {
      continue;
    }
    const std::string rest = name.substr(name_start.size());
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string::npos || !equal_ignoring_case(rest.substr(dot + 1), extension)) continue;
    struct stat info;  // stat follows symbolic links
    const std::string full = directory + (directory.back() == '/' ? "" : "/") + name;
    if (stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(rest);
  }
  closedir(dir);
  return names;
}

std::optional<std::string> posix_host::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void posix_host::vprint(const char* format, std::va_list args) { std::vfprintf(stdout, format, args); }

void posix_host::print_error(const std::string& prefix) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", prefix.c_str(), std::strerror(last_error_));
}

std::unique_ptr<host> make_system_host() { return std::make_unique<posix_host>(); }

}  // namespace platform
