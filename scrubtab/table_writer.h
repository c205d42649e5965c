// Everything that scrubtab writes into a table, and whether it may: the checks before a writing
// scan, the rules that keep a repair from what only looks like damage, the writes with the reads
// right before them, and the flush. Nothing here prints: each call returns what happened, and the
// report tells it.
//
// Before anything is written, the layout must be the one the header describes. A repair blanks
// byte 0 of records where the header says records start; when the header's sizes do not match
// what the file holds (a record size that is not the fields' sum, a header size past the
// descriptors' end, a byte inserted by a transfer) those positions fall in the middle of field
// data, and a repair would overwrite it. So writing is allowed only when the header's own
// description and the end of the file agree; reading is not affected.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dbf/dbf.h"
#include "platform/host.h"

namespace scrubtab {

// The first byte of a dBase II table.
inline constexpr std::uint8_t dbase_ii_version = 0x02;

// Why a table whose first byte is `version` is never written, as the end of a sentence; "" when
// it may be: a dBase II table keeps other numbers at offset 4 than a record count.
std::string version_refusal(std::uint8_t version);

// Why the header's bytes from offset 32 up to the header size (`descriptor_area`, zeros where the
// file ends first) do not confirm the layout, as the end of a sentence; "" when they do. The
// descriptors run from offset 32 in steps of 32 up to the first whose first byte is the
// terminator, which must lie inside the header; the bytes after it must be all zeros, or exactly
// the backlink of Visual FoxPro; the record size must be 1 plus the fields' widths, a Character
// field's width read either as width + 256 x decimals (long character fields) or alone.
std::string header_refusal(std::span<const std::uint8_t> descriptor_area, std::uint16_t record_size);

// The run of 0x00 and end-of-file bytes that ends a file, from no lower than `data_start`.
struct file_tail {
  std::uint64_t run_start = 0;   // the first byte of the run; the file's size when it is empty
  bool has_mark = false;         // an end-of-file mark lies in the run
  std::uint64_t first_mark = 0;  // the lowest such mark
};

// Why the end of the file does not line up with the records, as the end of a sentence; "" when
// it does: the first end-of-file mark of the closing run must lie where a record starts, and
// without one only zeros may follow the last whole record. A file shorter than its header fails.
std::string tail_refusal(const dbf::dbf_header& header, std::uint64_t file_size, const file_tail& tail);

// Checks the layout of the open table of `file_size` bytes before a writing scan: the header's
// descriptor area, read by the loading and handed in, then the end of the file, read here.
// Returns false when a read failed (the file's last_failure() tells why); otherwise true, with
// `refusal` "" when writing may go on, or why it may not.
bool confirm_layout(platform::host_file& file, const dbf::dbf_header& header,
                    std::span<const std::uint8_t> descriptor_area, std::uint64_t file_size,
                    std::string& refusal);

// The writes of one scan. A repair writes one byte, the blank over a bad deletion marker, and the
// count writes the four bytes at offset 4; each is made only when the bytes it replaces still hold
// what the scan found there, read again right before the write, since another program may use the
// table meanwhile, and only once the report so far has been written out, so that no repair goes
// unreported and no wait for the report's reader happens while a lock is held. Each is made under
// the locks that the programs sharing the table take (app_locks.h): a record's under its record
// locks, the count under the header locks, taken after the report is written out and released
// before anything more is printed; what another program holds is left alone. After a write that
// failed, a read that did, or a lock call that failed, nothing more is written.
//
// Only what is plainly damage is repaired. Records at or past the header's count are data past
// the end of the table (rows a zap left behind, padding, what follows an end-of-file mark), not
// damaged records: no marker there is written, no end-of-file mark is ever overwritten, and the
// count is raised only when every record past it has a valid marker, and never from 0, since a
// zapped table whose old rows remain looks exactly like a table with a stale count of 0. A bad
// marker next to another bad one shows a table shifted or overwritten over a run of records:
// no marker of such a run is written, nor the count when two adjacent records have bad markers.
// The first time each of these two rules keeps a write from happening, the judgement hands its
// reason to the report, which tells it once, before the line it first affects.
class table_writer {
 public:
  // `allowed` is false with writing off, and for a table that must never be written; `host` is
  // the one the report goes to.
  table_writer(platform::host& host, platform::host_file& file, const dbf::dbf_header& header, bool allowed);

