#include "pairscan/fields.h"

#include <algorithm>
#include <cstring>

namespace pairscan {
namespace {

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

bool load_field_summaries(platform::host& host, const pair_path& path, std::vector<field_summary>& fields) {
  fields.clear();
  auto table = host.open(path.on_disk, platform::open_mode::read_only);
  if (!table) {
    print_unable_to_open(host, path);
    return false;
  }

  // Bytes the file does not deliver read as zero, so a short table still gives every field its
  // header announces.
  std::uint8_t header_size_bytes[2] = {};
  table->seek(dbf::header_size_at, platform::seek_from::start);
  platform::read_fully(*table, header_size_bytes, sizeof header_size_bytes);
  const int count = dbf::field_count(dbf::get_u16(header_size_bytes));

  if (count > 0) {
    std::vector<std::uint8_t> descriptors(static_cast<std::size_t>(count) * dbf::descriptor_bytes, 0);
    table->seek(dbf::descriptors_at, platform::seek_from::start);
    platform::read_fully(*table, descriptors.data(), descriptors.size());
    fields.reserve(static_cast<std::size_t>(count));
    for (std::size_t at = 0; at < descriptors.size(); at += dbf::descriptor_bytes) {
      const dbf::field_descriptor descriptor = dbf::decode_descriptor(descriptors.data() + at);
      fields.push_back({descriptor.name, descriptor.type, descriptor.width, descriptor.decimals});
    }
  }
  table->close();  // the table was only read; a failing close loses nothing

  // Fields of the same name keep their file order.
  std::stable_sort(fields.begin(), fields.end(), name_sorts_first);
  return true;
}

void compare_tables(platform::host& host, const pair_path& path1, const pair_path& path2) {
  std::vector<field_summary> side1;
  std::vector<field_summary> side2;
  if (!load_field_summaries(host, path1, side1)) return;
  if (!load_field_summaries(host, path2, side2)) return;
  report_walk(host, path1.shown, path2.shown, side1, side2, fields_differ, print_field_cell);
}

}  // namespace pairscan
