/*
 * Serves a program's files, directories, locks, environment, output and clock out of plain members
 * of memory_host, which a test fills in beforehand and reads afterwards. An open finds the entry
 * of `files` by its path_key and hands back a file object that works on that entry's own bytes, so
 * a write shows in `files` at once. File operations and listings go through fails_now, which
 * numbers and logs them and picks the one to fail; locks, output and the clock have switches of
 * their own. File and directory objects refer to the host, so it must outlive them.
 */
#include "tests/memory_host.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

namespace testing_host {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An open file holds a reference to its vector in `files`. Adding other entries leaves that vector
// in place, but erasing this entry while the file is open would leave the reference dangling.
class memory_file : public platform::host_file {
 public:
  memory_file(memory_host& host, std::vector<std::uint8_t>& bytes, bool writable,
              platform::standard_streams streams, const std::string* read_failure = nullptr)
      : host_(host), bytes_(bytes), writable_(writable), streams_(streams), read_failure_(read_failure) {}

  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    // Asked before anything else, so the call is counted and logged even when the file is
    // unreadable or the offset lies past the end.
    if (host_.fails_now(call_kind::read_at, offset)) return failed();
    if (read_failure_ != nullptr) return failed(*read_failure_);
    const auto at = static_cast<std::uint64_t>(offset);
    if (offset < 0 || at >= bytes_.size()) return 0;
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - at);
    const std::int64_t bad = host_.unreadable_byte;
    // With unreadable_byte 10, a read of 8 bytes at 6 is cut to the 4 bytes 6 to 9, and the next
    // one, at 10, fails. The default of -1 matches nothing, as offset is not negative here.
    if (bad >= offset && bad < offset + static_cast<std::int64_t>(n)) {
      if (bad == offset) return failed();
      n = static_cast<std::size_t>(bad - offset);
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t*>(buffer));
    return static_cast<std::int64_t>(n);
  }

  // Grows the file when it writes past the end, as a real one does.
  std::size_t write_at(const void* buffer, std::size_t count, std::int64_t offset) override {
    std::size_t landing = count;
    if (host_.fails_now(call_kind::write_at, offset)) {
      // With failing_write_lands 3, a failing write of 8 bytes stores 3 and returns 3, so the
      // caller sees a short count. It does not add to `writes`.
      landing = std::min(count, host_.failing_write_lands);
      // With stop_after_writes 2, the third write finds `writes` at 2 and stores nothing; a
      // negative limit switches this off.
      failed();
    } else if (!writable_ || (host_.stop_after_writes >= 0 && host_.writes >= host_.stop_after_writes)) {
      failure_ = {writable_ ? "Input/output error" : "Bad file descriptor"};
      landing = 0;
    } else {
      ++host_.writes;
    }
    const auto at = static_cast<std::uint64_t>(offset);
    // A gap before the offset is filled with zeros: 2 bytes written at 6 into a file of 4 make it
    // 8 long, with bytes 4 and 5 zero. Growing may move the whole vector, hence the condition on
    // reader() that the file does not grow meanwhile.
    if (landing > 0 && at + landing > bytes_.size()) bytes_.resize(at + landing);
    std::copy_n(static_cast<const std::uint8_t*>(buffer), landing,
                bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    return landing;
  }

  std::int64_t size() override {
    if (host_.fails_now(call_kind::size, 0)) return failed();
    return static_cast<std::int64_t>(bytes_.size());
  }

  bool flush_to_disk() override {
    if (!host_.fails_now(call_kind::flush, 0)) return true;
    failed();
    return false;
  }

  platform::standard_streams streams_into_this() override { return streams_; }

  std::int64_t read(void* buffer, std::size_t count) override {
    // The position logged is the one before the read. A failing read leaves position_ where it
    // was, and unreadable_byte has no effect here, only in read_at.
    if (host_.fails_now(call_kind::read, static_cast<std::int64_t>(position_))) return failed();
    if (read_failure_ != nullptr) return failed(*read_failure_);
    if (position_ >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n,
                static_cast<std::uint8_t*>(buffer));
    position_ += n;
    return static_cast<std::int64_t>(n);
  }

  bool seek(std::int64_t offset, platform::seek_from origin) override {
    const std::int64_t base = origin == platform::seek_from::start ? 0 : static_cast<std::int64_t>(position_);
    // The target is absolute by now: from position 10, an offset of -4 logs 6. A target past the
    // end is accepted, and the next read there returns 0. On failure position_ stays.
    if (host_.fails_now(call_kind::seek, base + offset) || base + offset < 0 ||
        base + offset == host_.fail_seeks_to) {
      failed();
      return false;
    }
    position_ = static_cast<std::uint64_t>(base + offset);
    return true;
  }

  lock_outcome lock(std::uint64_t offset, std::uint64_t length) override {
    // Runs before held_ranges is looked at, so a test can let another program take or release a
    // range at just this moment.
    if (host_.before_lock) host_.before_lock(offset);
    host_.locks_asked.push_back({offset, length});
    if (!host_.lock_failure.empty()) {
      failure_ = {host_.lock_failure};
      return lock_outcome::failed;
    }
    for (const auto& [held, held_length] : host_.held_ranges) {
      // Both ranges exclude their end. Against a held range of 5 bytes at 10, a lock of 2 bytes at
      // 14 overlaps, while one at 15 does not.
      if (offset < held + held_length && held < offset + length) return lock_outcome::held;
    }
    host_.locked_now.push_back({offset, length});
    return lock_outcome::taken;
  }

  void unlock(std::uint64_t offset, std::uint64_t length) override {
    auto& now = host_.locked_now;
    // Only a range with exactly the offset and length that were locked is released, one entry for
    // each call; anything else leaves locked_now as it is.
    const auto found = std::find(now.begin(), now.end(), std::make_pair(offset, length));
    if (found != now.end()) now.erase(found);
  }

  lock_outcome share_whole() override {
    if (!host_.share_failure.empty()) {
      failure_ = {host_.share_failure};
      return lock_outcome::failed;
    }
    return host_.opened_exclusively_elsewhere ? lock_outcome::held : lock_outcome::taken;
  }

  bool close() override {
    if (!host_.fails_now(call_kind::close, 0)) return true;
    failed();
    return false;
  }

  // A reader of the same bytes for another thread. While the readers read, the program's own
  // thread may write other bytes of the file, but does not grow it.
  std::unique_ptr<platform::host_file> reader() override {
    // The new reader has a position_ of its own, starting at 0, and refuses ordinary writes
    // because writable_ is false.
    return std::make_unique<memory_file>(host_, bytes_, false, streams_, read_failure_);
  }

 private:
  // Keeps the host's reason for a failing call as the file's last failure; returns -1.
  int failed() { return failed(host_.fail_reason); }
  // The -1 serves the calls that return a byte count or size; those that return a bool or a landed
  // count call this only to set failure_.
  int failed(const std::string& reason) {
    failure_ = {reason};
    return -1;
  }

  memory_host& host_;
  std::vector<std::uint8_t>& bytes_;
  bool writable_;
  platform::standard_streams streams_;
  const std::string* read_failure_;  // why every read fails, when one of unreadable_files
  std::uint64_t position_ = 0;
};

