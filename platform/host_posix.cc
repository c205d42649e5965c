#include "platform/host_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/status_line.h"

namespace platform {
namespace {

// Everything the program writes to standard output and standard error passes through this one
// status line, so that it is erased before anything else reaches the terminal.
status_line& console() {
  static status_line line(stdout, stderr);
  return line;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// True when lstat finds `path`; errno tells why not.
bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Looks in `directory` for the entry that equals `name` without regard to case, the first in byte
// order when several do, and leaves it in `match` (empty when none does). False when the
// directory could not be read to its end; errno tells why.
bool find_entry(const std::string& directory, const std::string& name, std::optional<std::string>& match) {
  match.reset();
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view candidate = entry->d_name;
    if (equal_ignoring_case(candidate, name) && (!match || candidate < *match))
      match = std::string(candidate);
  }
  closedir(dir);
  errno = error;
  return error == 0;
}

// The path with each run of separators turned into one `/`.
std::string as_written(const std::string& dos_path) {
  std::string path;
  for (std::size_t at = 0; at < dos_path.size(); ++at) {
    if (!is_separator(dos_path[at])) {
      path += dos_path[at];
    } else if (path.empty() || path.back() != '/') {
      path += '/';
    }
  }
  return path;
}

// The reason given for a file that is neither a regular file nor a directory; no
// errno of the system means that.
constexpr int not_a_regular_file = -1;

// A guarded run of work over the mapped view of one file, and where that run goes on when a byte
// of the mapping cannot be had. Touching a mapped page raises SIGBUS both when the page cannot be
// read (an I/O error) and when it lies past the end of a file that another program has shortened;
// the signal cannot tell the two apart. So the handler never makes up bytes for the page: it
// leaves the guarded work at once, and the caller reads the rest with plain reads, which tell an
// error from the end of the file.
//
// Each run covers only the mapping of its own file, so any number of files may be mapped at once
// and each is guarded on its own; the runs of a thread form a chain from the innermost out, in
// case a run is made inside another. The chain is kept per thread, since the signal comes to the
// thread that touched the page, and in the initial-exec model, so that the handler reaches it
// without the C library having to allocate anything.
struct guard {
  std::uintptr_t start;
  std::uintptr_t end;
  sigjmp_buf resume;
  guard* outer;
};
__attribute__((tls_model("initial-exec"))) thread_local guard* volatile innermost_guard = nullptr;
struct sigaction previous_bus_action;

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (guard* run = innermost_guard; run != nullptr; run = run->outer) {
    if (address >= run->start && address < run->end) {
      innermost_guard = run->outer;
      siglongjmp(run->resume, 1);
    }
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

// The failure of a call that failed with the errno `error`.
failure failure_of(int error) {
  return {error == not_a_regular_file ? "Not a regular file" : std::strerror(error),
          error == ENOENT || error == ENOTDIR};
}

class posix_file : public host_file {
 public:
  explicit posix_file(int fd) : fd_(fd) {}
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
    const std::size_t available =
        static_cast<std::size_t>(std::min<std::int64_t>(count, info.st_size - offset));
    const auto page_size = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
    const std::int64_t map_offset = offset - offset % page_size;
    const std::size_t map_size = static_cast<std::size_t>(offset - map_offset) + available;
    void* mapped = mmap(nullptr, map_size, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(map_offset));
    if (mapped == MAP_FAILED) return host_file::view(offset, count);
    madvise(mapped, map_size, MADV_SEQUENTIAL);
    install_bus_handler();
    mapped_ = static_cast<std::uint8_t*>(mapped);
    mapped_size_ = map_size;
    return {{mapped_ + (offset - map_offset), available}, false, true};
  }

  bool guarded(void (*work)(void* context), void* context) override {
    if (mapped_ == nullptr) {
      work(context);
      return true;
    }
    guard run;
    run.start = reinterpret_cast<std::uintptr_t>(mapped_);
    run.end = run.start + mapped_size_;
    run.outer = innermost_guard;
    // Saving the signal mask would cost a system call on every guarded run; the handler's
    // return here leaves SIGBUS blocked instead, so it is unblocked on that rare path alone.
    if (sigsetjmp(run.resume, 0) != 0) {
      sigset_t bus;
      sigemptyset(&bus);
      sigaddset(&bus, SIGBUS);
      pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
      unmap();
      unmappable_ = true;
      return false;
    }
    innermost_guard = &run;
    work(context);
    innermost_guard = run.outer;
    return true;
  }

  std::int64_t read(void* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, count);
      if (got >= 0) return got;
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
        failure_ = failure_of(put == 0 ? ENOSPC : errno);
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

  lock_outcome lock(std::uint64_t offset, std::uint64_t length) override {
    return set_lock(F_WRLCK, offset, length);
  }

  void unlock(std::uint64_t offset, std::uint64_t length) override { set_lock(F_UNLCK, offset, length); }

  lock_outcome share_whole() override {
    for (;;) {
      if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) return lock_outcome::taken;
      if (errno == EWOULDBLOCK) return lock_outcome::held;
      if (errno != EINTR) {
        failed();
        return lock_outcome::failed;
      }
    }
  }

