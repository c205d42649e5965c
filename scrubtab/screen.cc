#include "scrubtab/screen.h"

// The vector instructions of each target, only where the compiler targets it; every other target
// builds the portable path alone.
#if defined(__x86_64__)
#define SCREEN_X86 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SCREEN_NEON 1
#include <arm_neon.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

constexpr nibble_tables make_tables() {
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

// Both tables are computed by the compiler. Filled at start-up instead, the optimised builds of
// GCC 14.2 and 16.2 (not GCC 12, not Clang) made the SSSE3 and NEON tables below from the zeros
// that `tables` held before its initialiser ran: GCC's analysis of which functions write a static
// variable (-fipa-reference) misses the writes of the out-of-line lambda above, which reaches
// `tables` through the object that the initialiser returns into it. A table computed at compile
// time has no initialiser to run.
constexpr nibble_tables tables = make_tables();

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
// at the end of each 4 KB page, and the pages of a mapped file lie anywhere in memory. A prefetch
// never faults, wherever it points.
constexpr std::size_t prefetch_distance = 8192;

// The position in the classes of the vector after the one at `p`, `width` bytes on; the period
// of the classes is a multiple of 32 bytes, so of every vector width.
inline std::size_t next_phase(std::size_t p, std::size_t width, std::size_t period) {
  return p + width == period ? 0 : p + width;
}

#if SCREEN_X86 || SCREEN_NEON

// The form of the nibble tables that the SSSE3 and NEON paths take: bit 7 is the blank's (low
// nibble 0, high 2) instead of every byte's, which frees them of the comparison with the blank,
// and the positions that accept every byte are passed by a mask of their own. The high nibbles 8
// to F carry no class, so SSSE3 needs no mask of the low nibble before its shuffle: a byte from
// 0x80 up selects 0 there, as it would anyway.
constexpr std::uint8_t blank_class = 1 << 7;

struct shuffle_tables {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
};

constexpr shuffle_tables make_shuffle_tables() {
  shuffle_tables t;
  for (int n = 0; n < 16; ++n) {
    t.low[n] = tables.low[n] & ~any_byte;
    t.high[n] = tables.high[n] & ~any_byte;
  }
  t.low[blank & 15] |= blank_class;
  t.high[blank >> 4] |= blank_class;
  return t;
}

constexpr shuffle_tables blank_tables = make_shuffle_tables();

#endif

#if SCREEN_X86

// The SSSE3 path loads its classes from a vector's storage 16 bytes at a time, aligned: the
// storage of a std::vector comes from operator new, which aligns it for every fundamental type.
static_assert(alignof(std::max_align_t) >= 16);

// The bytes of 16 that their classes refuse, as 0xFF in their lanes, with SSE2 alone: each class
// is a few comparisons of its own, which give the same bits as the nibble tables do.
inline __m128i refused_bytes_sse2(const std::uint8_t* bytes_at, const std::uint8_t* classes_at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_at));
  const __m128i accepted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes_at));
  const auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  // Signed comparisons: the bytes from 0x80 up are below every one of these bounds.
  const auto from_to = [bytes](char first, char last) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(first - 1))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(last + 1))));
  };
  const auto bit = [](__m128i lanes, std::uint8_t class_bit) {
    return _mm_and_si128(lanes, _mm_set1_epi8(static_cast<char>(class_bit)));
  };
  const __m128i is_star = is('*');
  __m128i in = _mm_set1_epi8(static_cast<char>(any_byte));
  in = _mm_or_si128(in, bit(is_star, star));
  in = _mm_or_si128(in, bit(from_to('0', '9'), digit));
  in = _mm_or_si128(in, bit(_mm_or_si128(is_star, from_to(',', '.')), number_sign));
  in = _mm_or_si128(in, bit(is('?'), question));
  in = _mm_or_si128(in, bit(_mm_or_si128(is('F'), is('N')), false_no));
  in = _mm_or_si128(in, bit(_mm_or_si128(is('T'), is('Y')), true_yes));
  in = _mm_or_si128(in, bit(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(blank - 1)), printable));
  const __m128i in_class = _mm_and_si128(in, accepted);
  const __m128i is_blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(blank)));
  return _mm_cmpeq_epi8(_mm_or_si128(in_class, is_blank), _mm_setzero_si128());
}

