#include "scrubtab/loading.h"

#include <cstring>
#include <utility>
#include <vector>

#include "scrubtab/table_writer.h"

namespace scrubtab {
namespace {

std::size_t block_cost(std::size_t bytes) { return bytes + block_bookkeeping_bytes; }

// Reads `count` bytes from the absolute position `at`; bytes past the end of the file read as
// zero. False when a read failed.
bool read_at(platform::host_file& file, std::uint64_t at, std::uint8_t* buffer, std::size_t count) {
  if (count == 0) return true;
  std::memset(buffer, 0, count);
  return platform::read_fully_at(file, buffer, count, static_cast<std::int64_t>(at)) >= 0;
}

}  // namespace

bool working_memory::request(std::size_t bytes) {
  if (block_cost(bytes) > working_memory_bytes - in_use_) return false;
  in_use_ += block_cost(bytes);
  return true;
}

void working_memory::release(std::size_t bytes) { in_use_ -= block_cost(bytes); }

std::size_t field_table_bytes(std::uint16_t field_count) {
  return static_cast<std::uint16_t>(sizeof(field_slot) * field_count);
}

std::uint16_t scan_field_count(std::uint16_t header_size) {
  return static_cast<std::uint16_t>(header_size / 32 - 1);
}

void clean_name(const std::array<std::uint8_t, dbf::name_bytes>& stored, char (&name)[dbf::name_bytes]) {
  std::memcpy(name, stored.data(), dbf::name_bytes);
  name[10] = ' ';
  for (std::size_t at = 10; at >= 1 && name[at] == ' '; --at) name[at] = '\0';
}

void check_field(report& report, const field_slot& field) {
  switch (field.type) {
    case dbf::numeric_type:
      return;  // any width and any decimals
    case dbf::character_type:
      if (field.decimals != 0) report.character_field_with_decimals(field.name);
      return;
    case dbf::logical_type:
    case dbf::date_type:
    case dbf::memo_type:
      break;
    default:
      report.unknown_field_type(field.name, field.type);
      return;
  }
  if (field.decimals != 0) {
    report.field_with_decimals(field.name);
  } else if (field.type == dbf::logical_type && field.width != 1) {
    report.field_of_wrong_width(field.name, "Logical", field.width);
  } else if (field.type == dbf::date_type && field.width != 8) {
    report.field_of_wrong_width(field.name, "Date", field.width);
  } else if (field.type == dbf::memo_type && field.width != 10) {
    report.field_of_wrong_width(field.name, "Memo", field.width);
  }
}

bool load_table(platform::host& host, const scrub_settings& settings, report& report, checked_table& table) {
  const auto mode =
      settings.write_corrections ? platform::open_mode::read_write : platform::open_mode::read_shared;
  platform::opened opened = host.open(report.table_path(), mode);
  if (!opened.file) {
    report.table_error(opened.why);
    return false;
  }
  table.file = std::move(opened.file);
  // The report would land in the table itself, and its own bytes would come back in the scan.
  if (platform::refused_as_own_output(host, *table.file, report.table_path())) return false;

  // Only the record count, the header size and the record size are read; with writing on also
  // the first byte, since the count is written only where a table keeps it, and with the memo
  // check on, since it tells the memo file's layout.
  std::uint8_t header[dbf::header_bytes] = {};
  const bool whole = settings.production_index || !settings.index_paths.empty();
  const std::size_t first =
      settings.write_corrections || settings.check_memo || whole ? 0 : dbf::record_count_at;
  const std::size_t last = whole ? dbf::header_bytes : dbf::record_size_at + 2;
  if (!read_at(*table.file, first, header + first, last - first)) {
    report.table_error(table.file->last_failure());
    return false;
  }
  table.header = dbf::decode_header(header);
  table.version = header[0];
  table.flags = header[dbf::table_flags_at];
  table.may_write = settings.write_corrections;
  if (table.may_write) {
    const std::string refusal = version_refusal(header[0]);
    if (!refusal.empty()) {
      table.may_write = false;
      report.nothing_written(refusal);
    }
  }
  // Held for the whole run, as programs that open the table shared hold it: it is refused while
  // another program has the table open exclusively (PACK, REINDEX), and then nothing is written.
  if (table.may_write) {
    switch (table.file->share_whole()) {
      case platform::host_file::lock_outcome::taken:
        break;
      case platform::host_file::lock_outcome::held:
        table.may_write = false;
        report.nothing_written("another program has the table open exclusively");
        break;
      case platform::host_file::lock_outcome::failed:
        table.may_write = false;
        report.lock_failed(table.file->last_failure());
        break;
    }
  }

  table.field_count = scan_field_count(table.header.header_size);
  if (!table.memory.request(field_table_bytes(table.field_count))) {
    report.more_fields_than_handled();
    return false;
  }
  // Only 65,535 fields (a header size below 32) make the request wrap, to 65,520 bytes, which the
  // budget never grants; so a granted request holds every field.
  static_assert(working_memory_bytes < 65520);
  table.field_table.resize(table.field_count);

  const auto failed_call = [&] {
    report.table_error(table.file->last_failure());
    table.field_table = {};
    table.memory.release(field_table_bytes(table.field_count));
    return false;
  };
  // The descriptors lie one after the other from offset 32; they are read in one go, so that a
  // read that fails has the run end before any of them is checked. A table that may be written
  // has the rest of its header read with them, for the check of its layout.
  std::size_t descriptor_area = std::size_t{dbf::descriptor_bytes} * table.field_count;
  if (table.may_write) descriptor_area = table.header.header_size - dbf::descriptors_at;
  std::vector<std::uint8_t> descriptors(descriptor_area);
  if (!read_at(*table.file, dbf::descriptors_at, descriptors.data(), descriptors.size()))
    return failed_call();
  if (table.may_write) {
    // A count may only be written while the file keeps the size it has before the scan; a size
    // that cannot be had leaves nothing to write it against.
    table.size_at_start = table.file->size();
    if (table.size_at_start < 0) return failed_call();
    std::string refusal;
    if (!confirm_layout(*table.file, table.header, descriptors,
                        static_cast<std::uint64_t>(table.size_at_start), refusal)) {
      return failed_call();
    }
    if (!refusal.empty()) {
      table.may_write = false;
      report.nothing_written(refusal);
    }
  }
  std::uint16_t position = 1;  // byte 0 of every record is its deletion marker
  for (std::uint16_t i = 0; i < table.field_count; ++i) {
    const dbf::field_descriptor descriptor =
        dbf::decode_descriptor(descriptors.data() + std::size_t{dbf::descriptor_bytes} * i);
    field_slot& field = table.field_table[i];
    clean_name(descriptor.name, field.name);
    field.type = descriptor.type;
    field.width = descriptor.width;
    field.decimals = descriptor.decimals;
    check_field(report, field);
    // Every field takes its place, whatever the tests found; the sum wraps in 16 bits.
    field.record_offset = position;
    position = static_cast<std::uint16_t>(position + field.width);
  }

  if (!table.memory.request(table.header.record_size)) {
    report.record_size_too_big();
    table.field_table = {};
    table.memory.release(field_table_bytes(table.field_count));
    return false;
  }
  table.record_buffer.resize(table.header.record_size);
  return true;
}

}  // namespace scrubtab
