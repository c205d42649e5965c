#include "scrubtab/screen.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "dbf/dbf.h"

namespace scrubtab {
namespace {

// Every byte belongs to the classes whose bit it carries; each class is a set of bytes whose low
// and high nibbles can be tested apart, so that two 16-entry tables classify a byte exactly. The
// blank, which every position accepts, is tested apart by one comparison, which leaves a bit for
// the `*` of a deletion marker.
constexpr std::uint8_t star = 1 << 0;         // *
constexpr std::uint8_t digit = 1 << 1;        // 0x30 to 0x39
constexpr std::uint8_t number_sign = 1 << 2;  // * , - .
constexpr std::uint8_t question = 1 << 3;     // ?
constexpr std::uint8_t false_no = 1 << 4;     // F N
constexpr std::uint8_t true_yes = 1 << 5;     // T Y
constexpr std::uint8_t printable = 1 << 6;    // 0x20 to 0x7F
constexpr std::uint8_t any_byte = 1 << 7;     // every byte

// What each position accepts besides the blank, as a union of classes. Each is what the exact
// check accepts, but for a Character 255, which is left to the exact check.
constexpr std::uint8_t marker_classes = star;
constexpr std::uint8_t date_classes = digit;
constexpr std::uint8_t numeric_classes = digit | number_sign;
constexpr std::uint8_t logical_classes = false_no | true_yes | question;
constexpr std::uint8_t character_classes = printable;
constexpr std::uint8_t unexamined = any_byte;
// A position that two different checks claim accepts only the blank, which every check accepts;
// any other byte there goes on to the exact check.
constexpr std::uint8_t always_exact = 0;

constexpr std::uint8_t blank = 0x20;

struct nibble_tables {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
  std::array<std::uint8_t, 256> byte{};  // low[b & 15] & high[b >> 4], for the portable path
  // The same with every class for the blank: a quick first test, which passes a blank also where
  // only the blank is accepted.
  std::array<std::uint8_t, 256> byte_or_blank{};
};

nibble_tables make_tables() {
  nibble_tables t;
  auto add = [&t](std::uint8_t bit, std::initializer_list<int> lows, std::initializer_list<int> highs) {
    for (int l : lows) t.low[l] |= bit;
    for (int h : highs) t.high[h] |= bit;
  };
  add(star, {0xA}, {0x2});
  add(digit, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x3});
  add(number_sign, {0xA, 0xC, 0xD, 0xE}, {0x2});
  add(question, {0xF}, {0x3});
  add(false_no, {0x6, 0xE}, {0x4});
  add(true_yes, {0x4, 0x9}, {0x5});
  add(printable, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {2, 3, 4, 5, 6, 7});
  add(any_byte, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  for (int b = 0; b < 256; ++b) t.byte[b] = t.low[b & 15] & t.high[b >> 4];
  t.byte_or_blank = t.byte;
  t.byte_or_blank[blank] = 0xFF;
  return t;
}

const nibble_tables tables = make_tables();

std::uint8_t classes_of_type(std::uint8_t type) {
  switch (type) {
    case dbf::date_type:
      return date_classes;
    case dbf::numeric_type:
      return numeric_classes;
    case dbf::logical_type:
      return logical_classes;
    case dbf::character_type:
      return character_classes;
    default:
      return unexamined;
  }
}

// Marks the record of every byte whose bit is set in `refused` (bit j for the byte at `at` + j,
// counted from the first record), passing over the other bytes of a record once it is marked, so
// that a marked record costs one division however many of its bytes are refused.
inline void mark_records(std::uint64_t refused, std::size_t at, std::uint16_t record_size,
                         std::uint64_t* suspects) {
  while (refused != 0) {
    const std::size_t record = (at + static_cast<std::size_t>(__builtin_ctzll(refused))) / record_size;
    suspects[record / 64] |= std::uint64_t{1} << (record % 64);
    const std::size_t next_record = (record + 1) * record_size - at;  // from `at`; 1 or more
    if (next_record >= 64) return;
    refused &= ~std::uint64_t{0} << next_record;
  }
}

// Screens the bytes from `at` to `length` one at a time, `phase` being the position of the byte
// at `at` in `classes`: one run of the classes after the other, each run tested whole first, with
// a test that passes every refused byte but a blank where only a blank is accepted, and looked
// through exactly only when that test finds a byte.
void screen_bytes(const std::uint8_t* records, std::size_t at, std::size_t length,
                  const std::uint8_t* classes, std::size_t period, std::size_t phase,
                  std::uint16_t record_size, std::uint64_t* suspects) {
  const auto refused = [](std::uint8_t byte, std::uint8_t accepted) {
    return (byte != blank) & ((tables.byte[byte] & accepted) == 0);  // without a branch
  };
  while (at < length) {
    const std::size_t n = std::min(period - phase, length - at);
    const std::uint8_t* bytes = records + at;
    const std::uint8_t* accepted = classes + phase;
    bool any = false;
    for (std::size_t j = 0; j < n; ++j) any |= (tables.byte_or_blank[bytes[j]] & accepted[j]) == 0;
    for (std::size_t j = 0; any && j < n; j += 64) {
      std::uint64_t bits = 0;
      for (std::size_t b = 0; b < 64 && j + b < n; ++b) {
        if (refused(bytes[j + b], accepted[j + b])) bits |= std::uint64_t{1} << b;
      }
      if (bits != 0) mark_records(bits, at + j, record_size, suspects);
    }
    at += n;
    phase = 0;
  }
}

// How far ahead of the screen the next bytes are asked for: the processor's own prefetching stops
// at the end of each 4 KB page, and the pages of a mapped file lie anywhere in memory.
constexpr std::size_t prefetch_distance = 8192;

// The bytes of 32 that their classes refuse, as 0xFF in their lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i refused_bytes(const std::uint8_t* bytes_at,
                                                                            const std::uint8_t* classes_at,
                                                                            __m256i low_table,
                                                                            __m256i high_table) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes_at));
  const __m256i accepted = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(classes_at));
  const __m256i low = _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes, nibble));
  const __m256i high = _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
  const __m256i in_class = _mm256_and_si256(_mm256_and_si256(low, high), accepted);
  const __m256i is_blank = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(blank)));
  return _mm256_cmpeq_epi8(_mm256_or_si256(in_class, is_blank), _mm256_setzero_si256());
}

