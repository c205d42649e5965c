#include "scrubtab/scan.h"

#include <algorithm>
#include <cstring>

#include "scrubtab/record_source.h"
#include "scrubtab/screen.h"

namespace scrubtab {
namespace {

constexpr accept_table date_accepted = accept_table_of(date_characters);
constexpr accept_table numeric_accepted = accept_table_of(numeric_characters);
constexpr accept_table logical_accepted = accept_table_of(logical_characters);
constexpr accept_table character_accepted = character_accept_table();

// Writes `count` bytes at the absolute position `at`. A failing write is not reported; but when
// the seek fails nothing is written, since the bytes would land somewhere else in the table.
void write_at(platform::host_file& file, std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
  if (file.seek(static_cast<std::int64_t>(at), platform::seek_from::start)) file.write(bytes, count);
}

// `counted_all` is false when a failed read ended the scan early: the count is then reported as
// far as it goes, but never written, since it may be short of the records in the file.
void check_record_count(scrub_run& run, loaded_table& table, std::uint32_t records_read, bool counted_all) {
  const std::uint32_t header_count = table.header.record_count;
  if (header_count == records_read || !run.settings.check_count || !run.settings.display_messages) return;
  ++run.problem_count;
  run.host.print("%s: Record count in header is incorrect: ", run.table_path.c_str());
  if (run.settings.write_corrections && counted_all) {
    run.host.print("Corrected.\n");  // announced before the write it announces
    std::uint8_t count[4];
    dbf::put_u32(count, records_read);
    write_at(*table.file, dbf::record_count_at, count, sizeof count);
  } else {
    run.host.print("No action taken.\n");
  }
  run.host.print("     Header reported %u\n", unsigned{header_count});
  run.host.print("     Actual count is %u\n", unsigned{records_read});
  run.host.print("(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n");
}

}  // namespace

const accept_table* accepted_bytes(std::uint8_t type) {
  switch (type) {
    case dbf::date_type:
      return &date_accepted;
    case dbf::numeric_type:
      return &numeric_accepted;
    case dbf::logical_type:
      return &logical_accepted;
    case dbf::character_type:
      return &character_accepted;
    default:
      return nullptr;
  }
}

int check_record(scrub_run& run, const std::vector<field_slot>& field_table, std::uint8_t* record,
                 std::uint16_t record_size, std::uint32_t record_number) {
  int changed = 0;
  const std::uint8_t marker = record[0];
  if (!char_in_set(marker, marker_characters)) {
    ++run.problem_count;
    run.host.print("%s: Record %u: deleted() marker contains invalid character: %u.  ",
                   run.table_path.c_str(), unsigned{record_number}, unsigned{marker});
    if (run.settings.write_corrections) {
      record[0] = dbf::live_marker;
      run.host.print("Corrected.\n");
      changed = 1;
    } else {
      run.host.print("No action taken.\n");
    }
  }
  if (run.settings.set_deleted && record[0] == dbf::deleted_marker) return changed;

  for (const field_slot& field : field_table) {
    const accept_table* accepted = accepted_bytes(field.type);
    if (accepted == nullptr) continue;
    // Bytes that a damaged header places at or past the end of the record are not examined.
    const std::size_t begin = field.record_offset;
    const std::size_t end = std::min<std::size_t>(begin + field.width, record_size);
    for (std::size_t at = begin; at < end; ++at) {
      const std::uint8_t c = record[at];
      if ((*accepted)[c]) continue;
      // Every byte a Character field accepts is non-zero, so such a field says "suspicious" unless
      // its very first byte is a 0.
      const bool suspicious = field.type == dbf::character_type && (at != begin || c != 0);
      ++run.problem_count;
      run.host.print("%s: Record %u: Field %s contains %s character %u.\n", run.table_path.c_str(),
                     unsigned{record_number}, field.name, suspicious ? "suspicious" : "illegal", unsigned{c});
      break;
    }
  }
  return changed;
}

void scan_records(scrub_run& run, loaded_table& table) {
  const std::uint16_t header_size = table.header.header_size;
  const std::uint16_t record_size = table.header.record_size;
  std::uint32_t records_read = 0;  // 32 bits, as counted and printed
  bool counted_all = true;
  // A record size of 0 would give records of no bytes without end: no record is read.
  if (record_size > 0) {
    record_source source(*table.file, header_size, record_size);
    std::vector<screened_field> screened;
    // The fields that check_record can report on, in table order: those of an examined type with
    // at least one byte inside the record. The others print nothing, so they are left out of the
    // loop once here rather than for every record.
    std::vector<field_slot> examined;
    for (const field_slot& field : table.field_table) {
      screened.push_back({field.record_offset, field.width, field.type});
      if (accepted_bytes(field.type) != nullptr && field.width > 0 && field.record_offset < record_size) {
        examined.push_back(field);
      }
    }
    const record_screen screen(screened, record_size);
    std::uint8_t* record = table.record_buffer.data();
    // Records handed out so far, in 64 bits; records_read is its low 32 bits, as printed.
    std::uint64_t taken = 0;
    for (bool more = true; more;) {
      const auto run_of_records = source.records(taken, record_screen::max_records);
      if (run_of_records.empty()) break;  // a partial record, the end of the file, or a failed read
      const std::size_t count = run_of_records.size() / record_size;
      // Only the records the screen marks can hold a problem; the others print and change nothing.
      const std::uint64_t suspects = screen.screen(run_of_records.data(), count);
      for (std::size_t i = 0; i < count && more; ++i) {
        if ((suspects >> i & 1) == 0) continue;
        const std::uint64_t k = taken + i;
        if (!source.holds(k)) {
          more = false;  // another program shortened the file: the scan ends there
          break;
        }
        std::memcpy(record, run_of_records.data() + i * record_size, record_size);
        if (check_record(run, examined, record, record_size, static_cast<std::uint32_t>(k + 1)) &&
            run.settings.write_corrections) {
          // After all of the record's messages; only its deletion marker differs from what was read.
          write_at(*table.file, dbf::record_start(header_size, record_size, k), record, record_size);
        }
      }
      taken += count;
    }
    records_read = static_cast<std::uint32_t>(std::min(taken, source.records_after_shrinking()));
    counted_all = !source.failed();
  }
  table.record_buffer = {};
  table.memory.release(record_size);

  check_record_count(run, table, records_read, counted_all);
  if (run.problem_count == 0 && run.settings.display_messages) {
    run.host.print("%s: Nothing unusual detected.\n", run.table_path.c_str());
  }

  table.field_table = {};
  table.memory.release(field_table_bytes(table.field_count));
}

}  // namespace scrubtab
