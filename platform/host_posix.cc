#include "platform/host_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// The reason print_error() gives for a file that is neither a regular file nor a directory; no
// errno of the system means that.
constexpr int not_a_regular_file = -1;

// The mapped window of the current view, if any (one at a time in a process), and where a guarded
// read of it goes on when one of its bytes cannot be had. Touching a mapped page raises SIGBUS
// both when the page cannot be read (an I/O error) and when it lies past the end of a file that
// another program has shortened; the signal cannot tell the two apart. So the handler never
// makes up bytes for the page: it leaves the guarded work at once, and the caller reads the rest
// with plain reads, which tell an error from the end of the file.
std::atomic<std::uint8_t*> window_start{nullptr};
std::atomic<std::size_t> window_size{0};
volatile sig_atomic_t guarding = 0;
sigjmp_buf guard_return;
struct sigaction previous_bus_action;

void on_bus_error(int signal, siginfo_t* info, void* context) {
  auto* address = static_cast<std::uint8_t*>(info->si_addr);
  std::uint8_t* start = window_start.load();
  if (guarding != 0 && start != nullptr && address >= start && address < start + window_size.load()) {
    guarding = 0;
    siglongjmp(guard_return, 1);
  }
  // Not a fault of ours: the action that was there before, or the default one.
  if (previous_bus_action.sa_flags & SA_SIGINFO) {
    previous_bus_action.sa_sigaction(signal, info, context);
    return;
  }
  sigaction(SIGBUS, &previous_bus_action, nullptr);
}

