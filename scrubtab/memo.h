// The check of the memo file that goes with a table (the word --memo): which fields hold memo
// pointers, where the memo file is, its header, and for every checked record whether each of its
// pointers leads to a sound memo that no other pointer shares. The memo file is only ever read,
// with positioned reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbf/dbf.h"
#include "dbf/memo_file.h"
#include "platform/host.h"
#include "scrubtab/loading.h"
#include "scrubtab/screen.h"

namespace scrubtab {

// One field that holds memo pointers.
struct pointer_field {
  std::uint16_t record_offset;
  std::uint8_t width;
  char name[dbf::name_bytes];
};

// The memo file of one run and what the record checks have learnt of it.
struct memo_check {
  std::vector<pointer_field> fields;
  std::unique_ptr<platform::host_file> file;
  std::string path;  // as the report prints it
  dbf::memo_format format = dbf::memo_format::dbase_iii;
  dbf::memo_layout layout;
  std::uint64_t file_size = 0;
  // One bit per block of the memo file: in `used` set for the blocks of every sound memo seen
  // so far, in `starts` for the first block of each. They grow as far as the memos reach.
  std::vector<std::uint64_t> used;
  std::vector<std::uint64_t> starts;
  // The table, read again only to name the record that holds a block used twice: the first
  // checked record that points at the block where the holding memo starts.
  platform::host_file* table_file = nullptr;
  std::uint16_t header_size = 0;
  std::uint16_t record_size = 0;
  bool skip_deleted = false;
  // What that reading has found: for each block number, the first record (as the report numbers
  // it) and pointer field (into `fields`) that point at it, among the first `looked_through`
  // records. Sound memo files never need it.
  struct first_pointer {
    std::uint32_t record;
    std::uint16_t field;
  };
  std::unordered_map<std::uint64_t, first_pointer> pointed_at;
  std::uint64_t looked_through = 0;
  // The piece of the memo file read last, from `window_start`: memos that follow one another
  // in the file, as their records mostly do, are read a piece at a time rather than one
  // positioned read each.
  std::vector<std::uint8_t> window;
  std::uint64_t window_start = 0;
};

// The pieces in which the memo file is read.
inline constexpr std::size_t memo_window_bytes = 64 * 1024;

// Sets `bytes` to up to `count` (at most memo_window_bytes) bytes of the memo file from `at`,
// fewer where the file ends, taken from the window, which is read anew from `at` when it does
// not hold them all. False when that read failed.
bool read_memo(memo_check& memo, std::uint64_t at, std::size_t count, std::span<const std::uint8_t>& bytes);

// Finds and opens the memo file of a loaded table (whose first byte is `table.version`) and reads
// its header. Returns false when no record is to be checked: the table has no pointer fields
// (nothing printed), or the memo file is missing or its header invalid (one report line, counted
// as a problem), or it cannot be opened or read (a line on standard error, and the run fails).
bool open_memo(scrub_run& run, const loaded_table& table, memo_check& memo);

// The pointer fields that lie wholly inside records of `record_size` bytes: the others are
// never examined.
std::vector<pointer_field> pointer_fields_inside(const memo_check& memo, std::uint16_t record_size);

// The bytes that mark_pointing() keeps of each record: its marker, the bytes of each of the
// `fields` in their order, and the record's last byte.
std::size_t kept_bytes(const std::vector<pointer_field>& fields);

// For `count` (1 or more) records of `record_size` bytes one after the other from `records`,
// sets bit i % 64 of pointing[i / 64] when one of the `fields` (all of them inside the record)
// of record i holds something other than "no memo" (all blanks in 10 bytes, 0 in 4); the
// result_words(count) words are overwritten and their bits past `count` left clear. It keeps
// kept_bytes(fields) bytes of record i from kept[i * kept_bytes(fields)], so that the pointers
// can be checked without the record. It only reads the records, so a record source may run it
// over a view.
void mark_pointing(const std::vector<pointer_field>& fields, const std::uint8_t* records,
                   std::uint16_t record_size, std::size_t count, std::uint64_t* pointing, std::uint8_t* kept);

// Checks the pointer fields of record k (from 0) held in `record`: prints a line for each
// pointer that does not lead to a sound memo of its own, and counts it. A read of the memo file
// that fails is told on standard error and ends the memo check, not the run.
void check_memo_pointers(scrub_run& run, memo_check& memo, const std::uint8_t* record,
                         std::uint16_t record_size, std::uint64_t k);

// The same for the bytes that mark_pointing() kept of record k with the same `fields`, which are
// memo.fields less those that do not lie inside the record.
void check_kept_pointers(scrub_run& run, memo_check& memo, const std::vector<pointer_field>& fields,
                         const std::uint8_t* kept, std::uint64_t k);

}  // namespace scrubtab