// Screens whole steps of 32 bytes from the start; leaves in `done` where it stopped and in
// `phase` the position of that byte in `classes`.
__attribute__((target("avx2"))) void screen_avx2(const std::uint8_t* records, std::size_t length,
                                                 const std::uint8_t* classes, std::size_t period,
                                                 std::uint16_t record_size, std::uint64_t* suspects,
                                                 std::size_t& done, std::size_t& phase) {
  const __m256i low_table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.low.data())));
  const __m256i high_table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.high.data())));
  std::size_t at = 0;
  std::size_t p = 0;
  // Two loads a step; the classes repeat with a period that is a multiple of 32 bytes.
  for (; at + 64 <= length; at += 64) {
    const std::size_t next_p = p + 32 == period ? 0 : p + 32;
    _mm_prefetch(reinterpret_cast<const char*>(records + at + prefetch_distance), _MM_HINT_T0);
    const __m256i first = refused_bytes(records + at, classes + p, low_table, high_table);
    const __m256i second = refused_bytes(records + at + 32, classes + next_p, low_table, high_table);
    const __m256i either = _mm256_or_si256(first, second);
    if (!_mm256_testz_si256(either, either)) {
      const std::uint64_t refused = static_cast<std::uint32_t>(_mm256_movemask_epi8(first)) |
                                    std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(second))}
                                        << 32;
      mark_records(refused, at, record_size, suspects);
    }
    p = next_p + 32 == period ? 0 : next_p + 32;
  }
  for (; at + 32 <= length; at += 32) {
    const auto refused = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(refused_bytes(records + at, classes + p, low_table, high_table)));
    if (refused != 0) mark_records(refused, at, record_size, suspects);
    p = p + 32 == period ? 0 : p + 32;
  }
  done = at;
  phase = p;
}

bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

record_screen::record_screen(std::span<const screened_field> fields, std::uint16_t record_size,
                             std::span<const screened_field> blank_only)
    : record_size_(record_size), vector_path_(processor_has_avx2()) {
  if (record_size == 0) return;
  std::vector<std::uint8_t> position(record_size, unexamined);
  position[0] = marker_classes;
  std::vector<bool> claimed(record_size, false);
  claimed[0] = true;
  for (const auto& field : fields) {
    const std::uint8_t accepted = classes_of_type(field.type);
    if (accepted == unexamined) continue;
    const std::size_t end =
        std::min<std::size_t>(std::size_t{field.record_offset} + field.width, record_size);
    for (std::size_t p = field.record_offset; p < end; ++p) {
      // Overlapping fields of damaged headers, or a field over the marker: a position claimed
      // twice with different sets always goes on to the exact check.
      position[p] = claimed[p] && position[p] != accepted ? always_exact : accepted;
      claimed[p] = true;
    }
  }
  for (const auto& field : blank_only) {
    const std::size_t end =
        std::min<std::size_t>(std::size_t{field.record_offset} + field.width, record_size);
    for (std::size_t p = field.record_offset; p < end; ++p) position[p] = always_exact;
  }
  const std::size_t run = 32 / std::gcd<std::size_t>(record_size, 32);
  classes_.reserve(run * record_size);
  for (std::size_t r = 0; r < run; ++r) classes_.insert(classes_.end(), position.begin(), position.end());
}

void record_screen::screen_portably(const std::uint8_t* records, std::size_t count,
                                    std::uint64_t* suspects) const {
  std::fill_n(suspects, result_words(count), 0);
  if (record_size_ == 0) return;
  screen_bytes(records, 0, count * record_size_, classes_.data(), classes_.size(), 0, record_size_, suspects);
}

void record_screen::screen(const std::uint8_t* records, std::size_t count, std::uint64_t* suspects) const {
  if (!vector_path_) return screen_portably(records, count, suspects);
  std::fill_n(suspects, result_words(count), 0);
  if (record_size_ == 0) return;
  const std::size_t length = count * record_size_;
  std::size_t done = 0;
  std::size_t phase = 0;
  screen_avx2(records, length, classes_.data(), classes_.size(), record_size_, suspects, done, phase);
  screen_bytes(records, done, length, classes_.data(), classes_.size(), phase, record_size_, suspects);
}

}  // namespace scrubtab
