// The index files that applications keep beside a table, each a tree of pages of keys and record
// numbers:
//   NTX (Clipper)  a 1024-byte header, 1024-byte pages, a B-tree: interior keys are real keys
//   NDX (dBase III) a 512-byte header, 512-byte blocks, a B+ tree: the records are in the leaves
//   CDX and IDX (FoxPro) 512-byte pages under tag headers of 1024 bytes, a B+ tree whose leaves are
//                  packed bit fields; a CDX holds several tags under a tag of tags at offset 0
// Numbers are little-endian but for the record numbers and pointers of FoxPro's pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dbf {

enum class index_format { ntx, ndx, cdx, idx_compact, idx, mdx, unknown };

// The format that the first bytes of an index file (`length` of them, 1024 or the file's size)
// show, the file's extension (upper-case, without the dot) deciding where the content fits more
// than one.
index_format index_format_of(const std::uint8_t* bytes, std::size_t length, const std::string& extension);

// NTX: the header's fields.
inline constexpr std::size_t ntx_page_bytes = 1024;
inline constexpr std::size_t ntx_signature_at = 0;   // uint16: 6 (3 in old files), +1 with FOR; flags above
inline constexpr std::size_t ntx_root_at = 4;        // uint32: byte offset (page number in large files)
inline constexpr std::size_t ntx_free_at = 8;        // uint32: the first free page, 0 for none
inline constexpr std::size_t ntx_item_size_at = 12;  // uint16: key length + 8
inline constexpr std::size_t ntx_key_length_at = 14;
inline constexpr std::size_t ntx_decimals_at = 16;
inline constexpr std::size_t ntx_max_items_at = 18;
inline constexpr std::size_t ntx_key_expression_at = 22;  // 256 bytes, NUL-ended
inline constexpr std::size_t ntx_unique_at = 278;
inline constexpr std::size_t ntx_descending_at = 280;
inline constexpr std::size_t ntx_for_expression_at = 282;  // 256 bytes, NUL-ended
inline constexpr std::size_t ntx_expression_bytes = 256;
// The flags the runtime in ../shared/harbour adds to the signature word.
inline constexpr std::uint16_t ntx_for_flag = 0x0001;
inline constexpr std::uint16_t ntx_partial_flag = 0x0008;
inline constexpr std::uint16_t ntx_custom_flag = 0x0020;
inline constexpr std::uint16_t ntx_large_file_flag = 0x0200;  // pointers are page numbers
inline constexpr std::uint16_t ntx_multi_key_flag = 0x0400;
inline constexpr std::uint16_t ntx_compound_flag = 0x8000;  // a file of several tags

// NDX: the header's fields; blocks of 512 bytes hold a 4-byte key count, then items of a child
// block, a record number and the key.
inline constexpr std::size_t ndx_block_bytes = 512;
inline constexpr std::size_t ndx_root_at = 0;         // uint32: block number
inline constexpr std::size_t ndx_blocks_at = 4;       // uint32: blocks in the file
inline constexpr std::size_t ndx_key_length_at = 12;  // uint16
inline constexpr std::size_t ndx_keys_per_block_at = 14;
inline constexpr std::size_t ndx_key_type_at = 16;   // uint16: 0 character, 1 numeric or date
inline constexpr std::size_t ndx_item_size_at = 18;  // uint16
inline constexpr std::size_t ndx_unique_at = 23;
inline constexpr std::size_t ndx_key_expression_at = 24;  // NUL-ended, up to the block's end

