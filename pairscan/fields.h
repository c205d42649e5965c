// The field-structure comparison of two same-named tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"
#include "pairscan/pair.h"
#include "pairscan/report.h"
#include "platform/host.h"

namespace pairscan {

// The first read of a table takes this much, which holds the structure of a table of up to 126
// fields.
inline constexpr std::size_t table_first_read_bytes = 4096;

// One field descriptor as the comparison needs it.
struct field_summary {
  std::array<std::uint8_t, dbf::name_bytes> name;  // as stored
  std::uint8_t type;
  std::uint8_t width;
  std::uint8_t decimals;
};

// The 20-column cell of one field: name, type word, width, and decimals for a numeric field.
void print_field_cell(platform::host& host, const field_summary& field);

// True when two fields of the same name differ: in type, in width, or, both being numeric, in
// decimals.
bool fields_differ(const field_summary& a, const field_summary& b);

// Reads the field descriptors of the table at `path` into `fields`, sorted by name. The number
// of descriptors comes from the header size alone (0 to 2046); bytes that the file does not
// deliver read as zero. When the table cannot be opened, prints "Unable to open PATH." and a
// blank line; when a read fails, prints the path and the system's reason on standard error.
load_result load_field_summaries(platform::host& host, const pair_path& path,
                                 std::vector<field_summary>& fields);

// Compares the fields of two tables and prints their difference report; prints nothing when
// they have the same fields, in whatever order, and nothing on standard output when a read
// fails. False when a read failed.
bool compare_tables(platform::host& host, const pair_path& path1, const pair_path& path2);

}  // namespace pairscan