// What a byte of 16 holds of the classes its position accepts, or of the blank, and 0xFF where
// the position accepts every byte (`every_at`, only when `every_byte`): 0 in the lanes refused.
// The classes and the mask are loaded aligned, which lets the instructions that take them read
// them from memory themselves; the bytes are loaded once.
template <bool every_byte>
__attribute__((target("ssse3"), always_inline)) inline __m128i accepted_bytes_ssse3(const std::uint8_t* bytes_at,
                                                                                    const std::uint8_t* classes_at,
                                                                                    const std::uint8_t* every_at,
                                                                                    __m128i low_table,
                                                                                    __m128i high_table,
                                                                                    __m128i nibble) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_at));
  const __m128i low = _mm_shuffle_epi8(low_table, bytes);
  const __m128i high = _mm_shuffle_epi8(high_table, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
  const __m128i in_class =
      _mm_and_si128(_mm_and_si128(low, high), _mm_load_si128(reinterpret_cast<const __m128i*>(classes_at)));
  if (!every_byte) return in_class;
  return _mm_or_si128(in_class, _mm_load_si128(reinterpret_cast<const __m128i*>(every_at)));
}

// The lanes that hold 0, as bits.
inline std::uint32_t zero_lanes(__m128i lanes) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes, _mm_setzero_si128())));
}

// The refused bytes of four vectors of 16, bit j for byte j of the 64.
inline std::uint64_t refused_bits(__m128i a, __m128i b, __m128i c, __m128i d) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(b))} << 16 |
         std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(c))} << 32 |
         std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(d))} << 48;
}

// Screens whole steps of 16 bytes from the start with SSE2 alone; leaves in `done` where it
// stopped and in `phase` the position of that byte in `classes`.
void screen_sse2(const std::uint8_t* records, std::size_t length, const std::uint8_t* classes,
                 std::size_t period, std::uint16_t record_size, std::uint64_t* suspects, std::size_t& done,
                 std::size_t& phase) {
  std::size_t at = 0;
  std::size_t p = 0;
  for (; at + 64 <= length; at += 64) {
    const std::size_t p1 = next_phase(p, 16, period);
    const std::size_t p2 = next_phase(p1, 16, period);
    const std::size_t p3 = next_phase(p2, 16, period);
    __builtin_prefetch(records + at + prefetch_distance);
    const __m128i a = refused_bytes_sse2(records + at, classes + p);
    const __m128i b = refused_bytes_sse2(records + at + 16, classes + p1);
    const __m128i c = refused_bytes_sse2(records + at + 32, classes + p2);
    const __m128i d = refused_bytes_sse2(records + at + 48, classes + p3);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
      mark_records(refused_bits(a, b, c, d), at, record_size, suspects);
    }
    p = next_phase(p3, 16, period);
  }
  for (; at + 16 <= length; at += 16) {
    const auto refused = static_cast<std::uint32_t>(_mm_movemask_epi8(refused_bytes_sse2(records + at, classes + p)));
    if (refused != 0) mark_records(refused, at, record_size, suspects);
    p = next_phase(p, 16, period);
  }
  done = at;
  phase = p;
}

