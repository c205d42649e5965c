// A library preloaded into the real programs (LD_PRELOAD) that makes chosen calls into the C
// library fail, so the tests reach on the real file system what a disk or a kernel does only
// rarely: a read or a write that fails, a write that lands short or not at all, a seek, a flush,
// a mapping, a directory listing or a close that fails.
//
// DBFTOOLS_FAULT holds one or more rules separated by commas, each KIND:N:EFFECT:
//   KIND    read, pread, write, pwrite, lseek, fdatasync, fsync, mmap, opendir, readdir or close
//           (pread also stands for pread64, and so on for the other 64-bit names)
//   N       the call of that kind to fail, counted from 1; N+ fails that call and every later one
//   EFFECT  an errno name (EIO, ENOSPC, EACCES, ...), which the call fails with; or, for read,
//           pread, write and pwrite, "short" (the call moves half the bytes, at least one fewer
//           than asked) or "zero" (it moves none and returns 0)
// Calls on standard input, output and error (descriptors 0 to 2) are neither counted nor failed,
// and neither are anonymous mappings. The C library's own writes of buffered standard output do
// not come through here at all.
//
// DBFTOOLS_FAULT_LOG, when set, names a file to which every counted call appends one line,
// "KIND NUMBER", so that a test learns how many calls of each kind an undisturbed run makes.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace {

enum kind {
  k_read,
  k_pread,
  k_write,
  k_pwrite,
  k_lseek,
  k_fdatasync,
  k_fsync,
  k_mmap,
  k_opendir,
  k_readdir,
  k_close,
  kind_total
};
const char* const kind_names[kind_total] = {"read",  "pread", "write",   "pwrite",  "lseek", "fdatasync",
                                            "fsync", "mmap",  "opendir", "readdir", "close"};

enum effect { fail_errno, move_short, move_zero };

struct rule {
  kind which;
  long number;
  bool and_later;
  effect what;
  int error;
};

constexpr int max_rules = 16;
rule rules[max_rules];
int rule_total = 0;
long counts[kind_total] = {};
bool configured = false;

struct errno_name {
  const char* name;
  int value;
};
const errno_name errno_names[] = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EACCES", EACCES},
    {"EPERM", EPERM},
    {"EBADF", EBADF},
    {"EINVAL", EINVAL},
    {"ENOMEM", ENOMEM},
    {"EROFS", EROFS},
    {"EFBIG", EFBIG},
    {"EDQUOT", EDQUOT},
    {"ENOENT", ENOENT},
    {"ENOTDIR", ENOTDIR},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ESTALE", ESTALE},
    {"EOVERFLOW", EOVERFLOW},
    {"ENXIO", ENXIO},
    {"EINTR", EINTR},
    {"EAGAIN", EAGAIN},
};

// The shim cannot report a bad rule through the programs, so it stops them at once.
[[noreturn]] void bad_rule(const char* text) {
  static const char message[] = "fault_shim: DBFTOOLS_FAULT holds a rule it does not know: ";
  syscall(SYS_write, 2, message, sizeof message - 1);
  syscall(SYS_write, 2, text, strlen(text));
  syscall(SYS_write, 2, "\n", 1);
  _exit(125);
}

void parse_rule(const char* text, std::size_t length) {
  char buffer[128];
  if (length >= sizeof buffer || rule_total == max_rules) bad_rule(text);
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  char* first_colon = strchr(buffer, ':');
  char* second_colon = first_colon ? strchr(first_colon + 1, ':') : nullptr;
  if (second_colon == nullptr) bad_rule(buffer);
  *first_colon = '\0';
  *second_colon = '\0';
  rule r{};
  r.which = kind_total;
  for (int k = 0; k < kind_total; ++k) {
    if (strcmp(buffer, kind_names[k]) == 0) r.which = static_cast<kind>(k);
  }
  char* end = nullptr;
  r.number = strtol(first_colon + 1, &end, 10);
  if (*end == '+') {
    r.and_later = true;
    ++end;
  }
  if (r.which == kind_total || r.number < 1 || *end != '\0') bad_rule(text);
  const char* what = second_colon + 1;
  const bool moves = r.which == k_read || r.which == k_pread || r.which == k_write || r.which == k_pwrite;
  if (strcmp(what, "short") == 0 && moves) {
    r.what = move_short;
  } else if (strcmp(what, "zero") == 0 && moves) {
    r.what = move_zero;
  } else {
    r.what = fail_errno;
    r.error = 0;
    for (const auto& e : errno_names) {
      if (strcmp(what, e.name) == 0) r.error = e.value;
    }
    if (r.error == 0) bad_rule(text);
  }
  rules[rule_total++] = r;
}

void configure() {
  if (configured) return;
  configured = true;
  const char* rules_text = getenv("DBFTOOLS_FAULT");
  if (rules_text == nullptr) return;
  while (*rules_text != '\0') {
    const char* comma = strchr(rules_text, ',');
    const std::size_t length = comma ? static_cast<std::size_t>(comma - rules_text) : strlen(rules_text);
    if (length > 0) parse_rule(rules_text, length);
    rules_text += length;
    if (*rules_text == ',') ++rules_text;
  }
}

void log_call(kind which, long number) {
  const char* path = getenv("DBFTOOLS_FAULT_LOG");
  if (path == nullptr) return;
  char line[64];
  const int length = snprintf(line, sizeof line, "%s %ld\n", kind_names[which], number);
  const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, line, length);
  syscall(SYS_close, fd);
}