  std::unique_ptr<host_file> reader() override {
#ifdef F_OFD_SETLK
    // A second descriptor of the same open file description: its views are its own, and its
    // close leaves the locks alone, which belong to the description (OFD and flock locks).
    const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    auto file = std::make_unique<posix_file>(copy);
    file->unmappable_ = unmappable_;
    return file;
#else
    // Where locks are the process's, closing any descriptor of the file would drop them all.
    return nullptr;
#endif
  }

  double share_in_memory(std::int64_t offset, std::int64_t length) override {
    // One mapping of the range, never touched, so it reads nothing; mincore() tells which of its
    // pages the page cache holds, in 64 windows of 64 KiB spread over it (all of it when it is
    // shorter), which tell the share closely enough at a cost that does not grow with the file.
    const auto page_size = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
    if (offset < 0 || length <= 0 || page_size <= 0) return 1;
    const std::int64_t map_offset = offset - offset % page_size;
    const std::int64_t map_length = offset - map_offset + length;
    if (unmappable_ || static_cast<std::uint64_t>(map_length) > SIZE_MAX / 2) return 0;
    const auto map_size = static_cast<std::size_t>(map_length);
    void* mapped = mmap(nullptr, map_size, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(map_offset));
    if (mapped == MAP_FAILED) return 0;
    constexpr std::int64_t windows = 64;
    const std::int64_t window = std::min<std::int64_t>(map_length, 64 * 1024) / page_size * page_size;
    std::vector<unsigned char> resident(static_cast<std::size_t>((window + page_size - 1) / page_size));
    std::int64_t held = 0;
    std::int64_t looked_at = 0;
    const std::int64_t last_start = (map_length - window) / page_size * page_size;
    for (std::int64_t i = 0; i < windows && window > 0; ++i) {
      const std::int64_t start = last_start / page_size * i / (windows - 1) * page_size;
      if (mincore(static_cast<std::uint8_t*>(mapped) + start, static_cast<std::size_t>(window),
                  resident.data()) != 0) {
        break;
      }
      held += std::count_if(resident.begin(), resident.end(), [](unsigned char c) { return c & 1; });
      looked_at += static_cast<std::int64_t>(resident.size());
      if (last_start == 0) break;  // the one window holds the whole range
    }
    munmap(mapped, map_size);
    return looked_at > 0 ? static_cast<double>(held) / static_cast<double>(looked_at) : 1;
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
  // Keeps the reason of a failed call as the file's last failure; returns -1.
  int failed() {
    failure_ = failure_of(errno);
    return -1;
  }

  // Sets or clears (`type` F_UNLCK) a lock on the range. Where the system has them, the locks
  // are those of the open file description, which conflict with the fcntl locks of other
  // programs as a process's own do, but stay when another descriptor of the same file closes.
  lock_outcome set_lock(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
    const int command = F_OFD_SETLK;
#else
    const int command = F_SETLK;
#endif
    for (;;) {
      if (::fcntl(fd_, command, &range) == 0) return lock_outcome::taken;
      if (errno == EAGAIN || errno == EACCES) return lock_outcome::held;
      if (errno != EINTR) {
        failed();
        return lock_outcome::failed;
      }
    }
  }

  void unmap() {
    if (mapped_ == nullptr) return;
    munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
  }

  int fd_;
  std::uint8_t* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  bool unmappable_ = false;  // a mapped byte could not be had: the rest is read, never mapped
};

// The open flags of a mode. A plain open shares the file with other programs, as deny-none asks,
// and no lock is taken. It waits for nothing (no O_NONBLOCK, under which a file leased by a file
// server fails at once), and a terminal never becomes the program's own.
int open_flags(open_mode mode) {
  return (mode == open_mode::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
}

// The file open as `fd` (-1 when the open failed), when it is a regular file; otherwise the
// descriptor is closed and the reason given.
opened regular_file(int fd) {
  if (fd < 0) return {nullptr, failure_of(errno)};
  struct stat info;
  const bool examined = fstat(fd, &info) == 0;
  if (!examined || !S_ISREG(info.st_mode)) {
    const int error = !examined ? errno : S_ISDIR(info.st_mode) ? EISDIR : not_a_regular_file;
    ::close(fd);
    return {nullptr, failure_of(error)};
  }
  return {std::make_unique<posix_file>(fd), {}};
}

// A directory listed once, kept open so that its files are opened relative to it.
class posix_directory : public host_directory {
 public:
  posix_directory() = default;
  ~posix_directory() override {
    if (dir_ != nullptr) closedir(dir_);
  }

  // Reads the directory at the resolved `path` to its end.
  void list(const std::string& path) {
    dir_ = opendir(path.empty() ? "." : path.c_str());
    if (dir_ == nullptr) return fail(errno);
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir_);
      if (entry == nullptr) {
        if (errno != 0) return fail(errno);
        break;
      }
      const int error = regular_file_error(*entry);
      if (error < 0) continue;
      if (error > 0) return fail(error);
      names_.emplace_back(entry->d_name);
    }
    result_ = outcome::listed;
  }

