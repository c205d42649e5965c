#include "scrubtab/app_locks.h"

#include <cstddef>
#include <limits>

namespace scrubtab {
namespace {

constexpr std::uint64_t highest = std::numeric_limits<std::int64_t>::max();

// The lock bases of the schemes that lock record n at base + n and the header at the base.
constexpr std::uint64_t clipper_base = 1000000000;
constexpr std::uint64_t clipper_second_base = 4000000000;  // and the 32-bit extended scheme
constexpr std::uint64_t runtime_64_base = 0x7F00000000000000;
constexpr std::uint64_t other_64_base = 0x7FFFFFFF00000001;
// FoxPro without a structural index locks record n at its own offset moved up by the base.
constexpr std::uint64_t foxpro_base = 0x40000000;
// Visual FoxPro with a structural index, and dBase IV, count down from their header bytes; dBase
// IV also locks the byte after its header byte while it appends.
constexpr std::uint64_t visual_foxpro_header = 0x7FFFFFFE;
constexpr std::uint64_t dbase_iv_header = 0xEFFFFFFE;
constexpr std::uint64_t dbase_iv_append = 0xEFFFFFFF;

}  // namespace

std::vector<std::uint64_t> record_lock_bytes(std::uint64_t n, std::uint16_t header_size,
                                             std::uint16_t record_size) {
  std::vector<std::uint64_t> bytes;
  const auto add_above = [&](std::uint64_t base, std::uint64_t offset) {
    if (offset <= highest - base) bytes.push_back(base + offset);
  };
  add_above(clipper_base, n);
  add_above(clipper_second_base, n);
  add_above(runtime_64_base, n);
  // (n - 1) x record size stays far inside 64 bits: n is below 2^33, record sizes below 2^16.
  add_above(foxpro_base, header_size + (n - 1) * std::uint64_t{record_size});
  if (n <= visual_foxpro_header) bytes.push_back(visual_foxpro_header - n);
  add_above(other_64_base, n);
  if (n <= dbase_iv_header) bytes.push_back(dbase_iv_header - n);
  return bytes;
}

std::vector<std::uint64_t> header_lock_bytes() {
  return {clipper_base,         clipper_second_base, runtime_64_base, foxpro_base,
          visual_foxpro_header, other_64_base,       dbase_iv_header, dbase_iv_append};
}

platform::host_file::lock_outcome lock_all(platform::host_file& file,
                                           const std::vector<std::uint64_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const platform::host_file::lock_outcome outcome = file.lock(bytes[i], 1);
    if (outcome == platform::host_file::lock_outcome::taken) continue;
    for (std::size_t j = 0; j < i; ++j) file.unlock(bytes[j], 1);
    return outcome;
  }
  return platform::host_file::lock_outcome::taken;
}

void unlock_all(platform::host_file& file, const std::vector<std::uint64_t>& bytes) {
  for (const std::uint64_t byte : bytes) file.unlock(byte, 1);
}

}  // namespace scrubtab