// A directory of the in-memory host: the files directly below its key, opened by their full
// paths.
class memory_directory : public platform::host_directory {
 public:
  memory_directory(memory_host& host, std::string key) : host_(host), key_(std::move(key)) {}

  void list(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    bool exists = false;
    for (const auto& [name, bytes] : files) {
      const std::string key = path_key(name);
      // key_ ends in `/`, so `old/` does not take in `older/T.DBF`. A name no longer than the key
      // has nothing below the directory.
      if (key.size() <= key_.size() || key.compare(0, key_.size(), key_) != 0) continue;
      exists = true;
      // Cut from the name as it was added, which keeps its case: under `old/`, `OLD\T.DBF` gives
      // `T.DBF`. This relies on path_key keeping the length. A file deeper down, as `old/sub/X`,
      // only proves that the directory exists.
      const std::string rest = name.substr(key_.size());
      if (rest.find_first_of("/\\") == std::string::npos) names_.push_back(rest);
    }
    // The top directory counts as existing even when the host has no files.
    result_ = exists || key_.empty() ? outcome::listed : outcome::missing;
  }

  void fail(const std::string& reason) {
    failure_ = {reason};
    result_ = outcome::failed;
  }

  platform::opened open(const std::string& name, platform::open_mode mode) override {
    return host_.open(key_ + name, mode);
  }

 private:
  memory_host& host_;
  std::string key_;  // the directory's key with a `/` after it, or nothing for the top
};

