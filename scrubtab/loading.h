// The loading of a table before its records are scanned: the open in the mode the settings ask
// for, the three header values, the field descriptors with their six tests and their positions
// within a record, and the two blocks of working memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "platform/host.h"
#include "scrubtab/report.h"
#include "scrubtab/settings.h"

namespace scrubtab {

// One loaded field, 16 bytes.
struct field_slot {
  char name[dbf::name_bytes];   // cleaned: NUL-terminated, at most 10 characters
  std::uint8_t type;            // as stored; no case change
  std::uint16_t record_offset;  // position of the field's first byte within a record
  std::uint8_t width;
  std::uint8_t decimals;
};
static_assert(sizeof(field_slot) == 16);

// The working memory that field_table and record_buffer come from: one fixed budget, the room
// that the program's 64 KB data segment leaves for the two blocks, so that a table that cannot be
// handled fails the same way on every machine. Each block also costs a few bytes of bookkeeping.
inline constexpr std::size_t working_memory_bytes = 59200;
inline constexpr std::size_t block_bookkeeping_bytes = 4;

class working_memory {
 public:
  // True when a block of `bytes` fits in what is left, which it then takes.
  bool request(std::size_t bytes);
  // Gives back a block of `bytes` taken before.
  void release(std::size_t bytes);
  std::size_t in_use() const { return in_use_; }

 private:
  std::size_t in_use_ = 0;
};

// The table being checked, as the loading hands it to the record scan.
struct checked_table {
  std::unique_ptr<platform::host_file> file;  // stays open until the run ends
  dbf::dbf_header header{};                   // record_count, header_size and record_size as read
  std::uint16_t field_count = 0;
  std::vector<field_slot> field_table;      // every record_offset filled in
  std::vector<std::uint8_t> record_buffer;  // record_size bytes
  working_memory memory;
  // With writing on, whether anything may be written into the table: not into a dBase II table,
  // which keeps other numbers at offset 4 than a record count, nor into one whose layout its
  // header and the end of the file do not confirm (see table_writer.h).
  bool may_write = false;
  // With writing, the memo check or the index check on, the table's first byte and its flags
  // (byte 28: bit 0 a production index); 0 otherwise.
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  // With writing on, the size of the file before the scan, which the count is written against.
  std::int64_t size_at_start = -1;
};

// The field count from the header size alone: header_size / 32 - 1, modulo 65,536, so a header
// size below 32 gives 65,535.
std::uint16_t scan_field_count(std::uint16_t header_size);

// The name of a descriptor, cleaned: byte 10 becomes a blank, then trailing blanks from position
// 10 down to 1 become NUL up to the first byte that is not a blank. Position 0 never changes.
void clean_name(const std::array<std::uint8_t, dbf::name_bytes>& stored, char (&name)[dbf::name_bytes]);

// The size of the field_table request: 16 bytes per field, computed modulo 65,536, so 65,535
// fields ask for 65,520 bytes.
std::size_t field_table_bytes(std::uint16_t field_count);

// Runs the six field tests on one loaded field; reports at most one problem.
void check_field(report& report, const field_slot& field);

// The loading sequence. Returns false when the run ends here (the open failed, the table is the
// program's own output, its header or descriptors could not be read, or one of the two blocks
// could not be had), after the message that says so; true when the scan may go on.
bool load_table(platform::host& host, const scrub_settings& settings, report& report, checked_table& table);

}  // namespace scrubtab
