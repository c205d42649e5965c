#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"
#include "tests/scrubtab_reports.h"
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

// One run of scrubtab on `table`; aborts on any status the README does not document for a run in
// which the system never fails (so 4 is out too), on output past the bound, and on anything on
// standard error but the one line about a dBase II table with writing on (the table always
// exists and may be written).
testing_host::memory_host run_checked(const std::vector<std::uint8_t>& table,
                                      const std::vector<std::string>& words) {
  testing_host::memory_host host;
  host.add("FUZZ.DBF", table);
  std::vector<std::string> args = {"scrubtab", "fuzz"};
  args.insert(args.end(), words.begin(), words.end());
  const int status = scrubtab::run(host, args);
  if (status != scrubtab::exit_nothing_found && status != scrubtab::exit_usage &&
      status != scrubtab::exit_not_handled && status != scrubtab::exit_problems_found) {
    std::abort();
  }
  if (host.out.size() > fixtures::scrubtab_output_bound(table) ||
      !fixtures::unexplained_error_line(host.err).empty()) {
    std::abort();
  }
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
  if (!read_only.err.empty()) std::abort();
  // Writing changes only the ends of the repair lines.
  if (fixtures::uncorrected_from(repaired.out, 1, true) != read_only.out) std::abort();
  if (!fixtures::write_guarantee_breach(table, after, true).empty()) std::abort();
  if (!fixtures::second_run_breach(after, writing).empty()) std::abort();
}

}  // namespace fuzz
