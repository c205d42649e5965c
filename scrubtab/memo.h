// The check of the memo file that goes with a table (the word --memo): which fields hold memo
// pointers, where the memo file is, its header, and for every checked record whether each of its
// pointers leads to a sound memo that no other pointer shares. The memo file is only ever read,
// with positioned reads.
//
// The scan drives the check record by record, in table order, beside its own check of each
// record: while it screens a batch of records it has the checker mark those that hold a pointer
// and keep their pointer bytes (mark_batch), and then for each marked record it has the checker
// check the pointers, from the kept bytes where they suffice (check_kept), else from the record
// (check). A read of the memo file that fails ends the check; the scan goes on without it.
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
#include "scrubtab/report.h"
#include "scrubtab/settings.h"

namespace scrubtab {

// One field that holds memo pointers.
struct pointer_field {
  std::uint16_t record_offset;
  std::uint8_t width;
  char name[dbf::name_bytes];
};

// The pieces in which the memo file is read.
inline constexpr std::size_t memo_window_bytes = 64 * 1024;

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

// The memo file and the piece of it read last, from `window_start`: memos that follow one
// another in the file, as their records mostly do, are read a piece at a time rather than one
// positioned read each.
struct memo_reader {
  std::unique_ptr<platform::host_file> file;
  dbf::memo_format format = dbf::memo_format::dbase_iii;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> window;
  std::uint64_t window_start = 0;
};

// One bit per block of the memo file: in `used` set for the blocks of every sound memo seen so
// far, in `starts` for the first block of each. They grow as far as the memos reach.
struct block_maps {
  std::vector<std::uint64_t> used;
  std::vector<std::uint64_t> starts;
};

class memo_checker {
 public:
  // Finds and opens the memo file of `table` and reads its header. Null when no record is to be
  // checked: the table has no pointer field that lies inside its records (nothing reported), or
  // the memo file is missing or its header invalid (a problem reported), or it cannot be opened
  // or read (a line on standard error, and the run fails). The table's file must outlive the
  // checker, which reads records again to name the holder of a memo used twice.
  static std::unique_ptr<memo_checker> open(platform::host& host, const scrub_settings& settings,
                                            report& report, const checked_table& table);

  memo_checker(const memo_checker&) = delete;
  memo_checker& operator=(const memo_checker&) = delete;

  // Makes room for batches of up to `most` records; called before the first batch.
  void size_batches(std::size_t most);
  // Marks the records of a batch of `count` (at most `most`) that hold a pointer, and keeps
  // their bytes. It only reads the records and allocates nothing, so it may run under a view's
  // guard and be left part-way.
  void mark_batch(const std::uint8_t* records, std::size_t count);
  // Word w of the batch's marks: bit b for record 64 * w + b of the batch. 0 once the check has
  // ended, or has reached the table's end mark.
  std::uint64_t marks(std::size_t w) const { return ended_ || past_end_mark_ ? 0 : marks_[w]; }
  // Whether the bytes kept of record i of the batch suffice to check its pointers. A mapping
  // reads as zeros past the end of a file that was shortened, so for a record whose last byte
  // is 0 the scan must first see that the file still holds it.
  bool kept_suffice(std::size_t i) const { return kept_[i * kept_stride_ + kept_stride_ - 1] != 0; }
  // Checks the pointers of record k (from 0), which is record i of the batch, from the bytes
  // kept of it; or from `record`, its bytes read anew. A record marked deleted has its pointers
  // checked only when its fields are (the d setting). From the first record at or past the
  // header's count that begins with the end-of-file mark, no pointer is checked: that record
  // and what follows are no records.
  void check_kept(std::size_t i, std::uint64_t k);
  void check(const std::uint8_t* record, std::uint64_t k);
  // True once a read failed and the check ended.
  bool ended() const { return ended_; }

 private:
  memo_checker(report& report, platform::host_file& table_file, const checked_table& table,
               bool skip_deleted);

  // The first checked record and pointer field that point at a block, as find_pointer() finds it.
  struct first_pointer {
    std::uint32_t record;  // as the report numbers it
    std::uint16_t field;   // into fields_
  };
  // A memo that got a line and still holds its blocks [start, end): one used twice, or one that
  // runs over the next free block. `holder` points at it first.
  struct held_memo {
    std::uint64_t start;
    std::uint64_t end;
    first_pointer holder;
  };
  enum class lookup { found, not_found, failed };

  void check_pointer(std::size_t f, const std::uint8_t* bytes, std::uint64_t k);
  // Whether record k, whose first byte is `marker`, is the table's end mark or lies past it.
  bool past_end_mark(std::uint64_t k, std::uint8_t marker);
  void hold(std::uint64_t start, std::uint64_t end, first_pointer holder);
  lookup find_pointer(std::uint64_t start, std::uint64_t k, first_pointer& found);

  report& report_;
  // The pointer fields that lie wholly inside the record, in table order; the others are never
  // examined.
  std::vector<pointer_field> fields_;
  bool skip_deleted_;
  memo_reader memo_;
  std::string path_;  // as the report prints it
  dbf::memo_layout layout_;
  // The blocks of the memos that got no line, which never share one.
  block_maps blocks_;
  // The memos with a line that still hold their blocks, each span once; only a damaged memo file
  // has any.
  std::vector<held_memo> held_;
  // The table, read again only to name the record that holds a block used twice: the first
  // checked record that points at the block where the holding memo starts.
  platform::host_file& table_file_;
  std::uint16_t header_size_;
  std::uint16_t record_size_;
  std::uint32_t header_count_;  // the record count the table's header gives
  // What that reading has found: for each block number, the first record and pointer field that
  // point at it, among the first `looked_through_` records. Sound memo files never need it.
  std::unordered_map<std::uint64_t, first_pointer> pointed_at_;
  std::uint64_t looked_through_ = 0;
  // The batch: a bit per record that holds a pointer, and the bytes kept of each record.
  std::vector<std::uint64_t> marks_;
  std::size_t kept_stride_;
  std::vector<std::uint8_t> kept_;
  bool ended_ = false;
  bool past_end_mark_ = false;
};

}  // namespace scrubtab
