#include "pairscan/fields.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbf/structure.h"

namespace pairscan {
namespace {

// The header and descriptors of the table being read; one table is read at a time.
std::uint8_t structure[dbf::structure_bytes_max];

}  // namespace

void print_field_cell(platform::host& host, const field_summary& field) {
  const std::string_view name = summary_name(field.name);
  host.print("%-10.*s", static_cast<int>(name.size()), name.data());
  host.print("%s", type_word(field.type));
  if (field.type == dbf::numeric_type) {
    host.print("%2u %1u", unsigned{field.width}, unsigned{field.decimals});
  } else {
    host.print("%2u  ", unsigned{field.width});
  }
}

bool fields_differ(const field_summary& a, const field_summary& b) {
  return a.type != b.type || a.width != b.width || (a.type == dbf::numeric_type && a.decimals != b.decimals);
}

load_result load_field_summaries(platform::host& host, const pair_path& path,
                                 std::vector<field_summary>& fields) {
  fields.clear();
  const std::unique_ptr<platform::host_file> table =
      path.directory->open(path.name, platform::open_mode::read_only).file;
  if (!table) {
    print_unable_to_open(host, path);
    return load_result::abandoned;
  }
  if (!dbf::read_structure(*table, structure, table_first_read_bytes)) {
    host.print_error(path.shown, table->last_failure());
    table->close();
    return load_result::read_failed;
  }
  table->close();  // the table was only read; a failing close loses nothing

  // Bytes a short file does not deliver read as zero, so it still gives every field its header
  // announces.
  const int count = dbf::field_count(dbf::get_u16(structure + dbf::header_size_at));
  fields.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const dbf::field_descriptor descriptor = dbf::decode_descriptor(
        structure + dbf::descriptors_at + static_cast<std::size_t>(i) * dbf::descriptor_bytes);
    fields.push_back({descriptor.name, descriptor.type, descriptor.width, descriptor.decimals});
  }

  sort_by_name(fields);
  return load_result::loaded;
}

bool compare_tables(platform::host& host, const pair_path& path1, const pair_path& path2) {
  return compare_pair(host, path1, path2, load_field_summaries, fields_differ, print_field_cell);
}

}  // namespace pairscan
