// Writes the large inputs of the benchmarks, with deterministic content:
//   make_bench_data table PATH RECORDS [DAMAGED_PER_MILLION]
//     a table of 100-byte records (C, N, D and L fields); with damage, that many records per
//     million get one fault each, in turn a bad deletion marker and a bad byte in an N, D, L and
//     C field, and the header's count is one short
//   make_bench_data wide PATH
//     a table of 2,046 fields, the most a header can announce
//   make_bench_data dirs ROOT TABLES MEMFILES
//     ROOT/first and ROOT/second with TABLES tables of 20 fields and MEMFILES MEM files each,
//     every second pair differing
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

struct field {
  const char* name;
  char type;
  std::uint8_t width;
  std::uint8_t decimals;
};

// 1 + 40 + 12 + 8 + 1 + 20 + 10 + 8 = 100 bytes per record.
const field record_fields[] = {{"NAME", 'C', 40, 0}, {"AMOUNT", 'N', 12, 2}, {"WHEN", 'D', 8, 0},
                               {"PAID", 'L', 1, 0},  {"CITY", 'C', 20, 0},   {"QTY", 'N', 10, 0},
                               {"CODE", 'C', 8, 0}};

std::uint64_t next_random(std::uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return state >> 33;
}

std::string numbered(const char* stem, int number) {
  char name[24];
  std::snprintf(name, sizeof name, "%s%d", stem, number);
  return name;
}

void put_u16(std::uint8_t* p, unsigned value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t value) {
  put_u16(p, value & 0xFFFF);
  put_u16(p + 2, value >> 16);
}

bytes header_for(const std::vector<field>& fields, std::uint32_t records, unsigned header_size) {
  unsigned record_size = 1;
  for (const auto& f : fields) record_size += f.width;
  bytes header(header_size, 0);
  header[0] = 0x03;
  header[1] = 126;
  header[2] = 12;
  header[3] = 23;
  put_u32(&header[4], records);
  put_u16(&header[8], header_size);
  put_u16(&header[10], record_size);
  for (std::size_t i = 0; i < fields.size() && 32 + 32 * i + 32 <= header_size; ++i) {
    std::uint8_t* d = &header[32 + 32 * i];
    std::strncpy(reinterpret_cast<char*>(d), fields[i].name, 10);
    d[11] = static_cast<std::uint8_t>(fields[i].type);
    d[16] = fields[i].width;
    d[17] = fields[i].decimals;
  }
  if (32 + 32 * fields.size() < header_size) header[32 + 32 * fields.size()] = 0x0D;
  return header;
}

void write_or_die(std::FILE* out, const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, out) != size) {
    std::perror("make_bench_data: write");
    std::exit(1);
  }
}

void fill_record(std::uint8_t* r, std::uint64_t& state) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";
  std::uint8_t* p = r;
  *p++ = ' ';
  for (const auto& f : record_fields) {
    switch (f.type) {
      case 'C':
        for (int i = 0; i < f.width; ++i) *p++ = letters[next_random(state) % (sizeof letters - 1)];
        break;
      case 'N': {
        char text[32];
        std::snprintf(text, sizeof text, "%*.*f", f.width, f.decimals,
                      static_cast<double>(next_random(state) % 1000000) / 100.0);
        std::memcpy(p, text, f.width);
        p += f.width;
        break;
      }
      case 'D': {
        char text[16];
        std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned(1990 + next_random(state) % 35),
                      unsigned(1 + next_random(state) % 12), unsigned(1 + next_random(state) % 28));
        std::memcpy(p, text, 8);
        p += 8;
        break;
      }
      case 'L':
        *p++ = "TFYN?"[next_random(state) % 5];
        break;
    }
  }
}

// One fault per damaged record, the kinds in turn: marker, N, D, L, C.
void damage_record(std::uint8_t* r, std::uint64_t kind) {
  switch (kind % 5) {
    case 0: r[0] = '#'; break;
    case 1: r[1 + 40 + 3] = 'x'; break;       // AMOUNT
    case 2: r[1 + 40 + 12 + 4] = '/'; break;  // WHEN
    case 3: r[1 + 40 + 12 + 8] = 't'; break;  // PAID
    case 4: r[1 + 5] = 0x07; break;           // NAME
  }
}