  // Ends the listing with the reason `error`: a directory that does not exist, or a path that
  // runs through a file, is missing; any other reason is a failure.
  void fail(int error) {
    names_.clear();
    if (dir_ != nullptr) closedir(dir_);
    dir_ = nullptr;
    error_ = error;
    failure_ = failure_of(error);
    result_ = error == ENOENT || error == ENOTDIR ? outcome::missing : outcome::failed;
  }

  opened open(const std::string& name, open_mode mode) override {
    if (dir_ == nullptr) return {nullptr, failure_of(error_ != 0 ? error_ : ENOENT)};
    // The entry may have been replaced since it was listed, so the open file is looked at.
    return regular_file(::openat(dirfd(dir_), name.c_str(), open_flags(mode)));
  }

 private:
  // 0 when the entry is a regular file or a symbolic link to one, -1 when it is anything else
  // (a directory, a dangling link, a link that leads nowhere this user may go), and the errno of
  // a failure to tell which.
  int regular_file_error(const dirent& entry) const {
    if (entry.d_type == DT_REG) return 0;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return -1;
    struct stat info;  // follows symbolic links
    if (fstatat(dirfd(dir_), entry.d_name, &info, 0) == 0) return S_ISREG(info.st_mode) ? 0 : -1;
    const int error = errno;
    const bool leads_nowhere =
        error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES || error == ENAMETOOLONG;
    return leads_nowhere ? -1 : error;
  }

