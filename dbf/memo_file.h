// The memo files that go with tables whose fields point into them: a 512-byte header, then blocks
// of the header's block size counted from the start of the file (the header fills block 0, or the
// first blocks when they are smaller), each memo starting at the beginning of a block. Three
// layouts:
//   dBase III .DBT  blocks of 512 bytes; the next free block at 0 (uint32), a version byte of 3
//                   at 16 where the writer keeps one; a memo's text runs up to its first 0x1A,
//                   which ends it (writers put a second one after it, or leave what the block
//                   held before)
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
inline constexpr std::size_t dbase_iii_version_at = 16;
inline constexpr std::uint8_t dbase_iii_version = 3;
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
// the 0x30 family, dBase IV's for 0x8B and 0x8E, dBase III's for every other, unless the .DBT
// itself says dBase IV (dbt_holds_dbase_iv_memos()).
memo_format memo_format_of(std::uint8_t table_version);

// Whether a .DBT, whose first `length` bytes are at `bytes`, holds dBase IV memos: its byte 16 is
// not dBase III's version 3, and either it keeps a block length at 20 or the block after its
// header begins with the dBase IV memo mark. dBase III writers leave 0 at 20 or put the version
// there beside it; the writers of dBase IV memos for tables of other first bytes (0x84, 0x85,
// 0x8C) keep the block length, or at least mark their memos.
bool dbt_holds_dbase_iv_memos(const std::uint8_t* bytes, std::size_t length);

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

// Reads the pointer of `width` (4 or 10) bytes at `bytes` as applications read it. 10 ASCII bytes
// are digits after optional leading blanks, then blanks only (left-justified numbers are written
// too); all blanks, all NUL bytes (a record that a program zero-filled) and digits that read as
// 0 are no memo. 4 bytes are a little-endian number, 0 for none.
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
