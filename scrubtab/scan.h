// The record scan: every complete record's deletion marker and field bytes are checked, bad
// markers are repaired when writing is on, the header's record count is checked (and repaired),
// and the closing verdict is printed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "scrubtab/loading.h"

namespace scrubtab {

// The bytes that each examined part of a record may hold.
inline constexpr char marker_characters[] = " *";
inline constexpr char date_characters[] = " 0123456789";
inline constexpr char numeric_characters[] = " 0123456789.,-*";
inline constexpr char logical_characters[] = " TFYN?";

// 1 when `c` equals one of the bytes of `set` before its terminating NUL, else 0; so the byte 0
// is in no set.
constexpr int char_in_set(std::uint8_t c, const char* set) {
  for (; *set != '\0'; ++set) {
    if (static_cast<std::uint8_t>(*set) == c) return 1;
  }
  return 0;
}

// For every byte value, whether a field of one type accepts it.
using accept_table = std::array<bool, 256>;

constexpr accept_table accept_table_of(const char* set) {
  accept_table accepted{};
  for (int c = 0; c < 256; ++c) accepted[c] = char_in_set(static_cast<std::uint8_t>(c), set) != 0;
  return accepted;
}

// A Character field accepts every byte from 32 to 127, and 255.
constexpr accept_table character_accept_table() {
  accept_table accepted{};
  for (int c = 0; c < 256; ++c) accepted[c] = (c >= 32 && c <= 127) || c == 255;
  return accepted;
}

// The accepted bytes of a field of this type; nullptr for the types whose bytes are not examined
// (Memo and every type byte that is not a known letter).
const accept_table* accepted_bytes(std::uint8_t type);

// The writes that writing on allows. A repair writes one byte, the blank over a bad deletion
// marker, and the count writes the four bytes at offset 4; each is made only when the bytes it
// replaces still hold what the scan found there, read again right before the write, since
// another program may use the table meanwhile. A write that fails ends all writing; a read that
// fails, or a report that can no longer be written, also ends the scan.
//
// Only what is plainly damage is repaired. Records at or past the header's count are data past
// the end of the table (rows a zap left behind, padding, what follows an end-of-file mark), not
// damaged records: no marker there is written, no end-of-file mark is ever overwritten, and the
// count is raised only when every record past it has a valid marker, and never from 0, since a
// zapped table whose old rows remain looks exactly like a table with a stale count of 0. A bad
// marker next to another bad one shows a table shifted or overwritten over a run of records:
// no marker of such a run is written, nor the count when two adjacent records have bad markers.
// Each of these two rules says once on standard error, before the line it first affects, that it
// kept a write from happening.
class table_writer {
 public:
  // `allowed` is false with writing off, and for a table that must never be written.
  table_writer(scrub_run& run, platform::host_file& file, const dbf::dbf_header& header, bool allowed);

  enum class marker_verdict { repair, leave, unreadable };
  // Judges the bad deletion marker `found` of record k (from 0) of a writing run, before its line
  // is printed: notes what the count's rules need to know, and tells whether the marker may be
  // repaired, reading the markers of the records next to it from the file.
  marker_verdict judge_marker(std::uint64_t k, std::uint8_t found);

  // Ends the open message about the bad deletion marker `found` of record k: with the verdict
  // `repair`, writes the blank over it and prints "Corrected." when the report so far could be
  // written out, the record still lies wholly inside the file and its marker still holds
  // `found`; otherwise prints "No action taken.", then the line on standard error of a failure,
  // if one prevented it. True when the blank was written.
  bool repair_marker(std::uint64_t k, std::uint8_t found, marker_verdict verdict);

  // Judges, before the count's line is printed, whether the header's count may become `counted`
  // under the rules above.
  void judge_count(std::uint32_t counted);

  enum class count_write { written, left_alone, failed, written_in_part };
  // Writes `counted` over the record count when judge_count() allowed it, the report so far
  // could be written out, the size of the file is still `size_at_start`, the count still holds
  // `count_at_start` and the record size is not 0. After a write that landed in part, the bytes
  // that landed are written back as they were; only when that fails too is the count left
  // written in part, and `now_reported` then holds what it reads.
  count_write write_count(std::uint32_t counted, std::uint32_t count_at_start, std::int64_t size_at_start,
                          std::uint32_t& now_reported);

  // Makes what was written reach the disk, when anything was; a failure is reported.
  void flush();

  // True once the scan must not go on: a read of the table failed, or the report could not be
  // written any more.
  bool scan_must_end() const { return scan_must_end_; }

 private:
  enum class repair { written, left_alone, report_failed, read_failed, write_failed };
  repair attempt_repair(std::int64_t at, std::uint8_t found);
  // The line on standard error of the rule about data past the end, or of the rule about runs
  // of bad markers, the first time each keeps a write from happening.
  void say_past_data(const std::string& reason);
  void say_bad_run(const std::string& reason);

  scrub_run& run_;
  platform::host_file& file_;
  std::uint16_t header_size_;
  std::uint16_t record_size_;
  std::uint32_t header_count_;
  bool allowed_;
  bool wrote_ = false;
  bool scan_must_end_ = false;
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

// Checks one complete record held in `record` (record_size bytes; k counts from 0, and the
// messages give k + 1): prints its problems and counts them; with writing on a bad deletion
// marker is repaired through `writer` and then a blank in `record` too. Returns 1 when it changed
// `record`, else 0. Only the bytes inside the record are examined, whatever the fields' offsets
// and widths say.
int check_record(scrub_run& run, const std::vector<field_slot>& field_table, std::uint8_t* record,
                 std::uint16_t record_size, std::uint64_t k, table_writer& writer);

// The rest of the run after the loading: the record loop, the release of record_buffer, the
// record-count check, the verdict, the flush of what was written and the release of
// field_table. The file is left open. The loop ends at the first record that the file does not
// hold whole. A read that fails stops the run there, with a line on standard error and neither
// the count check nor the verdict, which would describe a table that was not read to its end.
void scan_records(scrub_run& run, loaded_table& table);

}  // namespace scrubtab
