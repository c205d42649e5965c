// The memory-variable comparison of two same-named MEM files.
//
// A MEM file is a sequence of entries, each a 32-byte entry header and then the value; numbers
// are little-endian. The header holds the variable name (11 bytes, NUL-padded) at offset 0, the
// type letter C, N, D or L at offset 11 (bit 7 is not part of it) and, for C, the length of the
// value at offset 16 (16 bits), which counts the value's closing NUL; a length of 0 is the
// largest value, 65,536 bytes. The value takes that many bytes for C, 8 for N and D, 1 for L, and
// the next entry follows straight after it. One more byte may follow the last entry, an
// end-of-file mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbf/dbf.h"
#include "pairscan/pair.h"
#include "platform/host.h"

namespace pairscan {

constexpr std::size_t memvar_header_bytes = 32;
constexpr std::size_t memvar_name_at = 0;
constexpr std::size_t memvar_type_at = 11;
constexpr std::size_t memvar_length_at = 16;  // uint16, type C only
constexpr std::uint8_t memvar_type_mask = 0x7f;

// One variable as the comparison needs it.
struct memvar_summary {
  std::array<std::uint8_t, dbf::name_bytes> name;  // as stored
  std::uint8_t type;                               // the type letter without bit 7
  std::uint16_t length;                            // type C only: the length word minus 1
};

// The 20-column cell of one variable: name, type word, and the length of a C variable.
void print_memvar_cell(platform::host& host, const memvar_summary& memvar);

// True when two variables of the same name differ: in type, or, both being C, in length.
bool memvars_differ(const memvar_summary& a, const memvar_summary& b);

// Reads the entries of the MEM file at `path` into `memvars`, sorted by name. When the pair must
// be abandoned, prints why: "Unable to open PATH." and a blank line when the file cannot be
// opened, or "Invalid .MEM file" when an entry has an unknown type or does not end within the
// file (a file that stops inside an entry, such as two or more stray bytes after the last one).
// When a read fails, prints the path and the system's reason on standard error.
load_result load_memvar_summaries(platform::host& host, const pair_path& path,
                                  std::vector<memvar_summary>& memvars);

// Compares the variables of two MEM files and prints their difference report; prints nothing
// when both hold the same names with the same types and C lengths, and nothing on standard
// output when a read fails. The values are not compared. False when a read failed.
bool compare_memfiles(platform::host& host, const pair_path& path1, const pair_path& path2);

}  // namespace pairscan
