#include "tests/write_guarantee.h"

#include <algorithm>
#include <sstream>

#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"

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
  for (std::size_t at = 0; at < before.size(); ++at) {
    if (before[at] == after[at]) continue;
    if (!writing) return describe(at, before[at], after[at], "writing was off");
    if (dbase_ii) return describe(at, before[at], after[at], "a dBase II table");
    if (at >= count_first && at <= count_last) {
      if (record_size == 0)
        return describe(at, before[at], after[at], "a count byte of a table with record size 0");
      if (header_number(after, count_first, 4) != count) {
        return describe(at, before[at], after[at],
                        ("the count bytes do not hold the " + std::to_string(count) + " complete records").c_str());
      }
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
  if (!repaired.empty() && repaired[0] == 2) return "";
  const bool count_stays = header_number(repaired, 10, 2) == 0;
  testing_host::memory_host host;
  host.add("REPAIRED.DBF", repaired);
  std::vector<std::string> args = {"scrubtab", "repaired"};
  args.insert(args.end(), option_words.begin(), option_words.end());
  scrubtab::run(host, args);
  std::istringstream lines(host.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("deleted() marker") != std::string::npos ||
        (line.find("Record count in header is incorrect") != std::string::npos && !count_stays)) {
      return line;
    }
  }
  return "";
}

}  // namespace fixtures
