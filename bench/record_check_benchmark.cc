// Bytes per second of the record check's hot loop: records of 100 bytes with one field of each
// type, and records of 10 bytes and of 1 byte, where the deletion markers are a tenth or all of
// the bytes; each clean and with one record in a hundred damaged, on every path the processor
// runs (portable, sse2, ssse3 and avx2 on x86-64, portable and neon on ARM64), each forced by
// name. One call screens as many records as the scan screens at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "scrubtab/screen.h"

namespace {

constexpr std::size_t table_bytes = 4 * 1024 * 1024;
constexpr std::size_t batch_bytes = 256 * 1024;

struct layout {
  const char* name;
  std::uint16_t record_size;
  std::vector<scrubtab::screened_field> fields;
};

// A byte the field of this type accepts.
std::uint8_t valid_byte(std::uint8_t type, std::mt19937& random) {
  const std::string valid = type == 'N'   ? " 0123456789.,-"
                            : type == 'D' ? "0123456789"
                            : type == 'L' ? "TFYN "
                                          : "ABCabc xyz.,";
  return static_cast<std::uint8_t>(valid[random() % valid.size()]);
}

// Records of the layout; `damaged_every` > 0 puts a bad byte in every that many records, in
// turn in the marker and in a field.
std::vector<std::uint8_t> make_records(const layout& l, std::size_t damaged_every) {
  std::mt19937 random(7);
  const std::size_t records = table_bytes / l.record_size;
  std::vector<std::uint8_t> bytes(records * l.record_size, ' ');
  for (std::size_t r = 0; r < records; ++r) {
    std::uint8_t* record = &bytes[r * l.record_size];
    record[0] = r % 20 == 0 ? '*' : ' ';
    for (const auto& f : l.fields) {
      for (std::size_t p = f.record_offset; p < std::size_t{f.record_offset} + f.width; ++p) {
        record[p] = valid_byte(f.type, random);
      }
    }
    if (damaged_every > 0 && r % damaged_every == 0)
      record[(r / damaged_every) % 2 == 0 ? 0 : l.record_size - 1] = 0x07;
  }
  return bytes;
}

void screen_records(benchmark::State& state, const layout& l, std::size_t damaged_every,
                    scrubtab::screen_path path) {
  const scrubtab::record_screen screen(l.fields, l.record_size);
  const auto bytes = make_records(l, damaged_every);
  const std::size_t records = bytes.size() / l.record_size;
  const std::size_t batch = std::max<std::size_t>(1, batch_bytes / l.record_size);
  std::vector<std::uint64_t> suspects(scrubtab::record_screen::result_words(batch));
  std::uint64_t marked = 0;
  for (auto _ : state) {
    for (std::size_t r = 0; r < records; r += batch) {
      const std::size_t count = std::min(batch, records - r);
      const std::uint8_t* run = &bytes[r * l.record_size];
      screen.screen_with(path, run, count, suspects.data());
      marked += suspects[0];
    }
  }
  benchmark::DoNotOptimize(marked);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void register_all() {
  static const std::vector<layout> layouts = {
      {"C100", 100, {{1, 99, 'C'}}},
      {"N100", 100, {{1, 99, 'N'}}},
      {"D100", 100, {{1, 99, 'D'}}},
      {"L100", 100, {{1, 99, 'L'}}},
      {"CNLC10", 10, {{1, 4, 'C'}, {5, 3, 'N'}, {8, 1, 'L'}, {9, 1, 'C'}}},
      {"marker1", 1, {}},
  };
  for (const layout& l : layouts) {
    for (std::size_t damaged_every : {std::size_t{0}, std::size_t{100}}) {
      for (const scrubtab::screen_path path : scrubtab::runnable_screen_paths()) {
        const std::string name = std::string("screen/") + l.name + (damaged_every ? "/damaged/" : "/clean/") +
                                 scrubtab::screen_path_name(path);
        benchmark::RegisterBenchmark(name.c_str(), screen_records, l, damaged_every, path);
      }
    }
  }
}

const int registered = (register_all(), 0);

}  // namespace

BENCHMARK_MAIN();
