// The two files of a pair in the in-memory host's directories a and b, as pairscan's merge walk
// hands them to a comparison.
#pragma once

#include <memory>
#include <string>

#include "pairscan/pair.h"
#include "tests/memory_host.h"

namespace fixtures {

// The pair paths of the file `name` in the directories a and b, shown as A\SHOWN and B\SHOWN.
// Making them lists both directories: two list calls of the host.
struct pair_sides {
  pair_sides(testing_host::memory_host& host, const std::string& name, const std::string& shown)
      : a(host.open_directory("a")),
        b(host.open_directory("b")),
        path1{"A\\" + shown, a.get(), name},
        path2{"B\\" + shown, b.get(), name} {}

  std::unique_ptr<platform::host_directory> a;
  std::unique_ptr<platform::host_directory> b;
  pairscan::pair_path path1;
  pairscan::pair_path path2;
};

}  // namespace fixtures