// The same with SSSE3, on the classes and the every-byte mask that blank_tables go with, which
// start 16-byte aligned, repeat over a run (`period`) of 1 KB or more, and go on past its end by
// its first 64 bytes again. So no step of 64 bytes wraps inside itself: the inner loop runs over
// the steps that start within one run with no arithmetic of the phase at all, and the phase moves
// back by the run's length between runs. Four vectors are tested together by their least byte,
// and looked through only when one is 0.
template <bool every_byte>
__attribute__((target("ssse3"))) void screen_ssse3(const std::uint8_t* records, std::size_t length,
                                                   const std::uint8_t* classes, const std::uint8_t* every,
                                                   std::size_t period, std::uint16_t record_size,
                                                   std::uint64_t* suspects, std::size_t& done, std::size_t& phase) {
  const __m128i low_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blank_tables.low.data()));
  const __m128i high_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blank_tables.high.data()));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  std::size_t at = 0;
  std::size_t p = 0;
  while (at + 64 <= length) {
    // The steps whose start lies in this run of the classes, or as many as the bytes hold.
    const std::size_t steps = std::min((period - p + 63) / 64, (length - at) / 64);
    // One index for the records, the classes and the mask; without the mask, the classes stand in
    // for it, never read.
    const std::uint8_t* const bytes = records + at;
    const std::uint8_t* const accepted = classes + p;
    const std::uint8_t* const every_at = (every_byte ? every : classes) + p;
    for (std::size_t i = 0; i != steps * 64; i += 64) {
      __builtin_prefetch(bytes + i + prefetch_distance);
      const __m128i a =
          accepted_bytes_ssse3<every_byte>(bytes + i, accepted + i, every_at + i, low_table, high_table, nibble);
      const __m128i b = accepted_bytes_ssse3<every_byte>(bytes + i + 16, accepted + i + 16, every_at + i + 16,
                                                         low_table, high_table, nibble);
      const __m128i c = accepted_bytes_ssse3<every_byte>(bytes + i + 32, accepted + i + 32, every_at + i + 32,
                                                         low_table, high_table, nibble);
      const __m128i d = accepted_bytes_ssse3<every_byte>(bytes + i + 48, accepted + i + 48, every_at + i + 48,
                                                         low_table, high_table, nibble);
      if (zero_lanes(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d))) != 0) {
        const std::uint64_t refused = zero_lanes(a) | std::uint64_t{zero_lanes(b)} << 16 |
                                      std::uint64_t{zero_lanes(c)} << 32 | std::uint64_t{zero_lanes(d)} << 48;
        mark_records(refused, at + i, record_size, suspects);
      }
    }
    at += steps * 64;
    p += steps * 64;
    if (p >= period) p -= period;
  }
  for (; at + 16 <= length; at += 16) {
    const std::uint32_t refused = zero_lanes(
        accepted_bytes_ssse3<every_byte>(records + at, classes + p, (every_byte ? every : classes) + p, low_table,
                                         high_table, nibble));
    if (refused != 0) mark_records(refused, at, record_size, suspects);
    p = next_phase(p, 16, period);
  }
  done = at;
  phase = p;
}

// The bytes of 32 that their classes refuse, as 0xFF in their lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i refused_bytes_avx2(const std::uint8_t* bytes_at,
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

// Screens whole steps of 32 bytes from the start with AVX2, as screen_sse2 does with 16.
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
  // Two loads a step.
  for (; at + 64 <= length; at += 64) {
    const std::size_t next_p = next_phase(p, 32, period);
    __builtin_prefetch(records + at + prefetch_distance);
    const __m256i first = refused_bytes_avx2(records + at, classes + p, low_table, high_table);
    const __m256i second = refused_bytes_avx2(records + at + 32, classes + next_p, low_table, high_table);
    const __m256i either = _mm256_or_si256(first, second);
    if (!_mm256_testz_si256(either, either)) {
      const std::uint64_t refused = static_cast<std::uint32_t>(_mm256_movemask_epi8(first)) |
                                    std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(second))}
                                        << 32;
      mark_records(refused, at, record_size, suspects);
    }
    p = next_phase(next_p, 32, period);
  }
  for (; at + 32 <= length; at += 32) {
    const auto refused = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(refused_bytes_avx2(records + at, classes + p, low_table, high_table)));
    if (refused != 0) mark_records(refused, at, record_size, suspects);
    p = next_phase(p, 32, period);
  }
  done = at;
  phase = p;
}

#endif  // SCREEN_X86

#if SCREEN_NEON

