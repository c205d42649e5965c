#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"
#include "tests/write_guarantee.h"

namespace fuzz {
namespace {

// The option words of a run besides the final -w or +w, chosen by the low three bits of the
// first input byte.
const std::vector<std::string> option_choices[] = {
    {}, {"-d"}, {"+q"}, {"-c"}, {"-d", "+q"}, {"-c-d"}, {"+m", "-q", "+c"}, {"+d -c +q"},
};

// Bit 3 of the first byte: the four bytes after it, up to the first NUL, are one more option
// word, so that rejected words and any sign and letter reach the option parser too.
constexpr std::uint8_t raw_word_bit = 8;
constexpr std::size_t raw_word_bytes = 4;

std::uint64_t header_number(const std::vector<std::uint8_t>& table, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    if (at + i < table.size()) value |= std::uint64_t{table[at + i]} << (8 * i);
  }
  return value;
}

// The most output a run on `table` may print. The header size gives the field count, each with
// at most one line; every complete record gets at most a marker line and one line per field that
// reaches into it. The fields of one turn of the 16-bit running position do not overlap, so at
// most record_size of them reach into a record per turn, and widths of at most 255 make at most
// 1 + fields * 255 / 65,536 turns. Then the count report, the verdict or the usage text, and no
// line is longer than 160 bytes.
std::size_t output_bound(const std::vector<std::uint8_t>& table) {
  const std::uint64_t header_size = header_number(table, 8);
  const std::uint64_t record_size = header_number(table, 10);
  const std::uint64_t fields = header_size >= 32 ? header_size / 32 - 1 : 1;
  const std::uint64_t records =
      record_size == 0 || table.size() < header_size ? 0 : (table.size() - header_size) / record_size;
  const std::uint64_t turns = 1 + fields * 255 / 65536;
  const std::uint64_t fields_per_record = std::min(fields, record_size * turns);
  const std::uint64_t lines = fields + records * (1 + fields_per_record) + 16;
  return static_cast<std::size_t>(lines * 160);
}

// One run of scrubtab on `table`; aborts on any status the README does not document, on output
// past the bound, and on anything on standard error (the table always exists and may be written).
testing_host::memory_host run_checked(const std::vector<std::uint8_t>& table, const std::vector<std::string>& words) {
  testing_host::memory_host host;
  host.add("FUZZ.DBF", table);
  std::vector<std::string> args = {"scrubtab", "fuzz"};
  args.insert(args.end(), words.begin(), words.end());
  const int status = scrubtab::run(host, args);
  if (status != scrubtab::exit_nothing_found && status != scrubtab::exit_usage &&
      status != scrubtab::exit_not_handled && status != scrubtab::exit_problems_found) {
    std::abort();
  }
  if (host.out.size() > output_bound(table) || !host.err.empty()) std::abort();
  return host;
}

}  // namespace

void scrubtab_one(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  if (size > 0) {
    const std::uint8_t choice = data[0];
    ++data;
    --size;
    words = option_choices[choice & 7];
    if ((choice & raw_word_bit) != 0 && size >= raw_word_bytes) {
      const auto* end = std::find(data, data + raw_word_bytes, std::uint8_t{0});
      words.emplace_back(data, end);
      data += raw_word_bytes;
      size -= raw_word_bytes;
    }
  }
  const std::vector<std::uint8_t> table(data, data + size);

  auto reading = words;
  reading.push_back("-w");
  const auto read_only = run_checked(table, reading);
  if (read_only.writes != 0 || !fixtures::write_guarantee_breach(table, read_only.file("FUZZ.DBF"), false).empty()) {
    std::abort();
  }

  auto writing = words;
  writing.push_back("+w");
  const auto repaired = run_checked(table, writing);
  const auto& after = repaired.file("FUZZ.DBF");
  if (!fixtures::write_guarantee_breach(table, after, true).empty()) std::abort();
  if (!fixtures::second_run_breach(after, writing).empty()) std::abort();
}

}  // namespace fuzz