void install_bus_handler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previous_bus_action) == 0;
  }();
  (void)installed;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class posix_file : public host_file {
 public:
  posix_file(int fd, int& last_error) : fd_(fd), last_error_(last_error) {}
  ~posix_file() override {
    unmap();
    if (fd_ >= 0) ::close(fd_);
  }

  file_view view(std::int64_t offset, std::size_t count) override {
    unmap();
    struct stat info;
    if (unmappable_ || count == 0 || offset < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      return host_file::view(offset, count);
    }
    if (offset >= info.st_size) return {};
    const std::size_t available = static_cast<std::size_t>(std::min<std::int64_t>(count, info.st_size - offset));
    const auto page_size = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
    const std::int64_t map_offset = offset - offset % page_size;
    const std::size_t map_size = static_cast<std::size_t>(offset - map_offset) + available;
    void* mapped = mmap(nullptr, map_size, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(map_offset));
    if (mapped == MAP_FAILED) return host_file::view(offset, count);
    madvise(mapped, map_size, MADV_SEQUENTIAL);
    install_bus_handler();
    mapped_ = static_cast<std::uint8_t*>(mapped);
    mapped_size_ = map_size;
    window_size.store(map_size);
    window_start.store(mapped_);
    return {{mapped_ + (offset - map_offset), available}, false, true};
  }

  bool guarded(void (*work)(void* context), void* context) override {
    if (mapped_ == nullptr) {
      work(context);
      return true;
    }
    // Saving the signal mask would cost a system call on every guarded run; the handler's
    // return here leaves SIGBUS blocked instead, so it is unblocked on that rare path alone.
    if (sigsetjmp(guard_return, 0) != 0) {
      sigset_t bus;
      sigemptyset(&bus);
      sigaddset(&bus, SIGBUS);
      pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
      unmap();
      unmappable_ = true;
      return false;
    }
    guarding = 1;
    work(context);
    guarding = 0;
    return true;
  }

  std::int64_t read(void* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, count);
      if (got >= 0) return got;
      if (errno != EINTR) return failed();
    }
  }

  std::int64_t write(const void* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t put = ::write(fd_, buffer, count);
      if (put >= 0) return put;
      if (errno != EINTR) return failed();
    }
  }

  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
      if (got >= 0) return got;
      if (errno != EINTR) return failed();
    }
  }

  std::size_t write_at(const void* buffer, std::size_t count, std::int64_t offset) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t written = 0;
    while (written < count) {
      const ssize_t put = ::pwrite(fd_, bytes + written, count - written,
                                   static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
      if (put > 0) {
        written += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        // A write that moves nothing would be tried again for ever; it means the disk is full.
        last_error_ = put == 0 ? ENOSPC : errno;
        break;
      }
    }
    return written;
  }

  std::int64_t size() override {
    struct stat info;
    if (fstat(fd_, &info) != 0) return failed();
    return static_cast<std::int64_t>(info.st_size);
  }

  bool flush_to_disk() override {
    for (;;) {
      if (::fdatasync(fd_) == 0) return true;
      if (errno != EINTR) break;
    }
    failed();
    return false;
  }

  standard_streams streams_into_this() override {
    struct stat table;
    struct stat stream;
    standard_streams found;
    if (fstat(fd_, &table) != 0) return found;
    found.output = fstat(STDOUT_FILENO, &stream) == 0 && same_file(table, stream);
    found.error = fstat(STDERR_FILENO, &stream) == 0 && same_file(table, stream);
    return found;
  }

  bool seek(std::int64_t offset, seek_from origin) override {
    if (::lseek(fd_, static_cast<off_t>(offset), origin == seek_from::start ? SEEK_SET : SEEK_CUR) >= 0) {
      return true;
    }
    failed();
    return false;
  }

  bool at_end() override {
    struct stat info;
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0 || fstat(fd_, &info) != 0) return true;
    return position == info.st_size;
  }

  bool close() override {
    unmap();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0) return true;
    failed();
    return false;
  }

 private:
  // Keeps the reason of a failed call for the host's print_error(); returns -1.
  int failed() {
    last_error_ = errno;
    return -1;
  }

  void unmap() {
    if (mapped_ == nullptr) return;
    window_start.store(nullptr);
    window_size.store(0);
    munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
  }

  int fd_;
  int& last_error_;
  std::uint8_t* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  bool unmappable_ = false;  // a mapped byte could not be had: the rest is read, never mapped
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
  // Only a regular file is a table: the open of a FIFO would wait for a writer, and a device
  // may never end. A directory keeps the system's own reason. The path is looked at before the
  // open, and the open file once more, in case the name was changed over in between.
  const std::string resolved = resolve_path(path);
  struct stat info;
  if (stat(resolved.c_str(), &info) != 0) {
    last_error_ = errno;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    last_error_ = S_ISDIR(info.st_mode) ? EISDIR : not_a_regular_file;
    return nullptr;
  }
  // A plain open shares the file with other programs, as deny-none asks; no lock is taken. It
  // waits for nothing (no O_NONBLOCK, under which a file leased by a file server fails at once),
  // and a terminal never becomes the program's own.
  const int flags = (mode == open_mode::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  const int fd = ::open(resolved.c_str(), flags);
  if (fd < 0) {
    last_error_ = errno;
    return nullptr;
  }
  const bool examined = fstat(fd, &info) == 0;
  if (!examined || !S_ISREG(info.st_mode)) {
    last_error_ = !examined ? errno : S_ISDIR(info.st_mode) ? EISDIR : not_a_regular_file;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<posix_file>(fd, last_error_);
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

void posix_host::vprint(const char* format, std::va_list args) {
  if (std::vfprintf(stdout, format, args) < 0 && output_error_ == 0) output_error_ = errno;
}

bool posix_host::output_failed() { return std::ferror(stdout) != 0; }

bool posix_host::finish_output() {
  if (std::fflush(stdout) != 0 && output_error_ == 0) output_error_ = errno;
  if (std::ferror(stdout) == 0) return true;
  last_error_ = output_error_ != 0 ? output_error_ : EIO;
  return false;
}

void posix_host::print_error(const std::string& prefix) {
  const int reason = last_error_;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", prefix.c_str(),
               reason == not_a_regular_file ? "Not a regular file" : std::strerror(reason));
}

void posix_host::print_warning(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::unique_ptr<host> make_system_host() { return std::make_unique<posix_host>(); }

}  // namespace platform
