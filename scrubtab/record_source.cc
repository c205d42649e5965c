#include "scrubtab/record_source.h"

#include <algorithm>

namespace scrubtab {

record_source::record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                             std::size_t view_bytes)
    : file_(file),
      header_size_(header_size),
      record_size_(record_size),
      records_per_view_(std::max<std::size_t>(1, view_bytes / record_size)) {}

std::span<const std::uint8_t> record_source::records(std::uint64_t k, std::size_t most) {
  const std::uint64_t in_view = view_.size() / record_size_;
  if (k < view_first_ || k >= view_first_ + in_view) {
    if (failed_) return {};
    const platform::file_view view = file_.view(static_cast<std::int64_t>(header_size_ + k * record_size_),
                                                records_per_view_ * record_size_);
    failed_ = view.failed;
    mapped_ = view.mapped;
    view_ = view.bytes;
    view_first_ = k;
    if (view_.size() < record_size_) return {};
  }
  const std::uint64_t available = view_first_ + view_.size() / record_size_ - k;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(available, most));
  return view_.subspan(static_cast<std::size_t>((k - view_first_) * record_size_), count * record_size_);
}

}  // namespace scrubtab
