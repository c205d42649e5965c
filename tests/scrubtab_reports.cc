/*
 * Works on scrubtab's printed report as plain text, one line at a time, to build the report
 * expected after a failure and to compare announced repairs with the table's bytes. A line is
 * sorted by fixed phrases within it and by the record number parsed from it, where 0 means that it
 * concerns no single record. The functions share only constants, so they can be called in any
 * order. Those that rebuild a report end each line they keep with a newline, since splitting
 * removes it.
 */
#include "tests/scrubtab_reports.h"

#include <cstddef>
#include <sstream>
#include <vector>

#include "tests/write_guarantee.h"

namespace fixtures {
namespace {

const std::string corrected = "Corrected.";
const std::string not_corrected = "No action taken.";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_count_line(const std::string& line) {
  return line.find(": Record count in header is incorrect: ") != std::string::npos;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string with_ending(const std::string& line, const std::string& from, const std::string& to) {
  return ends_with(line, from) ? line.substr(0, line.size() - from.size()) + to : line;
}

// Reads a little-endian number: the bytes 44, 1 give 44 + 256 = 300. Bytes past the end of the
// table count as zero, so a truncated header is no error here.
std::uint64_t header_number(const bytes& table, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width && at + i < table.size(); ++i)
    value |= std::uint64_t{table[at + i]} << (8 * i);
  return value;
}

}  // namespace

std::uint32_t record_of_line(const std::string& line) {
  const std::string word = ": Record ";
  const std::size_t at = line.find(word);
  if (at == std::string::npos) return 0;
  std::uint32_t number = 0;
  std::size_t digit = at + word.size();
  for (; digit < line.size() && line[digit] >= '0' && line[digit] <= '9'; ++digit) {
    number = number * 10 + static_cast<std::uint32_t>(line[digit] - '0');
  }
  // The colon must follow the digits at once: ": Record 12:" gives 12, while ": Record count in
  // header" stops at the "c" and gives 0.
  return digit < line.size() && line[digit] == ':' ? number : 0;
}

std::string report_until(const std::string& out, std::uint32_t n, bool keep_n) {
  std::string kept;
  const auto lines = lines_of(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (is_count_line(line)) {
      // With the loop's own increment this passes over four lines: the count line, both counts and
      // the remark in parentheses.
      i += 3;  // and the three lines that follow it
      continue;
    }
    if (ends_with(line, ": Nothing unusual detected.")) continue;
    const std::uint32_t record = record_of_line(line);
    // Lines about no record have number 0 and stay, because n starts at 1.
    if (record > n || (record == n && !keep_n)) continue;
    kept += line + "\n";
  }
  return kept;
}

bool announces_repair(const std::string& line) {
  return ends_with(line, corrected) &&
         (line.find(": deleted() marker contains invalid character: ") != std::string::npos ||
          is_count_line(line));
}

std::string uncorrected_from(const std::string& out, std::uint32_t n, bool count_too) {
  std::string changed;
  for (const std::string& line : lines_of(out)) {
    // With n at UINT32_MAX, lines about lower records stay as they are, which leaves just the
    // count line to change.
    const bool marker = line.find(": deleted() marker") != std::string::npos && record_of_line(line) >= n;
    const bool count = count_too && is_count_line(line);
    changed += (marker || count ? with_ending(line, corrected, not_corrected) : line) + "\n";
  }
  return changed;
}

std::string unlanded_correction(const std::string& out, const bytes& after) {
  const std::uint64_t header_size = header_number(after, 8, 2);
  const std::uint64_t record_size = header_number(after, 10, 2);
  for (const std::string& line : lines_of(out)) {
    if (!ends_with(line, corrected)) continue;
    if (is_count_line(line)) {
      if (header_number(after, 4, 4) != complete_records(after)) return line;
      continue;
    }
    const std::uint32_t record = record_of_line(line);
    // For a 129-byte header and 32-byte records, record 3 has its marker at 129 + 2 * 32 = 193.
    // Record 0 would wrap around, so it is tested before the table is indexed.
    const std::uint64_t at = header_size + (std::uint64_t{record} - 1) * record_size;
    if (record == 0 || at >= after.size() || after[at] != ' ') return line;
  }
  return "";
}

std::string unexplained_error_line(const std::string& err) {
  const char* reasons[] = {
      ": nothing is written",
      " records the header counts: no marker from there on is written",
      " begins with the end-of-file mark 26: no such mark is written over",
      ": the record count is not raised",
      " has a bad marker too: no marker beside another bad one is written",
      ": the record count is not written, since two adjacent records have bad markers",
  };
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    bool explained = false;
    for (const char* reason : reasons) explained = explained || line.find(reason) != std::string::npos;
    if (!explained) return line;
  }
  return "";
}

}  // namespace fixtures