// What a byte of 16 holds of the classes its position accepts, or of the blank, and 0xFF where
// the position accepts every byte (`every_at`, only when `every_byte`): 0 in the lanes refused.
template <bool every_byte>
inline uint8x16_t accepted_bytes_neon(const std::uint8_t* bytes_at, const std::uint8_t* classes_at,
                                      const std::uint8_t* every_at, uint8x16_t low_table, uint8x16_t high_table) {
  const uint8x16_t bytes = vld1q_u8(bytes_at);
  const uint8x16_t accepted = vld1q_u8(classes_at);
  const uint8x16_t low = vqtbl1q_u8(low_table, vandq_u8(bytes, vdupq_n_u8(0x0F)));
  const uint8x16_t high = vqtbl1q_u8(high_table, vshrq_n_u8(bytes, 4));
  const uint8x16_t in_class = vandq_u8(vandq_u8(low, high), accepted);
  if (!every_byte) return in_class;
  return vorrq_u8(in_class, vld1q_u8(every_at));
}

// The lanes that hold 0 in four vectors of 16, bit j for byte j of the 64: each lane keeps its own
// bit of a byte, and three rounds of pairwise sums gather the bits of eight lanes into one byte.
inline std::uint64_t zero_lanes(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t lane_bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t ab = vpaddq_u8(vandq_u8(vceqzq_u8(a), lane_bits), vandq_u8(vceqzq_u8(b), lane_bits));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(vceqzq_u8(c), lane_bits), vandq_u8(vceqzq_u8(d), lane_bits));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

// Screens whole steps of 16 bytes from the start with NEON, on the classes and the every-byte
// mask that blank_tables go with; leaves in `done` where it stopped and in `phase` the position of
// that byte in `classes`. Four vectors are tested together by their least byte, and looked
// through only when one is 0.
template <bool every_byte>
void screen_neon(const std::uint8_t* records, std::size_t length, const std::uint8_t* classes,
                 const std::uint8_t* every, std::size_t period, std::uint16_t record_size, std::uint64_t* suspects,
                 std::size_t& done, std::size_t& phase) {
  const uint8x16_t low_table = vld1q_u8(blank_tables.low.data());
  const uint8x16_t high_table = vld1q_u8(blank_tables.high.data());
  const uint8x16_t all_accepted = vdupq_n_u8(0xFF);
  std::size_t at = 0;
  std::size_t p = 0;
  for (; at + 64 <= length; at += 64) {
    const std::size_t p1 = next_phase(p, 16, period);
    const std::size_t p2 = next_phase(p1, 16, period);
    const std::size_t p3 = next_phase(p2, 16, period);
    __builtin_prefetch(records + at + prefetch_distance);
    const uint8x16_t a = accepted_bytes_neon<every_byte>(records + at, classes + p, every + p, low_table, high_table);
    const uint8x16_t b =
        accepted_bytes_neon<every_byte>(records + at + 16, classes + p1, every + p1, low_table, high_table);
    const uint8x16_t c =
        accepted_bytes_neon<every_byte>(records + at + 32, classes + p2, every + p2, low_table, high_table);
    const uint8x16_t d =
        accepted_bytes_neon<every_byte>(records + at + 48, classes + p3, every + p3, low_table, high_table);
    if (vminvq_u8(vminq_u8(vminq_u8(a, b), vminq_u8(c, d))) == 0) {
      mark_records(zero_lanes(a, b, c, d), at, record_size, suspects);
    }
    p = next_phase(p3, 16, period);
  }
  for (; at + 16 <= length; at += 16) {
    const uint8x16_t a = accepted_bytes_neon<every_byte>(records + at, classes + p, every + p, low_table, high_table);
    if (vminvq_u8(a) == 0) {
      mark_records(zero_lanes(a, all_accepted, all_accepted, all_accepted), at, record_size, suspects);
    }
    p = next_phase(p, 16, period);
  }
  done = at;
  phase = p;
}

#endif  // SCREEN_NEON

// The path the screens made from now on take: the fastest the processor runs, unless a benchmark
// forced another.
screen_path& chosen_path() {
  static screen_path path = runnable_screen_paths().back();
  return path;
}

}  // namespace

