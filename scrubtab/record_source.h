// The one place where the scan gets the bytes of its records. Records are read through a block
// buffer, so that a scan pays one system call per block rather than one per record, while each
// record is still found from its own absolute 64-bit position, header_size + k * record_size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace scrubtab {

class record_source {
 public:
  static constexpr std::size_t default_block_bytes = 256 * 1024;

  // `record_size` must not be 0. A block always holds at least one record.
  record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                std::size_t block_bytes = default_block_bytes);

  // The record_size bytes of record k (counted from 0), valid until the next call. nullptr when
  // the file does not hold the whole record: it ends within the record, or a read failed. After a
  // failed read or seek nothing more is read, so no later record is handed out either.
  const std::uint8_t* record(std::uint64_t k);

  // True once a read or a seek of the file has failed.
  bool failed() const { return failed_; }

 private:
  // Reads one block from the absolute position `at`.
  void fill_from(std::uint64_t at);

  platform::host_file& file_;
  std::uint64_t header_size_;
  std::uint64_t record_size_;
  std::vector<std::uint8_t> block_;
  std::uint64_t block_start_ = 0;  // file position of block_[0]
  std::size_t block_length_ = 0;   // bytes of block_ that the file delivered
  bool failed_ = false;
};

}  // namespace scrubtab
