#include "scrubtab/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace scrubtab {

std::string progress_text(const std::string& table_path, std::uint64_t file_size, std::uint16_t header_size,
                          std::uint16_t record_size, std::uint64_t records, std::int64_t elapsed_ms) {
  // The scan reads up to the end of the last whole record: a partial record or the end-of-file
  // byte after the last one is not read, so the share is of the file up to there.
  const std::uint64_t body_total =
      file_size > header_size && record_size > 0 ? (file_size - header_size) / record_size * record_size : 0;
  const std::uint64_t body_done = records * record_size;
  const std::uint64_t body_left = body_total > body_done ? body_total - body_done : 0;
  const std::uint64_t end = header_size + body_total;
  const std::uint64_t read = std::min(end, header_size + body_done);
  const unsigned percent = end == 0 ? 100 : static_cast<unsigned>(read * 100 / end);
  char left[32] = "?";
  if (body_done > 0) {
    // At the pace so far; in floating point, since milliseconds times bytes may pass 64 bits.
    const double left_ms = static_cast<double>(std::max<std::int64_t>(elapsed_ms, 0)) *
                           static_cast<double>(body_left) / static_cast<double>(body_done);
    const auto seconds = static_cast<unsigned long long>(std::ceil(left_ms / 1000));
    if (seconds >= 3600) {
      std::snprintf(left, sizeof left, "%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
      std::snprintf(left, sizeof left, "%llu:%02llu", seconds / 60, seconds % 60);
    }
  }
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, ": %u%% read, %llu records done, %s left", percent,
                static_cast<unsigned long long>(records), left);
  return table_path + numbers;
}

scan_progress::scan_progress(platform::host& host, const std::string& table_path, bool wanted,
                             platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size)
    : host_(host), table_path_(table_path), header_size_(header_size), record_size_(record_size) {
  if (!wanted || !host.error_is_terminal()) return;
  const std::int64_t size = file.size();
  active_ = true;
  file_size_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  started_ms_ = host.monotonic_milliseconds();
}

scan_progress::~scan_progress() {
  if (drawn_) host_.clear_status();
}

void scan_progress::records_done(std::uint64_t records) {
  if (!active_) return;
  const std::int64_t now = host_.monotonic_milliseconds();
  if (now - started_ms_ < progress_delay_ms) return;
  if (drawn_ && now - drawn_ms_ < progress_interval_ms) return;
  host_.show_status(progress_text(table_path_, file_size_, header_size_, record_size_, records, now - started_ms_));
  drawn_ = true;
  drawn_ms_ = now;
}

}  // namespace scrubtab
