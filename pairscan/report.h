// The side-by-side difference report that the field comparison of two tables and the variable
// comparison of two MEM files both print, and the reading of a pair that both make before it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"
#include "pairscan/pair.h"
#include "platform/host.h"

namespace pairscan {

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

// Sorts the entries of one file by name; entries of the same name keep their file order. The
// entries need a `name` of 11 stored bytes.
template <typename summary>
void sort_by_name(std::vector<summary>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const summary& a, const summary& b) {
    return name_order(summary_name(a.name), summary_name(b.name)) < 0;
  });
}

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
  walk_in_step(
      side1, side2,
      [](const summary& a, const summary& b) {
        return name_order(summary_name(a.name), summary_name(b.name));
      },
      [&](const summary& a) {
        row_starts();
        print_cell(host, a);
        host.print(" |      ----------\n");
      },
      [&](const summary& b) {
        row_starts();
        host.print("     ----------      | ");
        print_cell(host, b);
        host.print("\n");
      },
      [&](const summary& a, const summary& b) {
        if (!differ(a, b)) return;
        row_starts();
        print_cell(host, a);
        host.print(" | ");
        print_cell(host, b);
        host.print("\n");
      },
      [] { return true; });
  if (heading_printed) host.print("\n");
}

// Reads both files of a pair with `load`, which fills a sorted table of entries and says how the
// reading ended, and prints their difference report; prints nothing when both hold the same
// entries, and nothing on standard output when a read fails. False when a read failed. The
// second file is not read when the first was abandoned or failed.
template <typename summary>
bool compare_pair(platform::host& host, const pair_path& path1, const pair_path& path2,
                  load_result (*load)(platform::host&, const pair_path&, std::vector<summary>&),
                  bool (*differ)(const summary&, const summary&),
                  void (*print_cell)(platform::host&, const summary&)) {
  std::vector<summary> side1;
  std::vector<summary> side2;
  load_result loaded = load(host, path1, side1);
  if (loaded == load_result::loaded) loaded = load(host, path2, side2);
  if (loaded != load_result::loaded) return loaded != load_result::read_failed;
  report_walk(host, path1.shown, path2.shown, side1, side2, differ, print_cell);
  return true;
}

}  // namespace pairscan
