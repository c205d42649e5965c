#include "pairscan/memfiles.h"

#include <algorithm>

#include "pairscan/fields.h"

namespace pairscan {
namespace {

constexpr std::uint8_t character_type = 'C';
constexpr std::uint8_t numeric_type = 'N';
constexpr std::uint8_t date_type = 'D';
constexpr std::uint8_t logical_type = 'L';

bool name_sorts_first(const memvar_summary& a, const memvar_summary& b) {
  return name_order(summary_name(a.name), summary_name(b.name)) < 0;
}

// The bytes of the value that follows an entry header of this type and length word; 0 for a type
// that no MEM file holds. A C length word counts the value's closing NUL, so a word of 0 stands
// for the largest value, 65,535 characters and the NUL.
std::uint32_t value_bytes(std::uint8_t type, std::uint16_t length_word) {
  switch (type) {
    case numeric_type:
    case date_type:
      return 8;
    case logical_type:
      return 1;
    case character_type:
      return length_word == 0 ? 0x10000 : length_word;
    default:
      return 0;
  }
}

// Reads the entries from the current position to the end of the file. False when an entry is
// invalid or does not end within the file; the entries before it are kept in `memvars`.
bool read_entries(platform::host_file& file, std::vector<memvar_summary>& memvars) {
  for (;;) {
    std::uint8_t header[memvar_header_bytes] = {};
    const std::int64_t got = platform::read_fully(file, header, sizeof header);
    if (got <= 1) return true;  // the end, or the one end-of-file byte that may follow the last entry
    if (got < static_cast<std::int64_t>(sizeof header)) return false;

    memvar_summary memvar;
    std::copy_n(header + memvar_name_at, memvar.name.size(), memvar.name.begin());
    memvar.type = header[memvar_type_at] & memvar_type_mask;
    const std::uint16_t length_word = dbf::get_u16(header + memvar_length_at);
    memvar.length = memvar.type == character_type ? static_cast<std::uint16_t>(length_word - 1) : 0;
    const std::uint32_t value = value_bytes(memvar.type, length_word);
    if (value == 0) return false;

    // The value ends within the file when its last byte can be read.
    std::uint8_t last_byte;
    file.seek(value - 1, platform::seek_from::current);
    if (platform::read_fully(file, &last_byte, 1) != 1) return false;
    memvars.push_back(memvar);
  }
}

}  // namespace

void print_memvar_cell(platform::host& host, const memvar_summary& memvar) {
  const std::string_view name = summary_name(memvar.name);
  host.print("%-10.*s", static_cast<int>(name.size()), name.data());
  host.print("%s", type_word(memvar.type));
  if (memvar.type == character_type) {
    host.print("%2u  ", unsigned{memvar.length});
  } else {
    host.print("    ");
  }
}

bool memvars_differ(const memvar_summary& a, const memvar_summary& b) {
  return a.type != b.type || (a.type == character_type && a.length != b.length);
}

bool load_memvar_summaries(platform::host& host, const pair_path& path,
                           std::vector<memvar_summary>& memvars) {
  memvars.clear();
  auto file = host.open(path.on_disk, platform::open_mode::read_only);
  if (!file) {
    print_unable_to_open(host, path);
    return false;
  }
  const bool valid = read_entries(*file, memvars);
  if (!valid) host.print("Invalid .MEM file\n");
  file->close();  // the file was only read; a failing close loses nothing
  if (!valid) return false;

  // Variables of the same name keep their file order.
  std::stable_sort(memvars.begin(), memvars.end(), name_sorts_first);
  return true;
}

void compare_memfiles(platform::host& host, const pair_path& path1, const pair_path& path2) {
  std::vector<memvar_summary> side1;
  std::vector<memvar_summary> side2;
  if (!load_memvar_summaries(host, path1, side1)) return;
  if (!load_memvar_summaries(host, path2, side2)) return;
  report_walk(host, path1.shown, path2.shown, side1, side2, memvars_differ, print_memvar_cell);
}

}  // namespace pairscan