// The key of a directory's path, without the separators it may end in.
std::string directory_key(const std::string& path) {
  // A path made of separators alone ends up empty and so means the top directory.
  std::string key = path_key(path);
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

// Maps one character to one character, so an index into the key is also one into the path.
// Repeated separators and `.` parts are kept, so `a//b` and `a/b` are different files.
std::string path_key(const std::string& path) {
  std::string key;
  for (char c : path) key += c == '\\' ? '/' : ascii_lower(c);
  return key;
}

const std::vector<std::uint8_t>& memory_host::file(const std::string& path) const {
  // `files` is keyed by the paths as added, so a direct lookup would miss another spelling. Of two
  // names with the same key, the first in map order is found, as in open().
  for (const auto& [name, bytes] : files) {
    if (path_key(name) == path_key(path)) return bytes;
  }
  throw std::out_of_range("no file " + path);
}

bool memory_host::fails_now(call_kind kind, std::int64_t position) {
  const std::lock_guard<std::recursive_mutex> lock(calls_mutex_);
  // Numbered before the hook runs, so the first call is number 1 and the default fail_call of 0
  // matches none.
  ++calls;
  call_log.push_back({kind, position});
  if (before_call) before_call(calls, call_log.back());
  return calls == fail_call;
}

platform::opened memory_host::open(const std::string& path, platform::open_mode mode) {
  // The readers of a program's other threads may open files too.
  const std::lock_guard<std::recursive_mutex> lock(calls_mutex_);
  // fails_now takes the same mutex again, which works only because it is recursive.
  if (fails_now(call_kind::open, 0)) return {nullptr, {fail_reason}};
  const auto failure_of = [&](const std::map<std::string, std::string>& failing) -> const std::string* {
    for (const auto& [failing_path, reason] : failing) {
      if (path_key(failing_path) == path_key(path)) return &reason;
    }
    return nullptr;
  };
  // Tested before the search, so a listed path fails with its own reason whether or not `files`
  // has it.
  if (const std::string* reason = failure_of(unopenable_files)) return {nullptr, {*reason}};
  for (auto& [name, bytes] : files) {
    if (path_key(name) == path_key(path)) {
      if (mode == platform::open_mode::read_write &&
          std::any_of(read_only_files.begin(), read_only_files.end(),
                      [&](const std::string& denied) { return path_key(denied) == path_key(path); })) {
        return {nullptr, {"Permission denied"}};
      }
      // Recorded only once no refusal is left, so denied and missing files do not appear in either
      // list.
      open_modes.push_back(mode);
      if (mode == platform::open_mode::read_write) opened_for_writing.push_back(path);
      const auto listed = [&](const std::vector<std::string>& paths) {
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& listed_path) {
          return path_key(listed_path) == path_key(path);
        });
      };
      const platform::standard_streams streams{listed(own_output_files), listed(own_error_files)};
      // An unreadable file still opens; its reads fail later. The file keeps a pointer to the
      // reason inside unreadable_files, so that entry must stay while it is open.
      return {std::make_unique<memory_file>(*this, bytes, mode == platform::open_mode::read_write, streams,
                                            failure_of(unreadable_files)),
              {}};
    }
  }
  // The second value is set for a missing file only, which sets this failure apart from the others
  // returned above.
  return {nullptr, {"No such file or directory", true}};
}

std::unique_ptr<platform::host_directory> memory_host::open_directory(const std::string& path) {
  const std::string key = directory_key(path);
  auto directory = std::make_unique<memory_directory>(*this, key.empty() ? "" : key + "/");
  // Failures are stored in the directory object, so the caller gets an object in every case. The
  // call is counted before listing_errors is consulted.
  if (fails_now(call_kind::list, 0)) {
    directory->fail(fail_reason);
    return directory;
  }
  for (const auto& [listed, reason] : listing_errors) {
    if (directory_key(listed) == key) {
      directory->fail(reason);
      return directory;
    }
  }
  // The names are taken now and do not follow later changes to `files`, whereas opening one of
  // them searches `files` afresh.
  directory->list(files);
  return directory;
}

std::optional<std::string> memory_host::environment(const std::string& name) {
  // Unlike paths, variable names are matched with their case. A variable set to nothing is still
  // found.
  const auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

void memory_host::vprint(const char* format, std::va_list args) {
  char line[512];
  std::va_list copy;
  // Formatting uses up an argument list, so the first attempt works on a copy and leaves `args`
  // for the second.
  va_copy(copy, args);
  const int length = std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  if (length <= 0) return;
  // The length leaves out the closing zero: 511 characters still fit in `line`, 512 need the
  // larger buffer.
  if (static_cast<std::size_t>(length) < sizeof line) {
    append_output(line, static_cast<std::size_t>(length));
    return;
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  append_output(text.data(), static_cast<std::size_t>(length));
}

void memory_host::append_output(const char* text, std::size_t length) {
  // Gives 0 rather than a wrapped huge number when a test sets output_room below what `out`
  // already holds. With room for 10 and 8 held, a text of 5 adds 2 characters and marks the output
  // as lost.
  const std::size_t room = out.size() < output_room ? output_room - out.size() : 0;
  out.append(text, std::min(length, room));
  if (length > room) output_lost_ = true;
}

bool memory_host::finish_output() { return !output_lost_; }

void memory_host::print_error(const std::string& prefix, const platform::failure& why) {
  err += prefix + ": " + why.reason + "\n";
}

void memory_host::print_warning(const std::string& line) { err += line + "\n"; }

std::int64_t memory_host::monotonic_milliseconds() {
  ++clock_reads;
  // Returns the time before the step: from 0 with a step of 100, readings are 0, 100, 200. With a
  // step of 0 only sleeping or the test moves the clock.
  const std::int64_t now = clock_ms;
  clock_ms += clock_step_ms;
  return now;
}

}  // namespace testing_host
