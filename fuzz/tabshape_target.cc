#include <cstdlib>

#include "fuzz/targets.h"
#include "tabshape/tabshape.h"
#include "tests/memory_host.h"

namespace fuzz {

void tabshape_one(const std::uint8_t* data, std::size_t size) {
  testing_host::memory_host host;
  host.add("fuzz.dbf", std::vector<std::uint8_t>(data, data + size));
  const int status = tabshape::run(host, {"tabshape", "fuzz"});
  // At most 2,046 field lines of at most 48 bytes each, after a summary of at most 160.
  if (status != tabshape::exit_listed || host.out.size() > 160 + 2046 * 48 || !host.err.empty()) std::abort();
}

}  // namespace fuzz
