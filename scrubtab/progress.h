// The progress line of a long scan: once the scan has run for a second, and only while standard
// error is a terminal, one status line tells the table, how much of the file has been read, the
// records done so far and the time the rest should take, redrawn a few times a second. The host
// erases it before any other output, and it is erased when the scan ends. Where standard error
// is not a terminal, or the user turned it off, nothing is drawn and no clock is read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace scrubtab {

// The first drawing comes this long after the scan began, and the next ones at least this far
// apart, in milliseconds.
inline constexpr std::int64_t progress_delay_ms = 1000;
inline constexpr std::int64_t progress_interval_ms = 250;

class scan_progress {
 public:
  // For a scan of `file`, a table of records of `record_size` bytes after `header_size` bytes;
  // `wanted` is false when the user turned the line off.
  scan_progress(platform::host& host, const std::string& table_path, bool wanted, platform::host_file& file,
                std::uint16_t header_size, std::uint16_t record_size);
  // Erases the line, when one is shown.
  ~scan_progress();
  scan_progress(const scan_progress&) = delete;
  scan_progress& operator=(const scan_progress&) = delete;

  // Called as the scan goes on: `records` records have been handled so far.
  void records_done(std::uint64_t records);

 private:
  platform::host& host_;
  const std::string& table_path_;
  bool active_ = false;
  std::uint64_t file_size_ = 0;
  std::uint16_t header_size_ = 0;
  std::uint16_t record_size_ = 0;
  std::int64_t started_ms_ = 0;
  std::int64_t drawn_ms_ = 0;
  bool drawn_ = false;
};

// The text of the line: the table, the share of the file read, the records done and the time
// left, estimated from the pace so far (`elapsed_ms` for the bytes after the header read so far).
std::string progress_text(const std::string& table_path, std::uint64_t file_size, std::uint16_t header_size,
                          std::uint16_t record_size, std::uint64_t records, std::int64_t elapsed_ms);

}  // namespace scrubtab
