// The one place where the scan gets the bytes of its records. They come through views of the
// file a few megabytes long (a mapping where the host can map files, a buffer otherwise), so the
// scan pays one system call per view rather than per record, while each record is still found
// from its own absolute 64-bit position, header_size + k * record_size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/host.h"

namespace scrubtab {

class record_source {
 public:
  static constexpr std::size_t default_view_bytes = 4 * 1024 * 1024;

  // `record_size` must not be 0. A view always holds at least one record.
  record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                std::size_t view_bytes = default_view_bytes);

  // The whole records from record k (counted from 0) on, at most `most` of them, one after the
  // other; valid until the next call or forget_view(). Empty when the file does not hold record k
  // whole: it ends within the record, or a read failed. After a failed read nothing more is
  // read, so no later record is handed out either.
  std::span<const std::uint8_t> records(std::uint64_t k, std::size_t most);

  // Drops the current view, after the file has taken it away (a guarded read of it failed), so
  // that the next records() reads its records anew.
  void forget_view() { view_ = {}; }

  // True once a read of the file has failed.
  bool failed() const { return failed_; }

  // True when the records of the current view come from a mapping (see platform::file_view).
  bool mapped() const { return mapped_; }

 private:
  platform::host_file& file_;
  std::uint64_t header_size_;
  std::uint64_t record_size_;
  std::size_t records_per_view_;
  std::span<const std::uint8_t> view_;
  std::uint64_t view_first_ = 0;  // the record at view_[0]
  bool mapped_ = false;
  bool failed_ = false;
};

}  // namespace scrubtab
