/*
 * Splits a table's records into ranges by file position and screens them on worker threads, while
 * the caller collects the findings in order. The constructor lays out the ranges before it starts
 * a thread; each thread then loops in work(), claiming a range under the mutex, screening it
 * unlocked into a local result and storing that under the mutex. Two conditions link the sides:
 * findings() wakes threads held back by the look-ahead limit, and a stored range wakes findings().
 */
#include "scrubtab/range_screen.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "scrubtab/record_source.h"

namespace scrubtab {

range_screen::range_screen(std::vector<std::unique_ptr<platform::host_file>> readers,
                           const record_screen& screen, std::uint16_t header_size, std::uint16_t record_size,
                           std::uint64_t records, std::size_t view_bytes)
    : readers_(std::move(readers)),
      screen_(screen),
      header_size_(header_size),
      record_size_(record_size),
      records_(records),
      view_bytes_(view_bytes),
      batch_records_(std::max<std::size_t>(1, screen_batch_bytes / record_size)),
      ahead_(2 * readers_.size() + 2) {
  std::uint64_t pieces = 0;
  while (first_of_piece(pieces) < records_) ++pieces;
  // The slots keep their places from here on, since findings() hands out references into them. A
  // record longer than a view leaves some ranges empty (first == end); they are still taken and
  // marked done.
  ranges_.resize(static_cast<std::size_t>(pieces));
  for (std::size_t r = 0; r < ranges_.size(); ++r) {
    range_findings& findings = ranges_[r].findings;
    findings.first = first_of_piece(r);
    findings.end = std::min(first_of_piece(r + 1), records_);
    findings.reached = findings.first;
  }
  for (auto& reader : readers_) {
    try {
      threads_.push_back(std::make_unique<platform::worker_thread>([this, &reader] {
        work(*reader);
        // The thread's view is let go and its handle closed here, beside the other threads,
        // rather than one after the other when the screen ends.
        reader.reset();
      }));
    } catch (const std::system_error&) {
      break;  // the threads started so far do the work
    }
  }
}

range_screen::~range_screen() {
  {
    // Set under the mutex, so a thread about to wait can't miss it. A thread in the middle of a
    // range finishes that range first.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  may_go_on_.notify_all();
  threads_.clear();  // waits for each
}

// Rounds up, so a record that straddles two pieces belongs to the one it starts in. With a header
// of 97, records of 100 and views of 1000 bytes, piece 1 starts with record (903 + 99) / 100 = 10,
// at byte 1097; record 9, at 997, stays in piece 0.
std::uint64_t range_screen::first_of_piece(std::uint64_t r) const {
  const std::uint64_t start = r * view_bytes_;
  if (start <= header_size_) return 0;
  return (start - header_size_ + record_size_ - 1) / record_size_;
}

// The marks behind the returned reference last only until the next range is asked for.
const range_findings& range_screen::findings(std::size_t r) {
  std::unique_lock<std::mutex> lock(mutex_);
  asked_ = r + 1;
  // The range before this one is done with: its marks go.
  if (r > 0) ranges_[r - 1].findings.marked = {};
  may_go_on_.notify_all();
  range_done_.wait(lock, [&] { return ranges_[r].done; });
  return ranges_[r].findings;
}

void range_screen::work(platform::host_file& file) {
  for (;;) {
    std::size_t r = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // With 4 readers ahead_ is 10: ranges 0 to 9 may be taken before the first request, and
      // range 10 once range 0 is asked for.
      may_go_on_.wait(lock, [&] { return stopping_ || next_ >= ranges_.size() || next_ < asked_ + ahead_; });
      if (stopping_ || next_ >= ranges_.size()) return;
      r = next_++;
    }
    range_findings findings = screen_range(file, r);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ranges_[r].findings = std::move(findings);
      ranges_[r].done = true;
    }
    range_done_.notify_all();
  }
}

range_findings range_screen::screen_range(platform::host_file& file, std::size_t r) {
  range_findings findings;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    findings.first = ranges_[r].findings.first;
    findings.end = ranges_[r].findings.end;
  }
  try {
    // The screen's results of one batch.
    std::vector<std::uint64_t> words(record_screen::result_words(batch_records_));
    record_source source(file, static_cast<std::uint16_t>(header_size_),
                         static_cast<std::uint16_t>(record_size_), static_cast<std::size_t>(view_bytes_));
    std::uint64_t k = findings.first;
    auto screen_batch = [&](const std::uint8_t* bytes, std::size_t count) {
      screen_.screen(bytes, count, words.data());
    };
    while (k < findings.end) {
      const std::size_t most =
          static_cast<std::size_t>(std::min<std::uint64_t>(batch_records_, findings.end - k));
      const record_run batch = source.records(k, most);
      if (batch.empty()) {
        findings.failed = source.failed();
        if (findings.failed) findings.why = file.last_failure();
        break;
      }
      // A visit that cannot have all of its bytes has the records read anew, with plain reads.
      if (source.visit_records(batch, screen_batch) == visit_end::read_again) continue;
      for (std::size_t w = 0; w < record_screen::result_words(batch.count); ++w) {
        for (std::uint64_t word = words[w]; word != 0; word &= word - 1) {
          if (findings.marked.empty()) {
            findings.marked.resize(record_screen::result_words(findings.end - findings.first));
          }
          // Moves the bit from its place in the batch to its place in the range, as batches need
          // not hold a multiple of 64 records. In the second batch of 2621, bit 3 of word 1 gives
          // i = 2621 + 64 + 3 = 2688, which is bit 0 of marked[42].
          const std::uint64_t i = k - findings.first + w * 64 + static_cast<unsigned>(__builtin_ctzll(word));
          findings.marked[i / 64] |= std::uint64_t{1} << (i % 64);
        }
      }
      k += batch.count;
    }
    findings.reached = k;
  } catch (const std::bad_alloc&) {
    // Drops the partial results, but work() still marks the range done, so findings() doesn't wait
    // forever.
    findings.marked = {};
    findings.reached = findings.first;
    findings.failed = false;
    findings.screened = false;
  }
  return findings;
}

}  // namespace scrubtab
