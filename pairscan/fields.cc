#include "pairscan/fields.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbf/structure.h"

namespace pairscan {
namespace {

// The first read of a table takes this much, which holds the structure of a table of up to 126
// fields.
constexpr std::size_t first_read_bytes = 4096;

// The header and descriptors of the table being read; one table is read at a time.
std::uint8_t structure[dbf::structure_bytes_max];

bool name_sorts_first(const field_summary& a, const field_summary& b) {
  return name_order(summary_name(a.name), summary_name(b.name)) < 0;
}

}  // namespace

std::string_view summary_name(const std::array<std::uint8_t, dbf::name_bytes>& name) {
  const auto* bytes = reinterpret_cast<const char*>(name.data());
  const void* nul = std::memchr(bytes, 0, name.size());
  return {bytes,
          nul == nullptr ? name.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)};
}

const char* type_word(std::uint8_t type) {
  switch (type) {
    case dbf::character_type:
      return " Char ";
    case dbf::date_type:
      return " Date ";
    case dbf::logical_type:
      return " Log  ";
    case dbf::memo_type:
      return " Memo ";
    case dbf::numeric_type:
      return " Num  ";
    default:
      return " ?Bug?";
  }
}

void print_unable_to_open(platform::host& host, const pair_path& path) {
  host.print("Unable to open %s.\n\n", path.shown.c_str());
}

void print_report_heading(platform::host& host, const std::string& path1, const std::string& path2) {
  host.print("Differences between %s and %s:\n", path1.c_str(), path2.c_str());
  host.print("==================== | ====================\n");
}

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
  auto table = path.directory->open(path.name, platform::open_mode::read_only);
  if (!table) {
    print_unable_to_open(host, path);
    return load_result::abandoned;
  }
  if (!dbf::read_structure(*table, structure, first_read_bytes)) {
    host.print_error(path.shown);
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

  // Fields of the same name keep their file order.
  std::stable_sort(fields.begin(), fields.end(), name_sorts_first);
  return load_result::loaded;
}

bool compare_tables(platform::host& host, const pair_path& path1, const pair_path& path2) {
  std::vector<field_summary> side1;
  std::vector<field_summary> side2;
  load_result loaded = load_field_summaries(host, path1, side1);
  if (loaded == load_result::loaded) loaded = load_field_summaries(host, path2, side2);
  if (loaded != load_result::loaded) return loaded != load_result::read_failed;
  report_walk(host, path1.shown, path2.shown, side1, side2, fields_differ, print_field_cell);
  return true;
}

}  // namespace pairscan
