// A quick screen of whole records before the exact check: it looks at every byte of a run of
// records, deletion markers included, with a test that accepts a subset of what each position
// may hold, so a record it lets through is certainly free of problems, and only the records it
// marks need the exact check. The test classifies 32 bytes at a time where the processor can,
// with a portable path beside it.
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
  // In the positions of the `blank_only` fields only a blank passes the screen, whatever else
  // claims them.
  record_screen(std::span<const screened_field> fields, std::uint16_t record_size,
                std::span<const screened_field> blank_only = {});

  // The words of 64 bits that the results of `count` records fill.
  static constexpr std::size_t result_words(std::size_t count) { return (count + 63) / 64; }

  // Screens `count` (1 or more) records that lie one after the other from `records`, and sets
  // bit i % 64 of suspects[i / 64] when record i may hold a problem; the result_words(count)
  // words are overwritten, and their bits past `count` are left clear. The work grows with the
  // bytes, not with the records: a record costs nothing of its own unless it is marked.
  void screen(const std::uint8_t* records, std::size_t count, std::uint64_t* suspects) const;

  // The portable path alone, for tests and for processors without the vector instructions.
  void screen_portably(const std::uint8_t* records, std::size_t count, std::uint64_t* suspects) const;

 private:
  std::uint16_t record_size_;
  // The accepted classes of each position, the marker's included, repeated over the smallest run
  // of records whose length is a multiple of 32 bytes, so 32-byte loads of records and classes
  // stay in step.
  std::vector<std::uint8_t> classes_;
  bool vector_path_;
};

}  // namespace scrubtab
