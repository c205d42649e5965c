/*
 * Tells an index file's format from its header and handles the text stored in it. The header tests
 * run first; the extension then picks among those that hold, and content alone decides where it
 * settles nothing. The expression helpers look for a NUL within the given length and never read
 * past it.
 */
#include "dbf/index_file.h"

#include <algorithm>

#include "dbf/bytes.h"

namespace dbf {
namespace {

// Whether an NTX signature word is one: 6, or 3 in the oldest files, each +1 with a FOR
// condition, and the runtime's flags above bit 2.
bool ntx_signature(std::uint16_t word) {
  const std::uint16_t kind = word & 0x7;
  return kind == 3 || kind == 4 || kind == 6 || kind == 7;
}

}  // namespace

index_format index_format_of(const std::uint8_t* bytes, std::size_t length, const std::string& extension) {
  if (length < 512) return index_format::unknown;
  // The sum is an int, so a key length near 65535 cannot wrap into a match; length 10 needs item
  // size 18.
  const bool ntx_like = length >= ntx_page_bytes && ntx_signature(get_u16(bytes + ntx_signature_at)) &&
                        get_u16(bytes + ntx_item_size_at) == get_u16(bytes + ntx_key_length_at) + 8;
  const std::uint8_t options = bytes[cdx_options_at];
  const bool cdx_like =
      length >= cdx_header_bytes && (options & cdx_compact) != 0 && get_u16(bytes + cdx_key_length_at) > 0;
  const bool ndx_like = get_u16(bytes + ndx_key_length_at) > 0 &&
                        get_u16(bytes + ndx_keys_per_block_at) > 0 && get_u16(bytes + ndx_key_type_at) <= 1;
  const bool mdx_like = bytes[0] == 2 || bytes[0] == 3;
  if (extension == "NTX" && ntx_like) return index_format::ntx;
  if (extension == "CDX" && cdx_like) return index_format::cdx;
  if (extension == "IDX" && cdx_like) return index_format::idx_compact;
  // No header test backs this answer: whatever fails cdx_like counts as uncompressed.
  if (extension == "IDX") return index_format::idx;
  if (extension == "NDX" && ndx_like) return index_format::ndx;
  if (extension == "MDX" && mdx_like) return index_format::mdx;
  if (ntx_like) return index_format::ntx;
  if (cdx_like) return (options & cdx_compound) != 0 ? index_format::cdx : index_format::idx_compact;
  if (ndx_like) return index_format::ndx;
  // MDX is not tried without its extension: an old NTX signature of 3 passes that one-byte test
  // too.
  return index_format::unknown;
}

bool expression_text(const std::uint8_t* bytes, std::size_t length, bool empty_allowed) {
  const std::uint8_t* end = std::find(bytes, bytes + length, 0);
  if (end == bytes + length) return false;
  if (end == bytes && !empty_allowed) return false;
  // Printable: no control byte; letters of other code pages (bytes from 0x80) are allowed.
  return std::all_of(bytes, end, [](std::uint8_t b) { return b >= 0x20 && b != 0x7F; });
}

// Without a NUL the result is all `length` bytes.
std::string expression_of(const std::uint8_t* bytes, std::size_t length) {
  const std::uint8_t* end = std::find(bytes, bytes + length, 0);
  return std::string(bytes, end);
}

std::string printable_name(std::string name) {
  for (char& c : name) {
    // Where char is signed, bytes from 0x80 would compare as negative and become '?' without this
    // cast.
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return name;
}

}  // namespace dbf
