// Bytes per second of the record check's hot loop, per field type, on clean records and on
// records of which one in a hundred is damaged.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "scrubtab/screen.h"

namespace {

constexpr std::uint16_t record_size = 100;
constexpr std::size_t records = 64 * 1024;

// Records of one 99-byte field of the given type; `damaged_every` > 0 puts a bad byte in every
// that many records.
std::vector<std::uint8_t> make_records(char type, std::size_t damaged_every) {
  std::mt19937 random(7);
  const std::string valid = type == 'N' ? " 0123456789.,-" : type == 'D' ? "0123456789" : type == 'L' ? "TFYN " :
                                                                                                          "ABCabc xyz.,";
  std::vector<std::uint8_t> bytes(records * record_size);
  for (std::size_t r = 0; r < records; ++r) {
    bytes[r * record_size] = ' ';
    for (std::size_t p = 1; p < record_size; ++p) bytes[r * record_size + p] = valid[random() % valid.size()];
    if (damaged_every > 0 && r % damaged_every == 0) bytes[r * record_size + 1 + random() % 99] = 0x07;
  }
  return bytes;
}

void screen_records(benchmark::State& state, char type, std::size_t damaged_every, bool portable) {
  const std::vector<scrubtab::screened_field> fields = {{1, 99, static_cast<std::uint8_t>(type)}};
  const scrubtab::record_screen screen(fields, record_size);
  const auto bytes = make_records(type, damaged_every);
  std::uint64_t marked = 0;
  for (auto _ : state) {
    for (std::size_t r = 0; r < records; r += scrubtab::record_screen::max_records) {
      const std::uint8_t* run = &bytes[r * record_size];
      marked += portable ? screen.screen_portably(run, scrubtab::record_screen::max_records)
                         : screen.screen(run, scrubtab::record_screen::max_records);
    }
  }
  benchmark::DoNotOptimize(marked);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void register_all() {
  for (char type : {'C', 'N', 'D', 'L'}) {
    for (std::size_t damaged_every : {std::size_t{0}, std::size_t{100}}) {
      for (bool portable : {false, true}) {
        const std::string name = std::string("screen/") + type + (damaged_every ? "/damaged" : "/clean") +
                                 (portable ? "/portable" : "/vector");
        benchmark::RegisterBenchmark(name.c_str(), screen_records, type, damaged_every, portable);
      }
    }
  }
}

const int registered = (register_all(), 0);

}  // namespace

BENCHMARK_MAIN();
