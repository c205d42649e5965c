#include "tests/write_guarantee.h"

#include <algorithm>
#include <sstream>

#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"
#include "tests/scrubtab_reports.h"

namespace fixtures {
namespace {

// A little-endian header number; bytes past the end of the file count as 0.
std::uint64_t header_number(const bytes& table, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    if (at + i < table.size()) value |= std::uint64_t{table[at + i]} << (8 * i);
  }
  return value;
}

constexpr std::size_t count_first = 4;
constexpr std::size_t count_last = 7;

std::string describe(std::size_t at, std::uint8_t before, std::uint8_t after, const char* why) {
  std::ostringstream text;
  text << "byte " << at << " changed from " << unsigned{before} << " to " << unsigned{after} << ": " << why;
  return text.str();
}

bool valid_marker(std::uint8_t marker) { return marker == ' ' || marker == '*'; }

// Whether a writing run may write into the table at all: its descriptors end with a 0x0D inside
// the header, followed by zeros or by the 263 bytes of a backlink; its record size is 1 plus the
// fields' widths (a C field's read alone or with 256 x decimals added); and the end of the file
// lines up with the records (the first 0x1A of the closing run of 0x00 and 0x1A bytes starts a
// record, or without one only zeros follow the last whole record).
bool layout_confirmed(const bytes& table) {
  const std::uint64_t header_size = header_number(table, 8, 2);
  const std::uint64_t record_size = header_number(table, 10, 2);
  if (table.size() < header_size || record_size == 0) return false;
  std::uint64_t terminator = 32;
  while (terminator < header_size && table[terminator] != 0x0D) terminator += 32;
  if (terminator >= header_size) return false;
  bool zeros = true;
  for (std::uint64_t at = terminator + 1; at < header_size; ++at) zeros = zeros && table[at] == 0;
  if (!zeros && header_size - terminator - 1 != 263) return false;
  std::uint64_t widths = 1;
  std::uint64_t long_widths = 1;
  for (std::uint64_t at = 32; at < terminator; at += 32) {
    widths += table[at + 16];
    long_widths += table[at + 16] + (table[at + 11] == 'C' ? 256 * table[at + 17] : 0);
  }
  if (record_size != widths && record_size != long_widths) return false;
  std::uint64_t run = table.size();
  while (run > header_size && (table[run - 1] == 0 || table[run - 1] == 0x1A)) --run;
  for (std::uint64_t at = run; at < table.size(); ++at) {
    if (table[at] == 0x1A) return (at - header_size) % record_size == 0;
  }
  return run <= table.size() - (table.size() - header_size) % record_size;
}

// Whether record k (from 0), which the table holds whole, has a bad marker.
bool bad_marker(const bytes& table, std::uint64_t header_size, std::uint64_t record_size, std::uint64_t k) {
  return !valid_marker(table[header_size + k * record_size]);
}

}  // namespace

std::uint32_t complete_records(const bytes& table) {
  const std::uint64_t header_size = header_number(table, 8, 2);
  const std::uint64_t record_size = header_number(table, 10, 2);
  if (record_size == 0 || table.size() < header_size) return 0;
  return static_cast<std::uint32_t>((table.size() - header_size) / record_size);
}