  enum class marker_verdict { repair, leave, unreadable };
  struct marker_judgement {
    marker_verdict verdict = marker_verdict::leave;
    // When a rule keeps this repair from happening and has not said so before, why, as a
    // sentence about the table; "" otherwise.
    std::string notice;
  };
  // Judges the bad deletion marker `found` of record k (from 0) of a writing run, before its line
  // is printed: notes what the count's rules need to know, and tells whether the marker may be
  // repaired, reading the markers of the records next to it from the file (`unreadable` when that
  // read failed).
  marker_judgement judge_marker(std::uint64_t k, std::uint8_t found);

  enum class repair {
    written,        // the blank is in the file
    left_alone,     // not allowed, or the file no longer holds what the scan found
    report_failed,  // the report so far could not be written out, so nothing was written
    read_failed,    // the marker, or its neighbours, could not be read again
    write_failed,   // the write of the blank failed
    locked,         // another program holds the record (or the whole file): nothing was written
    lock_failed,    // a lock could not be taken for another reason, so nothing was written
  };
  // Writes the blank over the bad marker `found` of record k when `verdict` is `repair`, the
  // report so far could be written out, the record still lies wholly inside the file and its
  // marker still holds `found`.
  repair repair_marker(std::uint64_t k, std::uint8_t found, marker_verdict verdict);

  // Judges, before the count's line is printed, whether the header's count may become `counted`
  // under the rules above. Returns, when a rule keeps the count from being written and has not
  // said so before, why, as a sentence about the table; "" otherwise.
  std::string judge_count(std::uint32_t counted);

  enum class count_write {
    written,          // the new count is in the header
    left_alone,       // not allowed, or the file changed meanwhile
    failed,           // a read or the write failed; nothing of the new count stayed in the header
    written_in_part,  // the write landed in part and could not be undone: `now_reported` holds
                      // what the header reports now
    locked,           // another program held the header for a second: nothing was written
    lock_failed,      // a lock could not be taken for another reason, so nothing was written
  };
  struct count_result {
    count_write outcome = count_write::left_alone;
    std::uint32_t now_reported = 0;
  };
  // Writes `counted` over the record count when judge_count() allowed it, the report so far
  // could be written out, the header locks could be had (another program's header lock is waited
  // for, without holding any, for at most a second), the size of the file is still
  // `size_at_start`, the count still holds `count_at_start` and the record size is not 0. After a write that landed in part, the bytes
  // that landed are written back as they were; only when that fails too is the count left
  // written in part.
  count_result write_count(std::uint32_t counted, std::uint32_t count_at_start, std::int64_t size_at_start);

  // Makes what was written reach the disk, when anything was. False when that failed.
  bool flush();

  // Why the last of the table's calls that failed failed, for the line about a failed write,
  // read or flush.
  const platform::failure& last_failure() const { return file_.last_failure(); }

 private:
  repair attempt_repair(std::uint64_t k, std::uint8_t found);
  // The count's write once its locks are held.
  count_result write_count_locked(std::uint32_t counted, std::uint32_t count_at_start, std::int64_t size_at_start);
  // `reason` for the rule about data past the end, or for the rule about runs of bad markers, the
  // first time each keeps a write from happening; "" after that.
  std::string past_data(const std::string& reason);
  std::string bad_run(const std::string& reason);

  platform::host& host_;
  platform::host_file& file_;
  std::uint16_t header_size_;
  std::uint16_t record_size_;
  std::uint32_t header_count_;
  bool allowed_;
  bool wrote_ = false;
  // What the scan has seen of bad markers so far.
  bool seen_bad_ = false;
  std::uint64_t last_bad_ = 0;   // the last record with a bad marker
  bool end_mark_seen_ = false;   // the first record at or past the count that holds the end-of-file mark
  bool bad_past_count_ = false;  // a record at or past the count has a bad marker
  bool adjacent_bad_ = false;    // two adjacent records before that mark have bad markers
  bool count_allowed_ = true;
  bool said_past_data_ = false;
  bool said_bad_run_ = false;
};

}  // namespace scrubtab