record_screen::record_screen(std::span<const screened_field> fields, std::uint16_t record_size)
    : record_size_(record_size), path_(chosen_path()) {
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
  const std::size_t run = 32 / std::gcd<std::size_t>(record_size, 32);
  classes_.reserve(run * record_size);
  for (std::size_t r = 0; r < run; ++r) classes_.insert(classes_.end(), position.begin(), position.end());
#if SCREEN_X86 || SCREEN_NEON
  // The same for the SSSE3 and NEON paths, in the form their tables take. For SSSE3, whose inner
  // loop runs over the steps of 64 bytes that start in one run, a short run is repeated up to 1 KB,
  // so that the loop around it comes seldom; after the run come its first 64 bytes again, which a
  // step that starts near the end reads.
  const std::size_t period = classes_.size();
  const std::size_t length = (1024 + period - 1) / period * period + 64;
  blank_classes_.resize(length);
  const bool any_unexamined = std::find(classes_.begin(), classes_.end(), unexamined) != classes_.end();
  if (any_unexamined) every_byte_.resize(length);
  for (std::size_t p = 0; p < length; ++p) {
    const bool every = classes_[p % period] == unexamined;
    blank_classes_[p] = every ? 0 : classes_[p % period] | blank_class;
    if (any_unexamined) every_byte_[p] = every ? 0xFF : 0;
  }
#endif
}

void record_screen::screen(const std::uint8_t* records, std::size_t count, std::uint64_t* suspects) const {
  screen_with(path_, records, count, suspects);
}

void record_screen::screen_with(screen_path path, const std::uint8_t* records, std::size_t count,
                                std::uint64_t* suspects) const {
  std::fill_n(suspects, result_words(count), 0);
  if (record_size_ == 0) return;
  const std::size_t length = count * record_size_;
  // The vector path screens whole vectors from the start, the portable one the bytes after them.
  std::size_t done = 0;
  std::size_t phase = 0;
  switch (path) {
#if SCREEN_X86
    case screen_path::sse2:
      screen_sse2(records, length, classes_.data(), classes_.size(), record_size_, suspects, done, phase);
      break;
    case screen_path::ssse3: {
      // The run of its classes, 1 KB or more, and back to the run of the others after it.
      const std::size_t run = blank_classes_.size() - 64;
      if (every_byte_.empty()) {
        screen_ssse3<false>(records, length, blank_classes_.data(), nullptr, run, record_size_, suspects, done,
                            phase);
      } else {
        screen_ssse3<true>(records, length, blank_classes_.data(), every_byte_.data(), run, record_size_, suspects,
                           done, phase);
      }
      phase %= classes_.size();
      break;
    }
    case screen_path::avx2:
      screen_avx2(records, length, classes_.data(), classes_.size(), record_size_, suspects, done, phase);
      break;
#endif
#if SCREEN_NEON
    case screen_path::neon:
      if (every_byte_.empty()) {
        screen_neon<false>(records, length, blank_classes_.data(), nullptr, classes_.size(), record_size_,
                           suspects, done, phase);
      } else {
        screen_neon<true>(records, length, blank_classes_.data(), every_byte_.data(), classes_.size(),
                          record_size_, suspects, done, phase);
      }
      break;
#endif
    default:
      break;
  }
  screen_bytes(records, done, length, classes_.data(), classes_.size(), phase, record_size_, suspects);
}

const char* screen_path_name(screen_path path) {
  switch (path) {
    case screen_path::portable:
      return "portable";
    case screen_path::sse2:
      return "sse2";
    case screen_path::ssse3:
      return "ssse3";
    case screen_path::avx2:
      return "avx2";
    case screen_path::neon:
      return "neon";
  }
  return "?";
}

std::vector<screen_path> runnable_screen_paths() {
  std::vector<screen_path> paths = {screen_path::portable};
#if SCREEN_X86
  // SSE2 is part of every x86-64 processor; the others are asked for.
  __builtin_cpu_init();
  paths.push_back(screen_path::sse2);
  if (__builtin_cpu_supports("ssse3")) paths.push_back(screen_path::ssse3);
  if (__builtin_cpu_supports("avx2")) paths.push_back(screen_path::avx2);
#endif
#if SCREEN_NEON
  // NEON is part of every ARM64 processor.
  paths.push_back(screen_path::neon);
#endif
  return paths;
}

void force_screen_path(screen_path path) { chosen_path() = path; }

}  // namespace scrubtab
