// The memo files that go with tables whose fields point into them: a 512-byte header, then blocks
// of the header's block size counted from the start of the file (the header fills block 0, or the
// first blocks when they are smaller), each memo starting at the beginning of a block. Three
// layouts:
//   dBase III .DBT  blocks of 512 bytes; the next free block at 0 (uint32); a memo's text runs up
//                   to an end mark of 0x1A bytes
//   dBase IV .DBT   the block length at 20 (uint16, 0 for 512); at 0 the head of the chain of
//                   freed blocks; each memo begins FF FF 08 00 and its length (uint32), which
//                   counts those eight bytes
//   FoxPro .FPT     big-endian: the next free block at 0 (uint32) and the block size at 6
//                   (uint16); each memo begins with its type (uint32) and its length (uint32),
//                   which does not count those eight bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dbf {

enum class memo_format { dbase_iii, dbase_iv, foxpro };

// The header that every memo file starts with, whatever its block size.
inline constexpr std::size_t memo_header_bytes = 512;

inline constexpr std::size_t dbase_iii_next_free_at = 0;  // uint32
inline constexpr std::uint64_t dbase_iii_block_bytes = 512;
inline constexpr std::uint8_t dbase_iii_end_mark = 0x1A;

inline constexpr std::size_t dbase_iv_block_length_at = 20;  // uint16; 0 stands for 512
inline constexpr std::uint8_t dbase_iv_memo_mark[4] = {0xFF, 0xFF, 0x08, 0x00};
inline constexpr std::size_t dbase_iv_memo_length_at = 4;  // uint32, the mark and itself included

inline constexpr std::size_t foxpro_next_free_at = 0;    // uint32, big-endian
inline constexpr std::size_t foxpro_block_size_at = 6;   // uint16, big-endian
inline constexpr std::size_t foxpro_memo_length_at = 4;  // uint32, big-endian, after the 8 bytes

// The bytes before the text of a dBase IV or FoxPro memo.
inline constexpr std::size_t memo_head_bytes = 8;

// The layout that goes with a table whose first byte is `table_version`: FoxPro's for 0xF5 and
// the 0x30 family, dBase IV's for 0x8B and 0x8E, dBase III's for every other.
memo_format memo_format_of(std::uint8_t table_version);

// Whether `table_version` is one of the 0x30 family (0x30 to 0x32), whose W fields hold 4-byte
// pointers and whose B fields are doubles.
bool foxpro_family(std::uint8_t table_version);

// True when a field of this type and width holds a memo pointer in a table whose first byte is
// `table_version`: M and G of width 10 (ASCII digits) or 4 (a 32-bit number); W of width 4 in
// the tables of the 0x30 family; B of width 10 outside them (in them B is a double).
bool holds_memo_pointer(std::uint8_t table_version, std::uint8_t type, std::uint8_t width);

// The memo file's path: the table's path as printed with the extension of its last component
// (or none) replaced by .DBT or .FPT.
std::string memo_path_of(const std::string& table_path, memo_format format);

// What a pointer field holds.
enum class pointer_value { none, block, invalid };

// Reads the pointer of `width` (4 or 10) bytes at `bytes`: 10 ASCII bytes are blanks (none) or
// leading blanks and then digits only; 4 bytes are a little-endian number, 0 for none.
pointer_value read_pointer(const std::uint8_t* bytes, std::uint8_t width, std::uint64_t& block);

// The numbers of a memo file's header. `valid` is false when the header is not whole or an FPT
// gives a block size of 0; then no block can be checked.
struct memo_layout {
  bool valid = false;
  std::uint64_t block_size = 0;
  // The next free block, for the layouts that keep one there (dBase IV keeps the head of the
  // chain of freed blocks instead, which says nothing about the used space).
  bool has_next_free = false;
  std::uint64_t next_free = 0;
};

// Decodes the first `length` bytes of a memo file (at most memo_header_bytes are looked at).
memo_layout decode_memo_header(memo_format format, const std::uint8_t* bytes, std::size_t length);

}  // namespace dbf
