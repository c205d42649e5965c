#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf.h"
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

  // The same structure as JSON: ASCII only, whatever bytes the names hold, with one line for the
  // header's values, one per field line of the listing and one to close the list.
  testing_host::memory_host json_host;
  json_host.add("fuzz.dbf", std::vector<std::uint8_t>(data, data + size));
  if (tabshape::run(json_host, {"tabshape", "fuzz", "--json"}) != tabshape::exit_listed || !json_host.err.empty())
    std::abort();
  // The header size, bytes 8 and 9, decides the number of fields; a short file reads as zeros.
  std::uint8_t header[dbf::header_bytes] = {};
  std::copy(data, data + std::min(size, sizeof header), header);
  const long field_lines = std::max(0, dbf::field_count(dbf::decode_header(header).header_size));
  const long json_lines = std::count(json_host.out.begin(), json_host.out.end(), '\n');
  if (json_lines != (field_lines == 0 ? 1 : field_lines + 2) || json_host.out.size() < 3 ||
      json_host.out.compare(json_host.out.size() - 3, 3, "]}\n") != 0)
    std::abort();
  for (const char c : json_host.out) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte > 0x7F) && byte != '\n') std::abort();
  }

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
