// The one place where the scan gets the bytes of its records. They come through views of the
// file (a mapping where the host can map files, a buffer otherwise), each of which covers one
// whole piece of the file: the pieces are view_bytes long and lie one after the other from the
// file's start, so a mapping begins and ends where the system keeps the file's pages in large
// pieces, and it maps each of them at once. The scan pays a few system calls per view rather than
// per record, while each record is still found from its own absolute 64-bit position,
// header_size + k * record_size. A record that begins in one piece and ends in the next is read
// on its own with a positioned read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/host.h"

namespace scrubtab {

// Records one after the other: `count` of them in `bytes`.
struct record_run {
  std::span<const std::uint8_t> bytes;
  std::size_t count = 0;
  bool empty() const { return count == 0; }
};

class record_source {
 public:
  // The pieces of 2 MiB in which the system keeps a large file's pages in the cache.
  static constexpr std::size_t default_view_bytes = 2 * 1024 * 1024;

  // `record_size` must not be 0; `view_bytes` is the length of the pieces.
  record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                std::size_t view_bytes = default_view_bytes);

  // The whole records from record k (counted from 0) on, at most `most` of them (1 or more),
  // one after the other; valid until the next call or forget_view(). Empty when the file does not
  // hold record k whole: it ends within the record, or a read failed. After a failed read
  // nothing more is read, so no later record is handed out either.
  record_run records(std::uint64_t k, std::size_t most);

  // Drops the current view, after the file has taken it away (a guarded read of it failed), so
  // that the next records() reads its records anew.
  void forget_view();

  // True once a read of the file has failed.
  bool failed() const { return failed_; }

  // True when the records that records() handed out last come from a mapping (see
  // platform::file_view).
  bool mapped() const { return mapped_; }

 private:
  // Makes the view of the piece that holds the first byte of record k.
  void view_piece_of(std::uint64_t k);

  platform::host_file& file_;
  std::uint64_t header_size_;
  std::uint64_t record_size_;
  std::uint64_t view_bytes_;
  std::span<const std::uint8_t> view_;
  bool have_view_ = false;
  bool view_mapped_ = false;
  std::uint64_t view_start_ = 0;  // the file offset of view_[0]
  // The records that lie wholly inside the view: view_records_ of them from record view_first_,
  // the first of them at view_[first_at_].
  std::uint64_t view_first_ = 0;
  std::uint64_t view_records_ = 0;
  std::size_t first_at_ = 0;
  // Whether the view holds all of its piece, so that a record that begins in it and does not end
  // in it goes on in the next piece; otherwise the file ended there, or a read failed.
  bool view_whole_ = false;
  std::vector<std::uint8_t> straddling_;  // one record that goes on in the next piece
  bool mapped_ = false;
  bool failed_ = false;
};

}  // namespace scrubtab
