// The record scan: every complete record's deletion marker and field bytes are checked, bad
// markers are repaired when writing is on, the header's record count is checked (and repaired),
// and the closing verdict is printed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "scrubtab/index_check.h"
#include "scrubtab/loading.h"
#include "scrubtab/memo.h"
#include "scrubtab/record_source.h"
#include "scrubtab/report.h"
#include "scrubtab/settings.h"
#include "scrubtab/table_writer.h"

namespace scrubtab {

// The bytes that each examined part of a record may hold.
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

// What check_record() did that the scan must know.
enum class record_check {
  checked,    // the record's problems are reported
  repaired,   // so are they, and its bad deletion marker was repaired
  scan_ends,  // so are they, and the scan must not go on: a read of the table failed, or the
              // report could no longer be written, so no repair is made after it
};

// Checks the marker and fields of one complete record held in `record` (record_size bytes; k
// counts from 0, and the messages give k + 1) and reports its problems; with writing on a bad
// deletion marker is repaired through `writer` and then a blank in `record` too, and the line
// about it ends in what the writer did. Only the bytes inside the record are examined, whatever
// the fields' offsets and widths say.
record_check check_record(const scrub_settings& settings, report& report,
                          const std::vector<field_slot>& field_table, std::uint8_t* record,
                          std::uint16_t record_size, std::uint64_t k, table_writer& writer);

// How the scan shares out its work. A table whose records hold parallel_from_bytes or more, and
// that the system holds in memory, is screened on up to max_scan_threads threads, as many as the
// processors allow; from the disk, threads would only make the reads jump about. The programs
// keep these values; tests and the benchmark alone set others, through tune_scan().
inline constexpr std::uint64_t parallel_from_bytes = 64 * 1024 * 1024;
inline constexpr unsigned max_scan_threads = 8;
struct scan_tuning {
  // 0: as above; otherwise the number of threads that screen, whatever the table's size and
  // wherever its pages are (1: the scan's own thread alone).
  unsigned threads = 0;
  std::size_t view_bytes = record_source::default_view_bytes;
};
// Every scan after this call takes `tuning`. The programs never call it.
void tune_scan(const scan_tuning& tuning);

// The rest of the run after the loading: the record loop, the release of record_buffer, the
// record-count check, the verdict, the flush of what was written and the release of
// field_table. The file is left open. The loop ends at the first record that the file does not
// hold whole. A read that fails stops the run there, with a line on standard error and neither
// the count check nor the verdict, which would describe a table that was not read to its end.
// With `memo` (the memo check on), each record's pointers are checked after its own check; with
// `indexes` (the index check on), the index files are checked after the records, before the
// count.
void scan_records(platform::host& host, const scrub_settings& settings, report& report, checked_table& table,
                  memo_checker* memo, index_check* indexes = nullptr);

}  // namespace scrubtab
