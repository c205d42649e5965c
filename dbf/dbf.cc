/*
 * Turns raw header and descriptor bytes into structs, at the offsets dbf.h names, without checking
 * lengths or values.
 */
#include "dbf/dbf.h"

#include <algorithm>

namespace dbf {

dbf_header decode_header(const std::uint8_t* bytes) {
  return {get_u32(bytes + record_count_at), get_u16(bytes + header_size_at), get_u16(bytes + record_size_at)};
}

field_descriptor decode_descriptor(const std::uint8_t* bytes) {
  field_descriptor descriptor;
  std::copy_n(bytes + name_at, name_bytes, descriptor.name.begin());
  descriptor.type = bytes[type_at];
  descriptor.width = bytes[width_at];
  descriptor.decimals = bytes[decimals_at];
  return descriptor;
}

// The division drops a trailing terminator byte or partial descriptor: 97 / 32 - 1 is 2.
int field_count(std::uint16_t header_size) { return header_size / 32 - 1; }

}  // namespace dbf
