#include "scrubtab/record_source.h"

#include <algorithm>

namespace scrubtab {

record_source::record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                             std::size_t block_bytes)
    : file_(file),
      header_size_(header_size),
      record_size_(record_size),
      block_(std::max<std::size_t>(block_bytes, record_size)) {}

const std::uint8_t* record_source::record(std::uint64_t k) {
  const std::uint64_t at = header_size_ + k * record_size_;
  const bool in_block = at >= block_start_ && at - block_start_ + record_size_ <= block_length_;
  if (!in_block) {
    if (failed_) return nullptr;
    fill_from(at);
    if (block_length_ < record_size_) return nullptr;
  }
  return block_.data() + (at - block_start_);
}

void record_source::fill_from(std::uint64_t at) {
  block_start_ = at;
  block_length_ = 0;
  if (!file_.seek(static_cast<std::int64_t>(at), platform::seek_from::start)) {
    failed_ = true;
    return;
  }
  while (block_length_ < block_.size()) {
    const std::int64_t got = file_.read(block_.data() + block_length_, block_.size() - block_length_);
    if (got < 0) failed_ = true;
    if (got <= 0) break;
    block_length_ += static_cast<std::size_t>(got);
  }
}

}  // namespace scrubtab