  DIR* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace

std::optional<std::string> resolve_path(const std::string& dos_path) {
  // When the path exists as written, every component does, and the walk below would find just
  // this path: one lstat instead of one per component. Only a missing component can be found in
  // another letter case; any other failure (a parent without search permission, a file where a
  // directory should be, a path too long) leaves the path as written, and the open reports it.
  const std::string written = as_written(dos_path);
  if (exists(written) || errno != ENOENT) return written;

  std::string resolved;
  std::size_t at = 0;
  if (!dos_path.empty() && is_separator(dos_path[0])) {
    resolved.push_back('/');  // = "/" makes GCC 12 warn falsely under UBSan at -O2 (-Wrestrict)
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
      std::optional<std::string> entry;
      if (errno != ENOENT) {
        matching = false;
      } else if (!find_entry(directory, component, entry)) {
        return std::nullopt;  // the parent cannot be read: that, not "no such file", is the reason
      } else if (entry) {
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

opened posix_host::open(const std::string& path, open_mode mode) {
  // Only a regular file is a table: the open of a FIFO would wait for a writer, and a device
  // may never end. A directory keeps the system's own reason. The path is looked at before the
  // open, and the open file once more, in case the name was changed over in between.
  const std::optional<std::string> resolved = resolve_path(path);
  if (!resolved) return {nullptr, failure_of(errno)};
  struct stat info;
  if (stat(resolved->c_str(), &info) != 0) return {nullptr, failure_of(errno)};
  if (!S_ISREG(info.st_mode))
    return {nullptr, failure_of(S_ISDIR(info.st_mode) ? EISDIR : not_a_regular_file)};
  return regular_file(::open(resolved->c_str(), open_flags(mode)));
}

std::unique_ptr<host_directory> posix_host::open_directory(const std::string& path) {
  auto directory = std::make_unique<posix_directory>();
  const std::optional<std::string> resolved = resolve_path(path);
  if (resolved) {
    directory->list(*resolved);
  } else {
    directory->fail(errno);
  }
  return directory;
}

std::optional<std::string> posix_host::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void posix_host::vprint(const char* format, std::va_list args) {
  if (!console().print(format, args) && output_error_ == 0) output_error_ = errno;
}

bool posix_host::output_failed() { return std::ferror(stdout) != 0; }

bool posix_host::finish_output() {
  console().erase();
  if (std::fflush(stdout) != 0 && output_error_ == 0) output_error_ = errno;
  return std::ferror(stdout) == 0;
}

failure posix_host::output_failure() { return failure_of(output_error_ != 0 ? output_error_ : EIO); }

void posix_host::print_error(const std::string& prefix, const failure& why) {
  console().print_error_text(prefix + ": " + why.reason + "\n");
}

void posix_host::print_warning(const std::string& line) { console().print_error_text(line + "\n"); }

namespace {

// The processors that a quota of `quota` microseconds of processor time in every `period`
// allows, rounded up; 0 for no quota.
unsigned quota_share(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

// The fewer of two processor counts, 0 standing for no limit.
unsigned fewer(unsigned a, unsigned b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The processors that the quotas of the cgroup `group` and of every group above it allow; 0 when
// none of them has a quota. `quota_of(path)` reads the quota of the group at `path` under the
// hierarchy's mount.
template <typename reader>
unsigned group_quota(std::string group, reader quota_of) {
  unsigned allowed = 0;
  for (;;) {
    allowed = fewer(allowed, quota_of(group));
    const std::size_t parent = group.rfind('/');
    if (parent == std::string::npos || group == "/" || group.empty()) return allowed;
    group.erase(parent);
  }
}

// The text of the small file at `path` (its first 16 KiB); empty when it cannot be read.
std::string small_file(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return {};
  char text[16 * 1024];
  const std::size_t got = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  return std::string(text, got);
}

// The first number of each of up to two in the file at `path`; false when it cannot be read.
bool read_numbers(const std::string& path, const char* format, void* first, void* second) {
  const std::string text = small_file(path);
  const int expected = second != nullptr ? 2 : 1;
  return !text.empty() && std::sscanf(text.c_str(), format, first, second) == expected;
}

// The processors of the affinity mask, as few as the cgroup's quota allows.
unsigned count_usable_processors() {
  unsigned processors = 1;
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = std::max(1, CPU_COUNT(&set));
#endif
  return fewer(processors, cgroup_quota_processors(""));
}

}  // namespace

unsigned cgroup_quota_processors(const std::string& root) {
  const std::string groups = small_file(root + "/proc/self/cgroup");
  unsigned allowed = 0;
  // Each line reads "ID:CONTROLLERS:PATH"; cgroup v2's has ID 0 and no controllers.
  for (std::size_t at = 0; at < groups.size();) {
    const std::size_t end = std::min(groups.find('\n', at), groups.size());
    const std::string text = groups.substr(at, end - at);
    at = end + 1;
    const std::size_t first_colon = text.find(':');
    const std::size_t second_colon = text.find(':', first_colon + 1);
    if (first_colon == std::string::npos || second_colon == std::string::npos) continue;
    const std::string controllers = text.substr(first_colon + 1, second_colon - first_colon - 1);
    const std::string group = text.substr(second_colon + 1);
    if (controllers.empty()) {
      const std::string mount = root + "/sys/fs/cgroup";
      allowed = fewer(allowed, group_quota(group, [&](const std::string& at) {
                        char quota[32] = {};
                        long long period = 0;
                        if (!read_numbers(mount + at + "/cpu.max", "%31s %lld", quota, &period)) return 0u;
                        return std::strcmp(quota, "max") == 0 ? 0u : quota_share(std::atoll(quota), period);
                      }));
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      const std::string mount = root + "/sys/fs/cgroup/" + controllers;
      allowed = fewer(allowed, group_quota(group, [&](const std::string& at) {
                        long long quota = 0;
                        long long period = 0;
                        if (!read_numbers(mount + at + "/cpu.cfs_quota_us", "%lld", &quota, nullptr) ||
                            !read_numbers(mount + at + "/cpu.cfs_period_us", "%lld", &period, nullptr)) {
                          return 0u;
                        }
                        return quota_share(quota, period);
                      }));
    }
  }
  return allowed;
}

unsigned posix_host::usable_processors() {
  static const unsigned usable = count_usable_processors();
  return usable;
}

bool posix_host::error_is_terminal() {
  if (isatty(STDERR_FILENO) == 0) return false;
  // Standard output on a terminal too is taken to be the same screen.
  if (isatty(STDOUT_FILENO) != 0) console().watch_output();
  return true;
}

std::int64_t posix_host::monotonic_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void posix_host::show_status(const std::string& line) {
  winsize size{};
  const int columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  console().show(line, columns);
}

void posix_host::clear_status() { console().erase(); }

void posix_host::sleep_milliseconds(int milliseconds) {
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// The stack of a worker thread: ample for the work the programs give them, the sanitizers'
// larger frames included.
constexpr std::size_t worker_stack_bytes = 512 * 1024;

struct worker_thread::running {
  std::function<void()> work;
  pthread_t thread;
};

worker_thread::worker_thread(std::function<void()> work) : running_(std::make_unique<running>()) {
  running_->work = std::move(work);
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    pthread_attr_setstacksize(&attributes, worker_stack_bytes);
    error = pthread_create(
        &running_->thread, &attributes,
        [](void* context) -> void* {
          static_cast<running*>(context)->work();
          return nullptr;
        },
        running_.get());
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
}

worker_thread::~worker_thread() { pthread_join(running_->thread, nullptr); }

std::unique_ptr<host> make_system_host() {
  // A report written to a file or a pipe goes out in pieces of 64 KiB rather than of the C
  // library's default (one block of the output file, often 4 KiB), so a run with many messages
  // makes few system calls. On a terminal the C library's line buffering stays, so each line
  // shows as soon as it is complete. This comes before anything is written.
  static char output_buffer[64 * 1024];
  if (isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  return std::make_unique<posix_host>();
}

}  // namespace platform