// CDX and compact IDX: a tag header of 1024 bytes, pages of 512.
inline constexpr std::size_t cdx_header_bytes = 1024;
inline constexpr std::size_t cdx_page_bytes = 512;
inline constexpr std::size_t cdx_root_at = 0;         // uint32: byte offset
inline constexpr std::size_t cdx_free_at = 4;         // uint32: -1 for none
inline constexpr std::size_t cdx_key_length_at = 12;  // uint16
inline constexpr std::size_t cdx_options_at = 14;
inline constexpr std::size_t cdx_signature_at = 15;
inline constexpr std::size_t cdx_runtime_page_length_at = 18;  // uint16, in the runtime's variant
inline constexpr std::size_t cdx_runtime_mark_at = 20;         // "RCHB" in the runtime's variant
inline constexpr std::size_t cdx_collation_at = 494;           // 8 bytes, NUL-ended: MACHINE or none
inline constexpr std::size_t cdx_ignore_case_at = 499;
inline constexpr std::size_t cdx_descending_at = 502;                // uint16
inline constexpr std::size_t cdx_for_length_at = 506;                // uint16
inline constexpr std::size_t cdx_key_length_of_expression_at = 510;  // uint16
inline constexpr std::size_t cdx_expressions_at = 512;               // the key expression, then the FOR one
inline constexpr std::uint8_t cdx_unique = 0x01;
inline constexpr std::uint8_t cdx_for = 0x08;
inline constexpr std::uint8_t cdx_compact = 0x20;
inline constexpr std::uint8_t cdx_compound = 0x40;
// A page: attributes (bit 0 root, bit 1 leaf), a key count, the left and right siblings (-1 for
// none); interior pages then hold [key][record BE 4][child BE 4], leaves a 24-byte header of bit
// widths and the packed entries, with the keys' tails stored backwards from the page's end.
inline constexpr std::size_t cdx_attributes_at = 0;  // uint16
inline constexpr std::size_t cdx_key_count_at = 2;   // uint16
inline constexpr std::size_t cdx_left_at = 4;        // uint32
inline constexpr std::size_t cdx_right_at = 8;       // uint32
inline constexpr std::size_t cdx_interior_items_at = 12;
inline constexpr std::size_t cdx_leaf_free_at = 12;         // uint16
inline constexpr std::size_t cdx_leaf_record_mask_at = 14;  // uint32
inline constexpr std::size_t cdx_leaf_duplicate_mask_at = 18;
inline constexpr std::size_t cdx_leaf_trailing_mask_at = 19;
inline constexpr std::size_t cdx_leaf_record_bits_at = 20;
inline constexpr std::size_t cdx_leaf_duplicate_bits_at = 21;
inline constexpr std::size_t cdx_leaf_trailing_bits_at = 22;
inline constexpr std::size_t cdx_leaf_entry_bytes_at = 23;
inline constexpr std::size_t cdx_leaf_entries_at = 24;
inline constexpr std::uint32_t cdx_no_page = 0xFFFFFFFF;

// Uncompressed IDX (FoxBase, FoxPro 2): a 512-byte header, then 512-byte nodes of attributes,
// key count and siblings as a CDX page's, and items of [key][pointer BE 4]: a child's offset in an
// interior node, a record number in a leaf.
inline constexpr std::size_t idx_root_at = 0;         // uint32: byte offset
inline constexpr std::size_t idx_key_length_at = 12;  // uint16
inline constexpr std::size_t idx_options_at = 14;
inline constexpr std::size_t idx_key_expression_at = 16;   // 220 bytes, NUL-ended
inline constexpr std::size_t idx_for_expression_at = 236;  // 220 bytes, NUL-ended
inline constexpr std::size_t idx_expression_bytes = 220;

// MDX (dBase IV and later): a file header, a table of tags, a header for each tag, and nodes of
// `block size` bytes holding a 4-byte key count, 4 bytes more, and items of [pointer 4][key]: a
// record number in a leaf, a child's page in an interior node, which holds one pointer more.
// Pages are of 512 bytes and counted from the file's start. dBase IV keeps 32-byte tag entries
// from 544; later dBASE versions 43-byte ones, entry i (from 1) at 512 + 43 x i.
inline constexpr std::size_t mdx_page_bytes = 512;
inline constexpr std::size_t mdx_block_bytes_at = 22;   // uint16
inline constexpr std::size_t mdx_entry_length_at = 26;  // 32 or 43
inline constexpr std::size_t mdx_tags_at = 28;          // uint16: tags in use
inline constexpr std::size_t mdx_tag_name_at = 4;       // in an entry: the name, NUL-ended
// A tag's header.
inline constexpr std::size_t mdx_root_at = 0;  // uint32: a page number
inline constexpr std::size_t mdx_key_format_at = 8;
inline constexpr std::size_t mdx_key_type_at = 9;  // C, N (12-byte BCD), D (a double), + (4 bytes BE)
inline constexpr std::size_t mdx_key_length_at = 12;
inline constexpr std::size_t mdx_max_keys_at = 14;
inline constexpr std::size_t mdx_item_length_at = 18;
inline constexpr std::size_t mdx_key_expression_at = 24;
inline constexpr std::uint8_t mdx_plain_format = 0x10;  // no FOR condition, not unique
inline constexpr std::size_t mdx_items_at = 8;

// Whether `bytes` (up to `length`) are printable text ended by a NUL, as index expressions are;
// an empty text is one when `empty_allowed`.
bool expression_text(const std::uint8_t* bytes, std::size_t length, bool empty_allowed);

// The text of a NUL-ended expression of at most `length` bytes.
std::string expression_of(const std::uint8_t* bytes, std::size_t length);

// A name read from an index file (a tag's, a collation's) as it may be printed: each control
// byte becomes '?', so that no file can put a line break or a terminal's escape into a report.
std::string printable_name(std::string name);

}  // namespace dbf
