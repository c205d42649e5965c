// An in-memory host: files are byte vectors under DOS-style paths, standard output and error are
// strings, and any host call can be made to fail, so tests reach what a real disk will not give.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace testing_host {

// The kinds of host call that fault injection counts: one per call of host.h that reaches the
// file system (read_at and write_at are the positioned ones; size and flush_to_disk the others;
// list is the listing of a directory).
enum class call_kind { open, read, seek, close, read_at, write_at, size, flush, list };

// One counted call: its kind and the file position it concerns (the target of a seek, the
// position where a read or write begins; 0 for the other calls).
struct host_call {
  call_kind kind;
  std::int64_t position;
};

class memory_host : public platform::host {
 public:
  // Paths use `/` or `\` and are matched without regard to ASCII case, as the POSIX host
  // resolves them. A directory exists when a file lies somewhere below it.
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, std::string> variables;
  std::string out;
  std::string err;

  // Fault injection: the calls of every call_kind are counted together from 1, and the call
  // whose number is `fail_call` fails (0: none fails), with `fail_reason` as the system's text.
  // A failing write_at lands its first `failing_write_lands` bytes before it fails.
  // `stop_after_writes`, when set, makes every write after that many successful ones fail, as
  // if the run had been interrupted there.
  long fail_call = 0;
  std::string fail_reason = "Input/output error";
  std::size_t failing_write_lands = 0;
  long calls = 0;
  long stop_after_writes = -1;
  long writes = 0;
  // Every counted call in order, the failing one included.
  std::vector<host_call> call_log;
  // Called before each counted call is carried out, with its number and the call, so that a
  // test can act as another program that uses the same files meanwhile.
  std::function<void(long number, const host_call& call)> before_call;
  // Files that are the program's own standard output, or its standard error (streams_into_this()).
  std::vector<std::string> own_output_files;
  std::vector<std::string> own_error_files;
  // When set, every seek to this absolute position fails.
  std::int64_t fail_seeks_to = -1;
  // Files (by path) that cannot be opened, and files every read of which fails, each with the
  // reason the system gives.
  std::map<std::string, std::string> unopenable_files;
  std::map<std::string, std::string> unreadable_files;
  // When set, the byte at this absolute position cannot be read, as on a damaged disk: a read_at
  // that begins before it delivers the bytes up to it, and one that begins at it fails.
  std::int64_t unreadable_byte = -1;
  // Paths opened with read_write.
  std::vector<std::string> opened_for_writing;
  // The mode of every open that found its file, in order.
  std::vector<platform::open_mode> open_modes;
  // Files that exist but may not be written: an open with read_write fails with "Permission denied".
  std::vector<std::string> read_only_files;
  // Directories (by path) whose listing fails, with the reason their listing_failure() gives.
  std::map<std::string, std::string> listing_errors;
  // The advisory locks of other programs: a lock of this program that overlaps one of
  // `held_ranges` ([offset, offset + length)) is held, and with `opened_exclusively_elsewhere`
  // the shared lock on the whole file is. With `lock_failure` set every lock of a range fails,
  // with it as the reason, as on a file system without such locks, and with `share_failure` the
  // shared lock on the whole file. `locked_now` holds this program's locks not
  // yet released, `locks_asked` every range it asked for, and `before_lock` runs before each.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> held_ranges;
  bool opened_exclusively_elsewhere = false;
  std::string lock_failure;
  std::string share_failure;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> locked_now;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> locks_asked;
  std::function<void(std::uint64_t offset)> before_lock;
  long sleeps = 0;

  // Standard output takes at most this many bytes; what goes beyond is lost and the output has
  // failed, as on a full disk ("No space left on device").
  std::size_t output_room = SIZE_MAX;

  // The status line. Standard error is a terminal when `error_terminal` is set. Each read of the
  // clock gives `clock_ms` and then moves it on by `clock_step_ms`; `clock_reads` counts them.
  // Every line drawn is kept in `status_lines`, and every erasure counted in `status_clears`.
  bool error_terminal = false;
  std::int64_t clock_ms = 0;
  std::int64_t clock_step_ms = 0;
  long clock_reads = 0;
  std::vector<std::string> status_lines;
  long status_clears = 0;

  void add(const std::string& path, std::vector<std::uint8_t> bytes) { files[path] = std::move(bytes); }
  const std::vector<std::uint8_t>& file(const std::string& path) const;

  platform::opened open(const std::string& path, platform::open_mode mode) override;
  std::unique_ptr<platform::host_directory> open_directory(const std::string& path) override;
  std::optional<std::string> environment(const std::string& name) override;
  void vprint(const char* format, std::va_list args) override;
  bool output_failed() override { return output_lost_; }
  bool finish_output() override;
  platform::failure output_failure() override { return {"No space left on device"}; }
  void print_error(const std::string& prefix, const platform::failure& why) override;
  void print_warning(const std::string& line) override;
  bool error_is_terminal() override { return error_terminal; }
  std::int64_t monotonic_milliseconds() override;
  void show_status(const std::string& line) override { status_lines.push_back(line); }
  void clear_status() override { ++status_clears; }
  void sleep_milliseconds(int milliseconds) override {
    ++sleeps;
    clock_ms += milliseconds;
  }

  // Counts and logs one host call; true when it is the one that must fail, with `fail_reason`.
  // The readers of a file (host_file::reader()) may call from other threads: the counting is
  // done one call at a time.
  bool fails_now(call_kind kind, std::int64_t position);

 private:
  // Recursive, since before_call may make host calls; a copy of the host has a mutex of its own.
  struct call_mutex : std::recursive_mutex {
    call_mutex() = default;
    call_mutex(const call_mutex&) {}
    call_mutex& operator=(const call_mutex&) { return *this; }
  };
  call_mutex calls_mutex_;
  void append_output(const char* text, std::size_t length);

  bool output_lost_ = false;
};

// The key a path is stored under: separators as `/`, letters in lower case.
std::string path_key(const std::string& path);

}  // namespace testing_host