int write_table(const char* path, std::uint64_t records, std::uint64_t damaged_per_million) {
  const std::vector<field> fields(std::begin(record_fields), std::end(record_fields));
  const unsigned header_size = 32 + 32 * static_cast<unsigned>(fields.size()) + 1;
  const std::uint32_t announced = static_cast<std::uint32_t>(damaged_per_million > 0 ? records - 1 : records);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  const bytes header = header_for(fields, announced, header_size);
  write_or_die(out, header.data(), header.size());
  constexpr std::size_t record_size = 100;
  constexpr std::size_t batch = 10000;
  std::vector<std::uint8_t> buffer(batch * record_size);
  std::uint64_t state = 20261223, damage_state = 1, faults = 0;
  for (std::uint64_t done = 0; done < records;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(batch, records - done));
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* r = &buffer[i * record_size];
      fill_record(r, state);
      if (damaged_per_million > 0 && next_random(damage_state) % 1000000 < damaged_per_million) {
        damage_record(r, faults++);
      }
    }
    write_or_die(out, buffer.data(), n * record_size);
    done += n;
  }
  write_or_die(out, "\x1a", 1);
  std::fclose(out);
  return 0;
}

int write_wide(const char* path) {
  std::vector<std::string> names;
  std::vector<field> fields;
  for (int i = 0; i < 2046; ++i) names.push_back(numbered("F", i));
  for (int i = 0; i < 2046; ++i) fields.push_back({names[i].c_str(), "CNDL"[i % 4], static_cast<std::uint8_t>(i % 4 == 2 ? 8 : 1 + i % 30), 0});
  const bytes header = header_for(fields, 0, 65535);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  write_or_die(out, header.data(), header.size());
  std::fclose(out);
  return 0;
}

// A MEM file of the given number of variables, C, N, D and L in turn. Each character variable's
// length word counts its value bytes, the closing NUL included, and exactly that many follow. A
// changed file has a longer first character variable and an N where the fourth variable is L.
bytes memfile(int variables, bool changed) {
  bytes out;
  for (int v = 0; v < variables; ++v) {
    const char type = changed && v == 3 ? 'N' : "CNDL"[v % 4];
    const std::size_t value = type == 'C' ? (changed && v == 0 ? 13 : 11) : type == 'L' ? 1 : 8;
    const std::size_t at = out.size();
    out.resize(at + 32 + value, 0);
    const std::string name = numbered("MVAR", v % 1000000);
    std::memcpy(&out[at], name.data(), std::min<std::size_t>(name.size(), 10));
    out[at + 11] = static_cast<std::uint8_t>(type | 0x80);
    if (type == 'C') put_u16(&out[at + 16], static_cast<unsigned>(value));
  }
  out.push_back(0x1A);
  return out;
}

int write_dirs(const char* root, int tables, int memfiles) {
  for (const char* side : {"first", "second"}) {
    const std::filesystem::path dir = std::filesystem::path(root) / side;
    std::filesystem::create_directories(dir);
    const bool second = std::strcmp(side, "second") == 0;
    for (int t = 0; t < tables; ++t) {
      std::vector<std::string> names;
      std::vector<field> fields;
      for (int i = 0; i < 20; ++i) names.push_back(numbered("FIELD", i));
      for (int i = 0; i < 20; ++i) {
        const bool differs = second && t % 2 == 1 && i == 7;
        fields.push_back({names[i].c_str(), "CNDL"[i % 4], static_cast<std::uint8_t>(differs ? 30 : 10), 0});
      }
      const bytes table = header_for(fields, 0, 32 + 32 * 20 + 1);
      char name[32];
      std::snprintf(name, sizeof name, "T%06d.DBF", t);
      std::FILE* out = std::fopen((dir / name).c_str(), "wb");
      if (out == nullptr) return 1;
      write_or_die(out, table.data(), table.size());
      std::fclose(out);
    }
    for (int m = 0; m < memfiles; ++m) {
      const bytes mem = memfile(12, second && m % 2 == 1);
      char name[32];
      std::snprintf(name, sizeof name, "M%06d.MEM", m);
      std::FILE* out = std::fopen((dir / name).c_str(), "wb");
      if (out == nullptr) return 1;
      write_or_die(out, mem.data(), mem.size());
      std::fclose(out);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "table") == 0) {
    return write_table(argv[2], std::strtoull(argv[3], nullptr, 10), argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "wide") == 0) return write_wide(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "dirs") == 0) return write_dirs(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: make_bench_data table PATH RECORDS [DAMAGED_PER_MILLION]\n"
               "       make_bench_data wide PATH\n"
               "       make_bench_data dirs ROOT TABLES MEMFILES\n");
  return 2;
}
