// The memory-variable comparison of two same-named MEM files (their format: dbf/mem_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbf/dbf.h"
#include "dbf/mem_file.h"
#include "pairscan/pair.h"
#include "platform/host.h"

namespace pairscan {

// A MEM file is read in chunks of this much, so the many small pieces of one take few reads.
inline constexpr std::size_t memfile_chunk_bytes = 64 * 1024;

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