// Counts one call of `which`; the rule it must obey, or nullptr when it goes through.
const rule* count_call(kind which) {
  configure();
  // The program's threads may make calls at once: each is counted once.
  const long number = __atomic_add_fetch(&counts[which], 1, __ATOMIC_SEQ_CST);
  log_call(which, number);
  for (int i = 0; i < rule_total; ++i) {
    const rule& r = rules[i];
    if (r.which == which && (number == r.number || (r.and_later && number > r.number))) return &r;
  }
  return nullptr;
}

template <typename function>
function real(const char* name) {
  return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

// The count a short move delivers: half, and at least one byte fewer than asked.
std::size_t short_count(std::size_t count) { return count / 2; }

using read_function = ssize_t (*)(int, void*, size_t);
using pread_function = ssize_t (*)(int, void*, size_t, off_t);
using write_function = ssize_t (*)(int, const void*, size_t);
using pwrite_function = ssize_t (*)(int, const void*, size_t, off_t);

// A read or write of `count` bytes under the rule `r`: fails, moves none, or moves half.
template <typename move>
ssize_t under_rule(const rule* r, std::size_t count, move&& next) {
  if (r == nullptr) return next(count);
  if (r->what == fail_errno) return errno = r->error, -1;
  if (r->what == move_zero || count == 0) return 0;
  return next(short_count(count));
}

// The errno a plain failing rule sets, or 0 when the call goes through.
int plain_failure(kind which, bool counted) {
  if (!counted) return 0;
  const rule* r = count_call(which);
  return r == nullptr ? 0 : r->error;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto next = real<read_function>("read");
  return under_rule(fd > 2 ? count_call(k_read) : nullptr, count,
                    [&](std::size_t n) { return next(fd, buffer, n); });
}
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto next = real<pread_function>("pread");
  return under_rule(fd > 2 ? count_call(k_pread) : nullptr, count,
                    [&](std::size_t n) { return next(fd, buffer, n, offset); });
}
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static const auto next = real<pread_function>("pread64");
  return under_rule(fd > 2 ? count_call(k_pread) : nullptr, count,
                    [&](std::size_t n) { return next(fd, buffer, n, offset); });
}
ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto next = real<write_function>("write");
  return under_rule(fd > 2 ? count_call(k_write) : nullptr, count,
                    [&](std::size_t n) { return next(fd, buffer, n); });
}
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto next = real<pwrite_function>("pwrite");
  return under_rule(fd > 2 ? count_call(k_pwrite) : nullptr, count,
                    [&](std::size_t n) { return next(fd, buffer, n, offset); });
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto next = real<pwrite_function>("pwrite64");
  return under_rule(fd > 2 ? count_call(k_pwrite) : nullptr, count,
                    [&](std::size_t n) { return next(fd, buffer, n, offset); });
}

off_t lseek(int fd, off_t offset, int whence) {
  static const auto next = real<off_t (*)(int, off_t, int)>("lseek");
  if (const int error = plain_failure(k_lseek, fd > 2)) return errno = error, -1;
  return next(fd, offset, whence);
}
off_t lseek64(int fd, off_t offset, int whence) {
  static const auto next = real<off_t (*)(int, off_t, int)>("lseek64");
  if (const int error = plain_failure(k_lseek, fd > 2)) return errno = error, -1;
  return next(fd, offset, whence);
}

int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  if (const int error = plain_failure(k_fdatasync, fd > 2)) return errno = error, -1;
  return next(fd);
}
int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  if (const int error = plain_failure(k_fsync, fd > 2)) return errno = error, -1;
  return next(fd);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static const auto next = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  const bool of_a_file = (flags & MAP_ANONYMOUS) == 0 && fd > 2;
  if (const int error = plain_failure(k_mmap, of_a_file)) return errno = error, MAP_FAILED;
  return next(address, length, protection, flags, fd, offset);
}
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static const auto next = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap64");
  const bool of_a_file = (flags & MAP_ANONYMOUS) == 0 && fd > 2;
  if (const int error = plain_failure(k_mmap, of_a_file)) return errno = error, MAP_FAILED;
  return next(address, length, protection, flags, fd, offset);
}

DIR* opendir(const char* name) {
  static const auto next = real<DIR* (*)(const char*)>("opendir");
  if (const int error = plain_failure(k_opendir, true)) return errno = error, nullptr;
  return next(name);
}
DIR* fdopendir(int fd) {
  static const auto next = real<DIR* (*)(int)>("fdopendir");
  if (const int error = plain_failure(k_opendir, true)) return errno = error, nullptr;
  return next(fd);
}
struct dirent* readdir(DIR* directory) {
  static const auto next = real<struct dirent* (*)(DIR*)>("readdir");
  if (const int error = plain_failure(k_readdir, true)) return errno = error, nullptr;
  return next(directory);
}
struct dirent64* readdir64(DIR* directory) {
  static const auto next = real<struct dirent64* (*)(DIR*)>("readdir64");
  if (const int error = plain_failure(k_readdir, true)) return errno = error, nullptr;
  return next(directory);
}

int close(int fd) {
  static const auto next = real<int (*)(int)>("close");
  if (const int error = plain_failure(k_close, fd > 2)) {
    next(fd);  // the descriptor is gone all the same, as after a close that reports EIO
    return errno = error, -1;
  }
  return next(fd);
}

}  // extern "C"
