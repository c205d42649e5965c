// The host on Windows. The C runtime offers the services the programs were written against, so
// paths go to the system as typed (drive letters, `\` or `/`, names in any letter case), tables
// are opened in binary mode with the share mode each use asks for, and the directory search is
// find-first/next. Standard output and error stay in text mode, so lines end in CR LF.
#include <fcntl.h>
#include <io.h>
#include <share.h>
// windows.h would otherwise define min and max as macros.
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/status_line.h"

namespace platform {
namespace {

// Everything the program writes to standard output and standard error passes through this one
// status line, so that it is erased before anything else reaches the console.
status_line& console() {
  static status_line line(stdout, stderr);
  return line;
}

// The reason given for a file that is not a file on a disk (a device or a pipe); no errno of the
// runtime means that.
constexpr int not_a_regular_file = -1;

// The failure of a call that failed with the errno `error`.
failure failure_of(int error) {
  return {error == not_a_regular_file ? "Not a regular file" : std::strerror(error), error == ENOENT};
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The failure of a system call that failed with the Windows error `code`, in the system's words.
failure failure_of_system(DWORD code) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "Windows error " + std::to_string(code);
  return {reason, false};
}

class windows_file : public host_file {
 public:
  explicit windows_file(int fd) : fd_(fd) {}
  ~windows_file() override {
    if (fd_ >= 0) _close(fd_);
  }

  std::int64_t read(void* buffer, std::size_t count) override {
    // The runtime takes an unsigned int count; a larger request is served in part, which the
    // delivered count tells.
    const int got = _read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
    return got >= 0 ? got : failed();
  }

  bool seek(std::int64_t offset, seek_from origin) override {
    if (_lseeki64(fd_, offset, origin == seek_from::start ? SEEK_SET : SEEK_CUR) >= 0) return true;
    failed();
    return false;
  }

  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    if (_lseeki64(fd_, offset, SEEK_SET) < 0) return failed();
    return read(buffer, count);
  }

  std::size_t write_at(const void* buffer, std::size_t count, std::int64_t offset) override {
    if (_lseeki64(fd_, offset, SEEK_SET) < 0) {
      failed();
      return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t written = 0;
    while (written < count) {
      // The runtime takes an unsigned int count; a larger request is served in part.
      const int put = _write(fd_, bytes + written,
                             static_cast<unsigned>(std::min<std::size_t>(count - written, INT_MAX)));
      if (put < 0) {
        failed();
        break;
      }
      if (put == 0) {
        // A write that moves nothing would be tried again for ever; it means the disk is full.
        failure_ = failure_of(ENOSPC);
        break;
      }
      written += static_cast<std::size_t>(put);
    }
    return written;
  }

  std::int64_t size() override {
    const __int64 length = _filelengthi64(fd_);
    return length >= 0 ? length : failed();
  }

  bool flush_to_disk() override {
    if (_commit(fd_) == 0) return true;
    failed();
    return false;
  }

  standard_streams streams_into_this() override {
    standard_streams found;
    BY_HANDLE_FILE_INFORMATION table;
    if (!GetFileInformationByHandle(handle_of(fd_), &table)) return found;
    // The same file when the same volume holds it under the same file index.
    const auto is_table = [&table](int standard_fd) {
      const HANDLE stream = handle_of(standard_fd);
      BY_HANDLE_FILE_INFORMATION info;
      return stream != INVALID_HANDLE_VALUE && GetFileType(stream) == FILE_TYPE_DISK &&
             GetFileInformationByHandle(stream, &info) &&
             info.dwVolumeSerialNumber == table.dwVolumeSerialNumber &&
             info.nFileIndexHigh == table.nFileIndexHigh && info.nFileIndexLow == table.nFileIndexLow;
    };
    found.output = is_table(1);
    found.error = is_table(2);
    return found;
  }

  // The ranges locked as other Windows programs lock them, exclusively and never waiting.
  lock_outcome lock(std::uint64_t offset, std::uint64_t length) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (LockFileEx(handle_of(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)) {
      return lock_outcome::taken;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION) return lock_outcome::held;
    failure_ = failure_of_system(code);
    return lock_outcome::failed;
  }

  void unlock(std::uint64_t offset, std::uint64_t length) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    UnlockFileEx(handle_of(fd_), 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at);
  }

  bool close() override {
    const int fd = fd_;
    fd_ = -1;
    if (_close(fd) == 0) return true;
    failed();
    return false;
  }

 private:
  // Keeps the reason of a failed call as the file's last failure; returns -1.
  int failed() {
    failure_ = failure_of(errno);
    return -1;
  }

  int fd_;
};

class windows_host;

// A directory listed once by find-first/next. Its files are opened by the directory's path
// followed by the listed name, which cannot hold a separator here.
class windows_directory : public host_directory {
 public:
  windows_directory(windows_host& host, const std::string& path) : host_(host), prefix_(path) {
    // "C:" and a path ending in a separator are prefixes already; any other path names a folder.
    if (!prefix_.empty() && prefix_.back() != '\\' && prefix_.back() != '/' && prefix_.back() != ':') {
      prefix_ += '\\';
    }
  }

