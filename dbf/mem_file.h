// The MEM memory-variable file: a sequence of entries, each a 32-byte entry header and then the
// value; numbers are little-endian. The header holds the variable name (11 bytes, NUL-padded) at
// offset 0, the type letter C, N, D or L at offset 11 (bit 7 is not part of it) and, for C, the
// length of the value at offset 16 (16 bits), which counts the value's closing NUL; a length of 0
// is the largest value, 65,536 bytes. The value takes that many bytes for C, 8 for N and D, 1 for
// L, and the next entry follows straight after it. One more byte may follow the last entry, an
// end-of-file mark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbf/dbf.h"

namespace dbf {

constexpr std::size_t memvar_header_bytes = 32;
constexpr std::size_t memvar_name_at = 0;  // name_bytes, NUL-padded
constexpr std::size_t memvar_type_at = 11;
constexpr std::size_t memvar_length_at = 16;  // uint16, type C only
constexpr std::uint8_t memvar_type_mask = 0x7f;

// The bytes of the value that follows an entry header of this type (without bit 7) and length
// word; 0 for a type that no MEM file holds. A variable's type letters are those of the table's
// field types. A C length word counts the value's closing NUL, so a word of 0 stands for the
// largest value, 65,535 characters and the NUL.
constexpr std::uint32_t memvar_value_bytes(std::uint8_t type, std::uint16_t length_word) {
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

}  // namespace dbf
