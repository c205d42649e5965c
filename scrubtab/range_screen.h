// The screen of a big table on several threads. The records are cut into ranges, one for each
// piece of the file that the views cover (the records whose first byte lies in the piece), and
// each thread takes the next range not yet taken, screens it through a handle of its own on the
// same open file, with views and a guard of its own, and keeps the records it marks. The scan
// takes the ranges' findings in record order on its own thread and does everything else there
// as it does for one thread: the exact check of the marked records, the lines, the repairs, the
// count. So the report is the same whatever the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host.h"
#include "scrubtab/screen.h"

namespace scrubtab {

// The bytes of records that one visit screens: enough that the visit's own cost vanishes even
// for the shortest records, few enough that its records are still in the processor's cache when
// the marked ones are checked.
inline constexpr std::size_t screen_batch_bytes = 256 * 1024;

// What the screen of one range found.
struct range_findings {
  std::uint64_t first = 0;  // the range's records: [first, end)
  std::uint64_t end = 0;
  // The first record not screened: `end` once the range was screened to its end; earlier when a
  // read failed there (`failed`, for the reason `why`) or the file no longer holds that record.
  std::uint64_t reached = 0;
  bool failed = false;
  platform::failure why;
  // False when the thread could not hold the findings (memory ran out): the scan reads the
  // range itself.
  bool screened = true;
  // Bit i % 64 of marked[i / 64] for record first + i that the screen marks; empty when none is.
  std::vector<std::uint64_t> marked;
};

class range_screen {
 public:
  // Screens the `records` records of a table (`header_size`, `record_size`) with `screen`, on one
  // thread per reader, through views of `view_bytes`. Threads that cannot be started are done
  // without; threads() tells how many run, and with none findings() must not be asked.
  range_screen(std::vector<std::unique_ptr<platform::host_file>> readers, const record_screen& screen,
               std::uint16_t header_size, std::uint16_t record_size, std::uint64_t records,
               std::size_t view_bytes);
  // Stops the threads and waits for them.
  ~range_screen();
  range_screen(const range_screen&) = delete;
  range_screen& operator=(const range_screen&) = delete;

  std::size_t threads() const { return threads_.size(); }
  std::size_t ranges() const { return ranges_.size(); }
  // The findings of range r, once its screen is done; the ranges are asked for in order, each
  // once. Asking for range r lets the threads go on past it: they screen no further ahead of the
  // ranges asked for than a few ranges each, so the findings held stay few.
  const range_findings& findings(std::size_t r);

 private:
  struct range_slot {
    range_findings findings;
    bool done = false;
  };

  void work(platform::host_file& file);
  // The screen of range r through `file`.
  range_findings screen_range(platform::host_file& file, std::size_t r);
  // The first record whose first byte lies at or past the start of piece r.
  std::uint64_t first_of_piece(std::uint64_t r) const;

  std::vector<std::unique_ptr<platform::host_file>> readers_;
  const record_screen& screen_;
  std::uint64_t header_size_;
  std::uint64_t record_size_;
  std::uint64_t records_;
  std::uint64_t view_bytes_;
  std::size_t batch_records_;
  std::size_t ahead_;  // how many ranges past the one asked for the threads may take

  std::mutex mutex_;
  std::condition_variable range_done_;  // a thread finished a range
  std::condition_variable may_go_on_;   // the scan asked for a range, or the threads must stop
  std::vector<range_slot> ranges_;
  std::size_t next_ = 0;   // the next range no thread has taken
  std::size_t asked_ = 0;  // the ranges asked for so far
  bool stopping_ = false;
  std::vector<std::unique_ptr<platform::worker_thread>> threads_;
};

}  // namespace scrubtab
