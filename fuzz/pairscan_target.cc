#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "pairscan/pairscan.h"
#include "tests/memory_host.h"

namespace fuzz {

void pairscan_one(const std::uint8_t* data, std::size_t size) {
  // The first three bytes cut the rest into the four files, in proportion.
  std::size_t cuts[5] = {0, 0, 0, 0, 0};
  if (size >= 3) {
    const std::size_t rest = size - 3;
    for (int i = 0; i < 3; ++i) cuts[i + 1] = rest * data[i] / 255;
    std::sort(cuts + 1, cuts + 4);
    cuts[4] = rest;
    data += 3;
    size = rest;
  }
  const char* names[] = {"old/T.DBF", "new/t.dbf", "old/M.MEM", "new/m.mem"};
  testing_host::memory_host host;
  for (int i = 0; i < 4; ++i)
    host.add(names[i], std::vector<std::uint8_t>(data + cuts[i], data + cuts[i + 1]));
  testing_host::memory_host failing = host;
  const int status = pairscan::run(host, {"pairscan", "old", "new"});
  // Each table has at most 2,046 fields and each MEM file at most one variable per 33 bytes, and
  // every row is well under 64 bytes.
  const std::size_t rows = 2 * 2046 + size / 33 + 8;
  if (status != pairscan::exit_compared || host.out.size() > 1024 + 64 * rows || !host.err.empty())
    std::abort();

  // One of the calls of that run fails, chosen by the input's size. A failing listing, read or
  // seek is a failure of the system, told in one line; a failing open is the report's own
  // "Unable to open", and a failing close loses nothing.
  failing.fail_call = 1 + static_cast<long>(size % static_cast<std::size_t>(host.calls));
  const testing_host::call_kind kind = host.call_log[static_cast<std::size_t>(failing.fail_call - 1)].kind;
  const int failed_status = pairscan::run(failing, {"pairscan", "old", "new"});
  const auto error_lines = std::count(failing.err.begin(), failing.err.end(), '\n');
  const bool system_failed = kind == testing_host::call_kind::list || kind == testing_host::call_kind::read ||
                             kind == testing_host::call_kind::seek;
  if (system_failed ? failed_status != pairscan::exit_system_failed || error_lines != 1
                    : failed_status != pairscan::exit_compared || error_lines != 0) {
    std::abort();
  }
  if (kind == testing_host::call_kind::list && !failing.out.empty()) std::abort();
  if (kind == testing_host::call_kind::close && failing.out != host.out) std::abort();
}

}  // namespace fuzz
