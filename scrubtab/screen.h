// A quick screen of whole records before the exact check: it looks at every byte of a run of
// records, deletion markers included, with a test that accepts a subset of what each position
// may hold, so a record it lets through is certainly free of problems, and only the records it
// marks need the exact check. The test classifies 16 or 32 bytes at a time with the vector
// instructions the processor has (SSE2, SSSE3 or AVX2 on x86-64, NEON on ARM64), with a portable
// path beside them that every target builds; all of them give the same marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace scrubtab {

// The ways the screen can run. A record_screen takes the fastest one the processor runs.
enum class screen_path : std::uint8_t { portable, sse2, ssse3, avx2, neon };

// The name of a path as the benchmarks print and take it: "portable", "sse2", ...
const char* screen_path_name(screen_path path);

// The paths this processor runs, the portable one first and the fastest last.
std::vector<screen_path> runnable_screen_paths();

// For the benchmarks only, which compare the paths: every record_screen made after this call takes
// `path`, which must be one of runnable_screen_paths(). The programs never call it.
void force_screen_path(screen_path path);

// Where a field lies in the record and what it holds, as the screen needs it.
struct screened_field {
  std::uint16_t record_offset;
  std::uint8_t width;
  std::uint8_t type;
};

class record_screen {
 public:
  record_screen(std::span<const screened_field> fields, std::uint16_t record_size);

  // The words of 64 bits that the results of `count` records fill.
  static constexpr std::size_t result_words(std::size_t count) { return (count + 63) / 64; }

  // Screens `count` (1 or more) records that lie one after the other from `records`, and sets
  // bit i % 64 of suspects[i / 64] when record i may hold a problem; the result_words(count)
  // words are overwritten, and their bits past `count` are left clear. The work grows with the
  // bytes, not with the records: a record costs nothing of its own unless it is marked.
  void screen(const std::uint8_t* records, std::size_t count, std::uint64_t* suspects) const;

  // The same through the path given, which must be one of runnable_screen_paths(): for the tests,
  // which compare every path the processor runs.
  void screen_with(screen_path path, const std::uint8_t* records, std::size_t count,
                   std::uint64_t* suspects) const;

 private:
  std::uint16_t record_size_;
  // The accepted classes of each position, the marker's included, repeated over the smallest run
  // of records whose length is a multiple of 32 bytes, so 16- and 32-byte loads of records and
  // classes stay in step.
  std::vector<std::uint8_t> classes_;
  // The same in the form of the SSSE3 and NEON paths' tables, which give the blank a class of its
  // own, and 0xFF at each position that accepts every byte (empty when there is none); on x86-64
  // and ARM64 only. For the steps of 64 bytes of the SSSE3 path, both repeat a short run up to
  // 1 KB, and go on past the run by its first 64 bytes again.
  std::vector<std::uint8_t> blank_classes_;
  std::vector<std::uint8_t> every_byte_;
  screen_path path_;
};

}  // namespace scrubtab
