#include "scrubtab/record_source.h"

#include <algorithm>

namespace scrubtab {

record_source::record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                             std::size_t view_bytes)
    : file_(file),
      header_size_(header_size),
      record_size_(record_size),
      view_bytes_(view_bytes),
      straddling_(record_size) {}

visit_end record_source::forget_view() {
  view_ = {};
  have_view_ = false;
  view_records_ = 0;
  view_whole_ = false;
  return visit_end::read_again;
}

bool record_source::file_holds(std::uint64_t k) {
  const std::int64_t size = file_.size();
  return size < 0 || header_size_ + (k + 1) * record_size_ <= static_cast<std::uint64_t>(size);
}

void record_source::view_piece_of(std::uint64_t k) {
  const std::uint64_t start = header_size_ + k * record_size_;
  view_start_ = start / view_bytes_ * view_bytes_;
  const platform::file_view view = file_.view(static_cast<std::int64_t>(view_start_), view_bytes_);
  failed_ = view.failed;
  have_view_ = true;
  view_ = view.bytes;
  view_mapped_ = view.mapped;
  view_whole_ = !view.failed && view_.size() == view_bytes_;
  // The first record that begins in the piece is k or a later one, when record k began in the
  // piece before; records before k are never asked for again.
  const std::uint64_t view_end = view_start_ + view_.size();
  view_first_ = k;
  first_at_ = static_cast<std::size_t>(start - view_start_);
  view_records_ = start + record_size_ <= view_end ? (view_end - start) / record_size_ : 0;
}

record_run record_source::records(std::uint64_t k, std::size_t most) {
  if (k < view_first_ || k >= view_first_ + view_records_) {
    if (failed_) return {};
    const std::uint64_t start = header_size_ + k * record_size_;
    // A view that ended early, where the file ended, is made again: the file may have grown since.
    const bool in_viewed_piece = have_view_ && view_whole_ && k >= view_first_ && start >= view_start_ &&
                                 start - view_start_ < view_bytes_;
    if (!in_viewed_piece) view_piece_of(k);
    if (k >= view_first_ + view_records_) {
      // Record k begins in this piece and does not end in the view. When the view holds its piece
      // whole, the record goes on in the next piece and is read on its own; otherwise the file
      // ends within the record, or a read failed.
      if (failed_ || !view_whole_) return {};
      const std::int64_t got = platform::read_fully_at(file_, straddling_.data(), straddling_.size(),
                                                       static_cast<std::int64_t>(start));
      failed_ = got < 0;
      mapped_ = false;
      if (got != static_cast<std::int64_t>(straddling_.size())) return {};
      return {straddling_, 1, k};
    }
  }
  const std::uint64_t skipped = k - view_first_;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(view_records_ - skipped, most));
  mapped_ = view_mapped_;
  const std::size_t at = first_at_ + static_cast<std::size_t>(skipped * record_size_);
  return {view_.subspan(at, count * static_cast<std::size_t>(record_size_)), count, k};
}

}  // namespace scrubtab
