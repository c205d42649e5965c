// The DBF table format, as all three programs read it: a 32-byte header, one 32-byte field
// descriptor per field, and then the records, each `record_size` bytes, the first of which is the
// deletion marker. All numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dbf/bytes.h"

namespace dbf {

constexpr std::size_t header_bytes = 32;
constexpr std::size_t record_count_at = 4;  // uint32
constexpr std::size_t header_size_at = 8;   // uint16: file offset of the first record
constexpr std::size_t record_size_at = 10;  // uint16: bytes per record, the deletion marker included
constexpr std::size_t table_flags_at = 28;  // bit 0: the table has a production index (CDX, MDX)

constexpr std::size_t descriptor_bytes = 32;
constexpr std::size_t descriptors_at = 32;  // file offset of the first field descriptor
constexpr std::size_t name_at = 0;
constexpr std::size_t name_bytes = 11;  // up to 10 characters, the rest NUL
constexpr std::size_t type_at = 11;
constexpr std::size_t width_at = 16;  // uint8
constexpr std::size_t decimals_at = 17;  // uint8

// Byte 0 of every record.
constexpr std::uint8_t live_marker = ' ';
constexpr std::uint8_t deleted_marker = '*';
// Whether `byte` is one of the two, as byte 0 of a sound record is.
constexpr bool valid_marker(std::uint8_t byte) { return byte == live_marker || byte == deleted_marker; }

// The byte that applications write where the next descriptor would begin, after the last one.
constexpr std::uint8_t descriptor_terminator = 0x0D;
// The end-of-file mark that applications write after the last record.
constexpr std::uint8_t end_of_file_mark = 0x1A;
// The bytes after the descriptors' terminator that Visual FoxPro keeps in the header for the
// path of the database the table belongs to.
constexpr std::size_t backlink_bytes = 263;

// The known field types; the letters are compared exactly, so a lower-case letter is unknown.
constexpr std::uint8_t character_type = 'C';
constexpr std::uint8_t numeric_type = 'N';
constexpr std::uint8_t logical_type = 'L';
constexpr std::uint8_t date_type = 'D';
constexpr std::uint8_t memo_type = 'M';
// The other types whose fields may point into the table's memo file, in the dialects that have
// them: General (OLE objects), Blob (Visual FoxPro) and Binary (dBase; in a FoxPro table the
// same letter is a Double). Only scrubtab's memo check reads them; elsewhere they are unknown.
constexpr std::uint8_t general_type = 'G';
constexpr std::uint8_t blob_type = 'W';
constexpr std::uint8_t binary_type = 'B';

struct dbf_header {
  std::uint32_t record_count;  // the number of records the header announces
  std::uint16_t header_size;
  std::uint16_t record_size;
};

struct field_descriptor {
  std::array<std::uint8_t, name_bytes> name;  // as stored, not necessarily NUL-terminated
  std::uint8_t type;
  std::uint8_t width;
  std::uint8_t decimals;
};

// Decodes the 32 header bytes.
dbf_header decode_header(const std::uint8_t* bytes);

// Decodes one 32-byte field descriptor.
field_descriptor decode_descriptor(const std::uint8_t* bytes);

// The number of field descriptors the header size announces: header_size / 32 - 1, so from -1
// (a header size below 32: no descriptors to read) to 2046.
int field_count(std::uint16_t header_size);

// The file offset of record k (counted from 0); 64-bit, so it never wraps.
inline std::uint64_t record_start(std::uint16_t header_size, std::uint16_t record_size, std::uint64_t k) {
  return header_size + k * record_size;
}

}  // namespace dbf