std::string write_guarantee_breach(const bytes& before, const bytes& after, bool writing) {
  if (before.size() != after.size()) {
    return "the size changed from " + std::to_string(before.size()) + " to " + std::to_string(after.size());
  }
  const std::uint64_t header_size = header_number(before, 8, 2);
  const std::uint64_t record_size = header_number(before, 10, 2);
  const std::uint32_t count = complete_records(before);
  const bool dbase_ii = !before.empty() && before[0] == 2;
  const std::uint64_t header_count = header_number(before, count_first, 4);
  // The first record at or past the header's count that begins with the end-of-file mark, and
  // whether two adjacent records before it have bad markers, or one at or past the count has.
  std::uint64_t end_mark = count;
  bool adjacent_bad = false;
  bool bad_past_count = false;
  for (std::uint64_t k = 0; k < count; ++k) {
    const bool bad = bad_marker(before, header_size, record_size, k);
    if (k >= header_count && before[header_size + k * record_size] == 0x1A) {
      end_mark = k;
      bad_past_count = true;
      break;
    }
    if (bad && k >= header_count) bad_past_count = true;
    if (bad && k > 0 && bad_marker(before, header_size, record_size, k - 1)) adjacent_bad = true;
  }
  for (std::uint64_t k = end_mark; k < count; ++k) {
    bad_past_count = bad_past_count || bad_marker(before, header_size, record_size, k);
  }
  const bool confirmed = layout_confirmed(before);
  for (std::size_t at = 0; at < before.size(); ++at) {
    if (before[at] == after[at]) continue;
    if (!writing) return describe(at, before[at], after[at], "writing was off");
    if (dbase_ii) return describe(at, before[at], after[at], "a dBase II table");
    if (!confirmed) return describe(at, before[at], after[at], "a table whose layout is not confirmed");
    if (at >= count_first && at <= count_last) {
      if (record_size == 0)
        return describe(at, before[at], after[at], "a count byte of a table with record size 0");
      if (header_number(after, count_first, 4) != count) {
        return describe(at, before[at], after[at],
                        ("the count bytes do not hold the " + std::to_string(count) + " complete records").c_str());
      }
      if (count > header_count && (header_count == 0 || bad_past_count)) {
        return describe(at, before[at], after[at], "a count raised over data past the end");
      }
      if (adjacent_bad)
        return describe(at, before[at], after[at], "a count written beside a run of bad markers");
      continue;
    }
    if (record_size == 0 || at < header_size || (at - header_size) % record_size != 0) {
      return describe(at, before[at], after[at], "neither a count byte nor the start of a record");
    }
    const std::uint64_t k = (at - header_size) / record_size;
    if (header_size + (k + 1) * record_size > before.size()) {
      return describe(at, before[at], after[at], "the start of a record the file does not hold whole");
    }
    if (after[at] != ' ') return describe(at, before[at], after[at], "a deletion marker that is not now a blank");
    if (before[at] == '*') return describe(at, before[at], after[at], "a marker of a deleted record");
    if (k >= header_count)
      return describe(at, before[at], after[at], "a marker at or past the header's count");
    if (before[at] == 0x1A) return describe(at, before[at], after[at], "an end-of-file mark");
    const bool before_bad = k > 0 && bad_marker(before, header_size, record_size, k - 1);
    const bool after_bad = k + 1 < end_mark && bad_marker(before, header_size, record_size, k + 1);
    if (before_bad || after_bad)
      return describe(at, before[at], after[at], "a marker next to another bad one");
  }
  return "";
}

std::size_t scrubtab_output_bound(const bytes& table) {
  const std::uint64_t header_size = header_number(table, 8, 2);
  const std::uint64_t record_size = header_number(table, 10, 2);
  const std::uint64_t fields = header_size >= 32 ? header_size / 32 - 1 : 1;
  const std::uint64_t records =
      record_size == 0 || table.size() < header_size ? 0 : (table.size() - header_size) / record_size;
  const std::uint64_t turns = 1 + fields * 255 / 65536;
  const std::uint64_t fields_per_record = std::min(fields, record_size * turns);
  const std::uint64_t lines = fields + records * (1 + fields_per_record) + 16;
  return static_cast<std::size_t>(lines * 160);
}

std::string second_run_breach(const bytes& repaired, const std::vector<std::string>& option_words) {
  testing_host::memory_host host;
  host.add("REPAIRED.DBF", repaired);
  std::vector<std::string> args = {"scrubtab", "repaired"};
  args.insert(args.end(), option_words.begin(), option_words.end());
  scrubtab::run(host, args);
  std::istringstream lines(host.out);
  for (std::string line; std::getline(lines, line);) {
    if (announces_repair(line)) return line;
  }
  return "";
}

}  // namespace fixtures
