/*
 * Tells which memo layout goes with a table, names the memo file, and turns raw pointer fields and
 * memo headers into numbers. The table's first byte picks a format, and that format then picks the
 * extension and the header decoding. Callers hand in the bytes; no file is opened here and no
 * state is kept between calls.
 */
#include "dbf/memo_file.h"

#include <algorithm>
#include <cstring>

#include "dbf/bytes.h"
#include "dbf/dbf.h"

namespace dbf {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

}  // namespace

bool foxpro_family(std::uint8_t table_version) { return table_version >= 0x30 && table_version <= 0x32; }

bool dbt_holds_dbase_iv_memos(const std::uint8_t* bytes, std::size_t length) {
  // A version byte of 3 wins even when bytes 20 and 21 are not 0.
  if (length < memo_header_bytes || bytes[dbase_iii_version_at] == dbase_iii_version) return false;
  if (get_u16(bytes + dbase_iv_block_length_at) != 0) return true;
  // The mark lies just past the header, so 512 bytes can't show it; at least 516 are needed.
  return length >= memo_header_bytes + sizeof dbase_iv_memo_mark &&
         std::memcmp(bytes + memo_header_bytes, dbase_iv_memo_mark, sizeof dbase_iv_memo_mark) == 0;
}

memo_format memo_format_of(std::uint8_t table_version) {
  if (table_version == 0xF5 || foxpro_family(table_version)) return memo_format::foxpro;
  if (table_version == 0x8B || table_version == 0x8E) return memo_format::dbase_iv;
  return memo_format::dbase_iii;
}

bool holds_memo_pointer(std::uint8_t table_version, std::uint8_t type, std::uint8_t width) {
  switch (type) {
    case memo_type:
    case general_type:
      return width == 10 || width == 4;
    case blob_type:
      return width == 4 && foxpro_family(table_version);
    case binary_type:
      return width == 10 && !foxpro_family(table_version);
    default:
      return false;
  }
}

std::string memo_path_of(const std::string& table_path, memo_format format) {
  // Finds where the last component starts, so that a folder's dot isn't cut at: in OLD.DIR/CUST it
  // starts at 8 and the dot is at 3, so the whole path stays.
  std::size_t component = table_path.size();
  while (component > 0 && !is_separator(table_path[component - 1])) --component;
  const std::size_t dot = table_path.rfind('.');
  const std::size_t stem = dot != std::string::npos && dot >= component ? dot : table_path.size();
  return table_path.substr(0, stem) + (format == memo_format::foxpro ? ".FPT" : ".DBT");
}

pointer_value read_pointer(const std::uint8_t* bytes, std::uint8_t width, std::uint64_t& block) {
  block = 0;
  if (width == 4) {
    block = get_u32(bytes);
    return block == 0 ? pointer_value::none : pointer_value::block;
  }
  // Must come before the digit scan, where a NUL is neither blank nor digit and would make the
  // field invalid.
  if (std::all_of(bytes, bytes + width, [](std::uint8_t b) { return b == 0; })) return pointer_value::none;
  std::size_t at = 0;
  while (at < width && bytes[at] == ' ') ++at;
  const std::size_t digits = at;
  // Ten digits reach 9999999999, more than 32 bits hold.
  for (; at < width && bytes[at] >= '0' && bytes[at] <= '9'; ++at) block = block * 10 + (bytes[at] - '0');
  const std::size_t after = at;
  while (at < width && bytes[at] == ' ') ++at;
  // Here block keeps the digits read so far (12 for "12a"), so use it only when the result is
  // pointer_value::block.
  if (at < width) return pointer_value::invalid;
  // All blanks, or digits that read as 0: no memo.
  if (after == digits || block == 0) return pointer_value::none;
  return pointer_value::block;
}

memo_layout decode_memo_header(memo_format format, const std::uint8_t* bytes, std::size_t length) {
  memo_layout layout;
  if (length < memo_header_bytes) return layout;
  switch (format) {
    case memo_format::dbase_iii:
      layout.block_size = dbase_iii_block_bytes;
      layout.has_next_free = true;
      layout.next_free = get_u32(bytes + dbase_iii_next_free_at);
      break;
    case memo_format::dbase_iv:
      layout.block_size = get_u16(bytes + dbase_iv_block_length_at);
      if (layout.block_size == 0) layout.block_size = 512;
      break;
    case memo_format::foxpro:
      layout.block_size = get_u16_big(bytes + foxpro_block_size_at);
      // Leaves valid false, so a block size of 0 is never handed on as usable.
      if (layout.block_size == 0) return layout;
      layout.has_next_free = true;
      layout.next_free = get_u32_big(bytes + foxpro_next_free_at);
      break;
  }
  layout.valid = true;
  return layout;
}

}  // namespace dbf
