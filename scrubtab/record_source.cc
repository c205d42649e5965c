#include "scrubtab/record_source.h"

#include <algorithm>

namespace scrubtab {

record_source::record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                             std::size_t view_bytes)
    : file_(file),
      header_size_(header_size),
      record_size_(record_size),
      records_per_view_(std::max<std::size_t>(1, view_bytes / record_size)) {}

void record_source::notice_shrinking() {
  const auto length = file_.shrunk_to();
  if (!length) return;
  const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(*length, 0));
  records_after_shrinking_ = bytes < header_size_ ? 0 : (bytes - header_size_) / record_size_;
}

std::span<const std::uint8_t> record_source::records(std::uint64_t k, std::size_t most) {
  notice_shrinking();
  if (k >= records_after_shrinking_) return {};
  const std::uint64_t in_view = view_.size() / record_size_;
  if (k < view_first_ || k >= view_first_ + in_view) {
    if (failed_) return {};
    const platform::file_view view =
        file_.view(static_cast<std::int64_t>(header_size_ + k * record_size_), records_per_view_ * record_size_);
    failed_ = view.failed;
    view_ = view.bytes;
    view_first_ = k;
    if (view_.size() < record_size_) return {};
  }
  const std::uint64_t available = std::min<std::uint64_t>(view_first_ + view_.size() / record_size_,
                                                          records_after_shrinking_) - k;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(available, most));
  return view_.subspan(static_cast<std::size_t>((k - view_first_) * record_size_), count * record_size_);
}

bool record_source::holds(std::uint64_t k) {
  notice_shrinking();
  return k < records_after_shrinking_;
}

}  // namespace scrubtab
