#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace fuzz {
namespace {

// A table whose fields have the names and types keys use, so that key and FOR expressions of
// the input are evaluated on its records.
std::vector<std::uint8_t> keyed_table() {
  fixtures::table_builder builder;
  builder.field("NAME", 'C', 10)
      .field("CODE", 'C', 4)
      .field("QTY", 'N', 8, 2)
      .field("SEEN", 'D', 8)
      .field("OK", 'L', 1);
  builder.record("Smith     0001   12.5020240229T");
  builder.record("jones     0002  -40.0019991231F", '*');
  builder.record("          0003        20000101?");
  builder.record("Brown     0001 ********       T");
  return builder.build();
}

}  // namespace

void scrubtab_index_one(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> table = keyed_table();
  const std::vector<std::uint8_t> index(data, data + size);
  for (const char* name : {"FUZZ.NTX", "FUZZ.NDX", "FUZZ.CDX", "FUZZ.IDX", "FUZZ.MDX"}) {
    testing_host::memory_host host;
    host.add("T.DBF", table);
    host.add(name, index);
    const int status = scrubtab::run(host, {"scrubtab", "t", std::string("--index=") + name, "-w"});
    if (status != scrubtab::exit_nothing_found && status != scrubtab::exit_problems_found) std::abort();
    if (host.writes != 0 || host.file("T.DBF") != table || host.file(name) != index) std::abort();
    // Standard error holds only notes about the index, each naming it.
    for (std::size_t at = 0; at < host.err.size();) {
      if (host.err.compare(at, 5, "FUZZ.") != 0) std::abort();
      const std::size_t end = host.err.find('\n', at);
      if (end == std::string::npos) std::abort();
      at = end + 1;
    }
  }
}

}  // namespace fuzz
