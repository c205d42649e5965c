/*
 * Fills the caller's buffer in stages: a first read, a top-up to the 32 header bytes, then a
 * top-up to the size those bytes announce. The stages share the count of delivered bytes and the
 * end-of-file flag.
 */
#include "dbf/structure.h"

#include <algorithm>
#include <cstring>

namespace dbf {

std::size_t structure_bytes(std::uint16_t header_size) {
  // Clamping -1 to 0 before the cast keeps a header size below 32 from becoming a huge unsigned
  // product.
  return header_bytes + static_cast<std::size_t>(std::max(field_count(header_size), 0)) * descriptor_bytes;
}

bool read_structure(platform::host_file& file, std::uint8_t* buffer, std::size_t first_read) {
  const std::int64_t got = file.read(buffer, std::clamp(first_read, header_bytes, structure_bytes_max));
  if (got < 0) return false;
  std::size_t delivered = static_cast<std::size_t>(got);
  // Only an empty first read means the end here; a short one is topped up.
  bool ended = got == 0;
  // Reads on until `wanted` bytes are in the buffer or the file has ended.
  const auto read_up_to = [&](std::size_t wanted) {
    if (ended || delivered >= wanted) return true;
    const std::int64_t more = platform::read_fully(file, buffer + delivered, wanted - delivered);
    if (more < 0) return false;
    delivered += static_cast<std::size_t>(more);
    ended = delivered < wanted;
    return true;
  };

  if (!read_up_to(header_bytes)) return false;
  // The header size is taken from the buffer next, so missing bytes must be zero by now: a file of
  // 8 bytes announces size 0 and no descriptors.
  if (delivered < header_bytes) {
    std::memset(buffer + delivered, 0, header_bytes - delivered);
    delivered = header_bytes;  // the file has ended: nothing more is read
  }
  const std::size_t wanted = structure_bytes(get_u16(buffer + header_size_at));
  if (!read_up_to(wanted)) return false;
  if (delivered < wanted) std::memset(buffer + delivered, 0, wanted - delivered);
  return true;
}

}  // namespace dbf
