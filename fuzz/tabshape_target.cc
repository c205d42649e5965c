#include <algorithm>
#include <cstdlib>

#include "fuzz/targets.h"
#include "tabshape/tabshape.h"
#include "tests/memory_host.h"

namespace fuzz {

void tabshape_one(const std::uint8_t* data, std::size_t size) {
  testing_host::memory_host host;
  host.add("fuzz.dbf", std::vector<std::uint8_t>(data, data + size));
  testing_host::memory_host failing = host;
  const int status = tabshape::run(host, {"tabshape", "fuzz"});
  // At most 2,046 field lines of at most 48 bytes each, after a summary of at most 160.
  if (status != tabshape::exit_listed || host.out.size() > 160 + 2046 * 48 || !host.err.empty()) std::abort();

  // One of the calls of that run fails, chosen by the input's size: a failing open or read lists
  // nothing and tells why in one line; a failing close comes after the whole listing.
  failing.fail_call = 1 + static_cast<long>(size % static_cast<std::size_t>(host.calls));
  const testing_host::call_kind kind = host.call_log[static_cast<std::size_t>(failing.fail_call - 1)].kind;
  const int failed_status = tabshape::run(failing, {"tabshape", "fuzz"});
  const auto error_lines = std::count(failing.err.begin(), failing.err.end(), '\n');
  if (kind == testing_host::call_kind::close) {
    if (failed_status != tabshape::exit_close_failed || failing.out != host.out || error_lines != 0)
      std::abort();
  } else if (failed_status != 1 || !failing.out.empty() || error_lines != 1) {
    std::abort();
  }
}

}  // namespace fuzz
