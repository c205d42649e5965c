// The field-structure comparison of two same-named tables, and the side-by-side difference report
// that it shares with the MEM file comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"
#include "pairscan/pair.h"
#include "platform/host.h"

namespace pairscan {

// One field descriptor as the comparison needs it.
struct field_summary {
  std::array<std::uint8_t, dbf::name_bytes> name;  // as stored
  std::uint8_t type;
  std::uint8_t width;
  std::uint8_t decimals;
};

// The name held in 11 stored name bytes: up to the first NUL, or all 11 bytes when they hold
// none. Whatever follows the NUL is not part of the name.
std::string_view summary_name(const std::array<std::uint8_t, dbf::name_bytes>& name);

// The six-character word shown for a type byte: " Char ", " Date ", " Log  ", " Memo ", " Num  ",
// and " ?Bug?" for every other byte.
const char* type_word(std::uint8_t type);

// The line, and the blank line, that abandon a pair whose file cannot be opened.
void print_unable_to_open(platform::host& host, const pair_path& path);

// The two heading lines of a difference report.
void print_report_heading(platform::host& host, const std::string& path1, const std::string& path2);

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

// Prints the difference report of two sorted tables of entries: a row for every name found on
// one side only and for every name on both whose entries `differ`, the heading before the first
// row and a blank line after the last. Prints nothing when there is no row. The entries need a
// `name` of 11 stored bytes; `print_cell` prints one entry's cell.
template <typename summary>
void report_walk(platform::host& host, const std::string& path1, const std::string& path2,
                 const std::vector<summary>& side1, const std::vector<summary>& side2,
                 bool (*differ)(const summary&, const summary&),
                 void (*print_cell)(platform::host&, const summary&)) {
  bool heading_printed = false;
  auto row_starts = [&] {
    if (!heading_printed) print_report_heading(host, path1, path2);
    heading_printed = true;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < side1.size() || j < side2.size()) {
    // An exhausted side presents the end marker, which sorts after every name.
    const int order = i == side1.size() ? 1
                      : j == side2.size()
                          ? -1
                          : name_order(summary_name(side1[i].name), summary_name(side2[j].name));
    if (order == 0) {
      if (differ(side1[i], side2[j])) {
        row_starts();
        print_cell(host, side1[i]);
        host.print(" | ");
        print_cell(host, side2[j]);
        host.print("\n");
      }
      ++i;
      ++j;
    } else if (order < 0) {
      row_starts();
      print_cell(host, side1[i]);
      host.print(" |      ----------\n");
      ++i;
    } else {
      row_starts();
      host.print("     ----------      | ");
      print_cell(host, side2[j]);
      host.print("\n");
      ++j;
    }
  }
  if (heading_printed) host.print("\n");
}

}  // namespace pairscan
