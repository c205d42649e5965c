// A quick screen of whole records before the exact check: it looks at every byte of a run of
// records with a test that accepts a subset of what each position may hold, so a record it lets
// through is certainly free of problems, and only the records it marks need the exact check. The
// test classifies 32 bytes at a time where the processor can, with a portable path beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace scrubtab {

// Where a field lies in the record and what it holds, as the screen needs it.
struct screened_field {
  std::uint16_t record_offset;
  std::uint8_t width;
  std::uint8_t type;
};

class record_screen {
 public:
  // At most this many records are screened in one call.
  static constexpr std::size_t max_records = 64;

  record_screen(std::span<const screened_field> fields, std::uint16_t record_size);

  // Screens `count` (1 to max_records) records that lie one after the other from `records`.
  // Bit i of the result is set when record i may hold a problem.
  std::uint64_t screen(const std::uint8_t* records, std::size_t count) const;

  // The portable path alone, for tests and for processors without the vector instructions.
  std::uint64_t screen_portably(const std::uint8_t* records, std::size_t count) const;

 private:
  std::uint16_t record_size_;
  // The accepted classes of each position, repeated over the smallest run of records whose
  // length is a multiple of 32 bytes, so 32-byte loads of records and classes stay in step.
  std::vector<std::uint8_t> classes_;
  bool vector_path_;
};

}  // namespace scrubtab