  void list() {
    const std::string pattern = prefix_ + "*";
    __finddata64_t found;
    const intptr_t search = _findfirst64(pattern.c_str(), &found);
    if (search == -1) {
      // No match at all is what the system says for a folder that does not exist (and for an
      // empty root folder, which lists nothing either way). A path that runs through a file is
      // an invalid folder or name to the system, which the runtime reports as EINVAL, so the
      // system's own code tells that case.
      error_ = errno;
      const DWORD system_error = GetLastError();
      const bool not_found =
          error_ == ENOENT || system_error == ERROR_DIRECTORY || system_error == ERROR_INVALID_NAME;
      failure_ = failure_of(error_);
      result_ = not_found ? outcome::missing : outcome::failed;
      return;
    }
    do {
      // Every entry comes back, hidden ones included; volume labels never do. System files and
      // directories are left out.
      if ((found.attrib & (_A_SUBDIR | _A_SYSTEM)) == 0) names_.emplace_back(found.name);
      errno = 0;
    } while (_findnext64(search, &found) == 0);
    error_ = errno;
    _findclose(search);
    if (error_ != ENOENT) {  // the search ends with "no more files"; anything else cut it short
      names_.clear();
      failure_ = failure_of(error_);
      result_ = outcome::failed;
      return;
    }
    result_ = outcome::listed;
  }

  opened open(const std::string& name, open_mode mode) override;

 private:
  windows_host& host_;
  std::string prefix_;
  int error_ = 0;
};

class windows_host : public host {
 public:
  opened open(const std::string& path, open_mode mode) override {
    int fd = -1;
    switch (mode) {
      case open_mode::read_shared: {
        const errno_t failed =
            _sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
        if (failed != 0) {
          fd = -1;
          errno = failed;
        }
        break;
      }
      case open_mode::read_only:  // the runtime's default sharing
        fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        break;
      case open_mode::read_write:  // no share mode requested
        fd = _open(path.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
        break;
    }
    if (fd < 0) {
      // A directory, too, is refused here, with the system's own reason (access denied).
      return {nullptr, failure_of(errno)};
    }
    // Only a file on a disk is a table: a device such as CON or a pipe may wait or never end.
    if (GetFileType(handle_of(fd)) != FILE_TYPE_DISK) {
      _close(fd);
      return {nullptr, failure_of(not_a_regular_file)};
    }
    return {std::make_unique<windows_file>(fd), {}};
  }

  std::unique_ptr<host_directory> open_directory(const std::string& path) override;

  std::optional<std::string> environment(const std::string& name) override {
    // The system looks names up without regard to case, as a name given to SET upper-cased on DOS.
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  void vprint(const char* format, std::va_list args) override {
    if (!console().print(format, args) && output_error_ == 0) output_error_ = errno;
  }

  bool output_failed() override { return std::ferror(stdout) != 0; }

  bool finish_output() override {
    console().erase();
    if (std::fflush(stdout) != 0 && output_error_ == 0) output_error_ = errno;
    return std::ferror(stdout) == 0;
  }

  failure output_failure() override { return failure_of(output_error_ != 0 ? output_error_ : EIO); }

  void print_error(const std::string& prefix, const failure& why) override {
    console().print_error_text(prefix + ": " + why.reason + "\n");
  }

  void print_warning(const std::string& line) override { console().print_error_text(line + "\n"); }

  bool error_is_terminal() override {
    if (_isatty(2) == 0) return false;
    // Standard output on the console too is taken to be the same screen.
    if (_isatty(1) != 0) console().watch_output();
    return true;
  }

  std::int64_t monotonic_milliseconds() override { return static_cast<std::int64_t>(GetTickCount64()); }

  void show_status(const std::string& line) override {
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    const int columns = GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &buffer) != 0
                            ? buffer.srWindow.Right - buffer.srWindow.Left + 1
                            : 0;
    console().show(line, columns);
  }

  void clear_status() override { console().erase(); }

  void sleep_milliseconds(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }

 private:
  int output_error_ = 0;  // errno of the first failed write to standard output
};

std::unique_ptr<host_directory> windows_host::open_directory(const std::string& path) {
  auto directory = std::make_unique<windows_directory>(*this, path);
  directory->list();
  return directory;
}

opened windows_directory::open(const std::string& name, open_mode mode) {
  return host_.open(prefix_ + name, mode);
}

}  // namespace

struct worker_thread::running {
  std::thread thread;
};

worker_thread::worker_thread(std::function<void()> work) : running_(std::make_unique<running>()) {
  running_->thread = std::thread(std::move(work));
}

worker_thread::~worker_thread() { running_->thread.join(); }

std::unique_ptr<host> make_system_host() {
  // A report written to a file or a pipe goes out in pieces of 64 KiB rather than of the
  // runtime's default of 4 KiB, so a run with many messages makes few system calls; the runtime
  // still turns each line end into CR LF as it writes the buffer out. On the console (and on a
  // device such as NUL) the default stays. This comes before anything is written.
  static char output_buffer[64 * 1024];
  if (_isatty(1) == 0) std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  return std::make_unique<windows_host>();
}

}  // namespace platform
