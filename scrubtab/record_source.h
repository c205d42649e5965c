// The one place where the scan gets the bytes of its records, and the one owner of what reading
// them may meet. They come through views of the file (a mapping where the host can map files, a
// buffer otherwise), each of which covers one whole piece of the file: the pieces are view_bytes
// long and lie one after the other from the file's start, so a mapping begins and ends where the
// system keeps the file's pages in large pieces, and it maps each of them at once. The scan pays a
// few system calls per view rather than per record, while each record is still found from its own
// absolute 64-bit position, header_size + k * record_size. A record that begins in one piece and
// ends in the next is read on its own with a positioned read.
//
// The bytes of a mapping are touched only by a visitor that the scan hands in and the source runs
// under the file's guard, since a page of a mapping may be unreadable (an I/O error) or lie past
// the end of a file that another program shortened. When a byte cannot be had, the source drops
// the view and says so as the visit's value; the next records() then reads those records anew,
// after a fault with plain reads, which tell a failed read from the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/host.h"

namespace scrubtab {

// Records one after the other: `count` of them in `bytes`, the first of them record `first`
// (counted from 0).
struct record_run {
  std::span<const std::uint8_t> bytes;
  std::size_t count = 0;
  std::uint64_t first = 0;
  bool empty() const { return count == 0; }
};

// How a visit of records ended.
enum class visit_end {
  done,        // the visitor ran over all of its bytes
  read_again,  // they could not all be had: the visitor may have been left part-way, the view is
               // gone, and records() reads the records from there anew
};

class record_source {
 public:
  // The pieces of 2 MiB in which the system keeps a large file's pages in the cache.
  static constexpr std::size_t default_view_bytes = 16 * 1024 * 1024;

  // `record_size` must not be 0; `view_bytes` is the length of the pieces.
  record_source(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                std::size_t view_bytes = default_view_bytes);

  // The whole records from record k (counted from 0) on, at most `most` of them (1 or more),
  // one after the other. Their bytes are for the visits below only, and only until the next call
  // or a visit that ends in read_again. Empty when the file does not hold record k whole: it ends
  // within the record, or a read failed. After a failed read nothing more is read, so no later
  // record is handed out either.
  record_run records(std::uint64_t k, std::size_t most);

  // Runs `visit(bytes, count)` over the records of `run`, which records() handed out last, under
  // the file's guard. `visit` only reads the bytes: no allocation, no output, no object with a
  // destructor, since it may be left in the middle.
  template <typename visitor>
  visit_end visit_records(const record_run& run, visitor& visit);

  // Runs `visit(bytes)` over record i of `run` alone, as visit_records() does. The page of a
  // mapping in which a shortened file now ends reads as zero past that end, without a fault; so a
  // record whose last byte is 0 there is one the file must be seen to hold still, and when it no
  // longer does, the visit ends in read_again too.
  template <typename visitor>
  visit_end visit_record(const record_run& run, std::size_t i, visitor& visit);

  // True once a read of the file has failed.
  bool failed() const { return failed_; }

 private:
  // Makes the next records() read its records anew, after a visit of them did not end well.
  visit_end forget_view();
  // Whether the file, at the size it has now, holds record k whole. When the size cannot be had,
  // the record is taken as held.
  bool file_holds(std::uint64_t k);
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

template <typename visitor>
visit_end record_source::visit_records(const record_run& run, visitor& visit) {
  auto work = [&] { visit(run.bytes.data(), run.count); };
  return platform::guarded(file_, work) ? visit_end::done : forget_view();
}

template <typename visitor>
visit_end record_source::visit_record(const record_run& run, std::size_t i, visitor& visit) {
  const std::uint8_t* bytes = run.bytes.data() + i * record_size_;
  std::uint8_t last = 0;
  auto work = [&] {
    visit(bytes);
    last = bytes[record_size_ - 1];
  };
  if (!platform::guarded(file_, work)) return forget_view();
  if (mapped_ && last == 0 && !file_holds(run.first + i)) return forget_view();
  return visit_end::done;
}

}  // namespace scrubtab
