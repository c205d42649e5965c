// Writes the large inputs of the benchmarks, with deterministic content:
//   make_bench_data table PATH RECORD_SIZE RECORDS [DAMAGED_PER_MILLION]
//     a table of RECORDS records of RECORD_SIZE bytes (2 or more), laid out as whole groups of
//     seven C, N, D and L fields (99 bytes, the whole of a 100-byte record), then groups of four
//     short C, N and L fields (9 bytes, the whole of a 10-byte record), then one C field for what
//     is left; with damage, that many records per million get one fault each, in turn a bad
//     deletion marker and a bad byte in the first N, D, L and C field (the kinds the layout has),
//     and the header's count is one short
//   make_bench_data wide PATH RECORDS [DAMAGED_PER_MILLION]
//     a table of 2,046 one-byte fields, the most a header can announce, C, N and L in turn:
//     records of 2,047 bytes; damage as for "table"
//   make_bench_data memo TABLE MEMO RECORDS
//     a FoxPro table (first byte 0xF5) of RECORDS 100-byte records whose last field is a memo
//     pointer, and its memo file MEMO with 64-byte blocks: three records in four have a memo of
//     their own, from 40 to 167 bytes of text, lying in the file in the order of the records
//   make_bench_data dirs ROOT TABLES MEMFILES
//     ROOT/first and ROOT/second with TABLES tables of 20 fields and MEMFILES MEM files of 12
//     variables each; every second pair differs, a table in the width of one field, a MEM file in
//     the length of one character variable and the type of another
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

struct field {
  std::string name;
  char type;
  std::uint8_t width;
  std::uint8_t decimals;
};

constexpr std::size_t most_fields = 2046;

// 1 + 40 + 12 + 8 + 1 + 20 + 10 + 8 = 100 bytes: the group fills a 100-byte record.
const field full_group[] = {{"NAME", 'C', 40, 0}, {"AMOUNT", 'N', 12, 2}, {"WHEN", 'D', 8, 0},
                            {"PAID", 'L', 1, 0},  {"CITY", 'C', 20, 0},   {"QTY", 'N', 10, 0},
                            {"CODE", 'C', 8, 0}};
// 1 + 4 + 3 + 1 + 1 = 10 bytes: the group fills a 10-byte record.
const field short_group[] = {
    {"KEY", 'C', 4, 0}, {"COUNT", 'N', 3, 0}, {"OK", 'L', 1, 0}, {"MARK", 'C', 1, 0}};

std::uint64_t next_random(std::uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return state >> 33;
}

std::string numbered(const char* stem, std::size_t number) {
  char name[24];
  std::snprintf(name, sizeof name, "%s%zu", stem, number);
  return name;
}

// The group's fields, their names numbered from the second group on.
void add_group(std::vector<field>& fields, const field* group, std::size_t count, std::size_t number) {
  for (std::size_t i = 0; i < count; ++i) {
    field f = group[i];
    if (number > 0) f.name = numbered(f.name.c_str(), number);
    fields.push_back(f);
  }
}

unsigned width_of(const field* group, std::size_t count) {
  unsigned width = 0;
  for (std::size_t i = 0; i < count; ++i) width += group[i].width;
  return width;
}

std::vector<field> layout_for(unsigned record_size) {
  std::vector<field> fields;
  unsigned left = record_size - 1;
  const unsigned full = width_of(full_group, std::size(full_group));
  const unsigned small = width_of(short_group, std::size(short_group));
  for (std::size_t n = 0; left >= full; ++n, left -= full)
    add_group(fields, full_group, std::size(full_group), n);
  for (std::size_t n = 0; left >= small; ++n, left -= small)
    add_group(fields, short_group, std::size(short_group), n);
  if (left > 0) fields.push_back({"REST", 'C', static_cast<std::uint8_t>(left), 0});
  return fields;
}

// 1 + 40 + 12 + 8 + 1 + 28 + 10 = 100 bytes.
const field memo_group[] = {{"NAME", 'C', 40, 0}, {"AMOUNT", 'N', 12, 2}, {"WHEN", 'D', 8, 0},
                            {"PAID", 'L', 1, 0},  {"CITY", 'C', 28, 0},   {"NOTES", 'M', 10, 0}};

std::vector<field> wide_layout() {
  std::vector<field> fields;
  for (std::size_t i = 0; i < most_fields; ++i) fields.push_back({numbered("F", i), "CNL"[i % 3], 1, 0});
  return fields;
}

void put_u16(std::uint8_t* p, unsigned value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t value) {
  put_u16(p, value & 0xFFFF);
  put_u16(p + 2, value >> 16);
}

unsigned record_size_of(const std::vector<field>& fields) {
  unsigned size = 1;
  for (const auto& f : fields) size += f.width;
  return size;
}

bytes header_for(const std::vector<field>& fields, std::uint32_t records) {
  const unsigned header_size = 32 + 32 * static_cast<unsigned>(fields.size()) + 1;
  bytes header(header_size, 0);
  header[0] = 0x03;
  header[1] = 126;
  header[2] = 12;
  header[3] = 23;
  put_u32(&header[4], records);
  put_u16(&header[8], header_size);
  put_u16(&header[10], record_size_of(fields));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::uint8_t* d = &header[32 + 32 * i];
    std::memcpy(d, fields[i].name.data(), std::min<std::size_t>(fields[i].name.size(), 10));
    d[11] = static_cast<std::uint8_t>(fields[i].type);
    d[16] = fields[i].width;
    d[17] = fields[i].decimals;
  }
  header[32 + 32 * fields.size()] = 0x0D;
  return header;
}

void write_or_die(std::FILE* out, const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, out) != size) {
    std::perror("make_bench_data: write");
    std::exit(1);
  }
}

void close_or_die(std::FILE* out) {
  if (std::fclose(out) != 0) {
    std::perror("make_bench_data: close");
    std::exit(1);
  }
}

// A number right-aligned in the field's width, with the field's decimals; the layouts leave room
// for at least one whole digit.
void fill_number(std::uint8_t* p, const field& f, std::uint64_t& state) {
  const int whole_digits = std::min(6, f.width - (f.decimals > 0 ? f.decimals + 1 : 0));
  std::uint64_t whole_limit = 1, fraction_limit = 1;
  for (int i = 0; i < whole_digits; ++i) whole_limit *= 10;
  for (int i = 0; i < f.decimals && i < 6; ++i) fraction_limit *= 10;
  char text[40];
  int length = std::snprintf(text, sizeof text, "%llu",
                             static_cast<unsigned long long>(next_random(state) % whole_limit));
  if (f.decimals > 0) {
    length +=
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%0*llu",
                      int{f.decimals}, static_cast<unsigned long long>(next_random(state) % fraction_limit));
  }
  std::memset(p, ' ', f.width);
  std::memcpy(p + f.width - length, text, static_cast<std::size_t>(length));
}

void fill_record(std::uint8_t* r, const std::vector<field>& fields, std::uint64_t& state) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";
  std::uint8_t* p = r;
  *p++ = ' ';
  for (const auto& f : fields) {
    switch (f.type) {
      case 'C':
        for (int i = 0; i < f.width; ++i) p[i] = letters[next_random(state) % (sizeof letters - 1)];
        break;
      case 'N':
        fill_number(p, f, state);
        break;
      case 'D': {
        char text[16];
        std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned(1990 + next_random(state) % 35),
                      unsigned(1 + next_random(state) % 12), unsigned(1 + next_random(state) % 28));
        std::memcpy(p, text, 8);
        break;
      }
      case 'L':
        *p = "TFYN?"[next_random(state) % 5];
        break;
    }
    p += f.width;
  }
}

// Where each kind of fault goes in a record: the deletion marker, then a byte of the first N, D, L
// and C field, for the kinds the layout has, and the byte that makes it a fault.
struct fault_spot {
  std::size_t offset;
  std::uint8_t bad;
};

std::vector<fault_spot> fault_spots(const std::vector<field>& fields) {
  std::vector<fault_spot> spots{{0, '#'}};
  const struct {
    char type;
    int at;
    std::uint8_t bad;
  } kinds[] = {{'N', 3, 'x'}, {'D', 4, '/'}, {'L', 0, 't'}, {'C', 5, 0x07}};
  for (const auto& kind : kinds) {
    std::size_t offset = 1;
    for (const auto& f : fields) {
      if (f.type == kind.type) {
        spots.push_back({offset + static_cast<std::size_t>(std::min(kind.at, f.width - 1)), kind.bad});
        break;
      }
      offset += f.width;
    }
  }
  return spots;
}

// The records are taken in turn from a pool of about 4 MiB of distinct ones, then damaged where
// the damage stream says so, which keeps the writing near the speed of the disk.
int write_table(const char* path, const std::vector<field>& fields, std::uint64_t records,
                std::uint64_t damaged_per_million) {
  if (fields.size() > most_fields) {
    std::fprintf(stderr, "make_bench_data: %zu fields; a header holds at most %zu\n", fields.size(),
                 most_fields);
    return 2;
  }
  if (records > 0xFFFFFFFFull) {
    std::fprintf(stderr, "make_bench_data: %llu records; a header counts at most 4294967295\n",
                 static_cast<unsigned long long>(records));
    return 2;
  }
  const std::uint32_t announced =
      static_cast<std::uint32_t>(damaged_per_million > 0 && records > 0 ? records - 1 : records);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  const bytes header = header_for(fields, announced);
  write_or_die(out, header.data(), header.size());
  const std::size_t record_size = record_size_of(fields);
  const std::size_t pool_records = std::max<std::size_t>(1, (4u << 20) / record_size);
  bytes pool(pool_records * record_size);
  std::uint64_t state = 20261223;
  for (std::size_t i = 0; i < pool_records; ++i) fill_record(&pool[i * record_size], fields, state);
  const std::vector<fault_spot> spots = fault_spots(fields);
  bytes batch(pool.size());
  std::uint64_t damage_state = 1, faults = 0;
  for (std::uint64_t done = 0; done < records;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pool_records, records - done));
    std::memcpy(batch.data(), pool.data(), n * record_size);
    for (std::size_t i = 0; damaged_per_million > 0 && i < n; ++i) {
      if (next_random(damage_state) % 1000000 < damaged_per_million) {
        const fault_spot& spot = spots[faults++ % spots.size()];
        batch[i * record_size + spot.offset] = spot.bad;
      }
    }
    write_or_die(out, batch.data(), n * record_size);
    done += n;
  }
  write_or_die(out, "\x1a", 1);
  close_or_die(out);
  return 0;
}

int write_memo_pair(const char* table_path, const char* memo_path, std::uint64_t records) {
  if (records > 0xFFFFFFFFull) {
    std::fprintf(stderr, "make_bench_data: %llu records; a header counts at most 4294967295\n",
                 static_cast<unsigned long long>(records));
    return 2;
  }
  const std::vector<field> fields(std::begin(memo_group), std::end(memo_group));
  std::FILE* table = std::fopen(table_path, "wb");
  std::FILE* memo = std::fopen(memo_path, "wb");
  if (table == nullptr || memo == nullptr) {
    std::perror(table == nullptr ? table_path : memo_path);
    return 1;
  }
  bytes header = header_for(fields, static_cast<std::uint32_t>(records));
  header[0] = 0xF5;
  write_or_die(table, header.data(), header.size());
  constexpr std::size_t block = 64;
  // The memo file's header: the next free block is written at the end.
  bytes memo_header(512, 0);
  memo_header[7] = block;
  write_or_die(memo, memo_header.data(), memo_header.size());
  std::uint64_t next_block = 512 / block;
  const std::size_t record_size = record_size_of(fields);
  std::uint64_t state = 20261225;
  bytes records_out, memos_out;
  for (std::uint64_t k = 0; k < records; ++k) {
    const std::size_t at = records_out.size();
    records_out.resize(at + record_size);
    fill_record(&records_out[at], fields, state);
    char pointer[16];
    std::memset(pointer, ' ', 10);
    if (k % 4 != 3) {
      std::snprintf(pointer, sizeof pointer, "%10llu", static_cast<unsigned long long>(next_block));
      const std::size_t length = 40 + next_random(state) % 128;
      const std::size_t memo_at = memos_out.size();
      const std::size_t blocks = (8 + length + block - 1) / block;
      memos_out.resize(memo_at + blocks * block, 0);
      std::uint8_t* m = &memos_out[memo_at];
      m[3] = 1;  // text
      m[6] = static_cast<std::uint8_t>(length >> 8);
      m[7] = static_cast<std::uint8_t>(length);
      for (std::size_t i = 0; i < length; ++i)
        m[8 + i] = static_cast<std::uint8_t>('a' + next_random(state) % 26);
      next_block += blocks;
    }
    std::memcpy(&records_out[at + record_size - 10], pointer, 10);
    if (records_out.size() >= (4u << 20) || k + 1 == records) {
      write_or_die(table, records_out.data(), records_out.size());
      write_or_die(memo, memos_out.data(), memos_out.size());
      records_out.clear();
      memos_out.clear();
    }
  }
  write_or_die(table, "\x1a", 1);
  close_or_die(table);
  const std::uint8_t next_free[4] = {
      static_cast<std::uint8_t>(next_block >> 24), static_cast<std::uint8_t>(next_block >> 16),
      static_cast<std::uint8_t>(next_block >> 8), static_cast<std::uint8_t>(next_block)};
  if (std::fseek(memo, 0, SEEK_SET) != 0) {
    std::perror(memo_path);
    return 1;
  }
  write_or_die(memo, next_free, sizeof next_free);
  close_or_die(memo);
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
    const std::string name = numbered("MVAR", static_cast<std::size_t>(v));
    std::memcpy(&out[at], name.data(), std::min<std::size_t>(name.size(), 10));
    out[at + 11] = static_cast<std::uint8_t>(type | 0x80);
    if (type == 'C') {
      put_u16(&out[at + 16], static_cast<unsigned>(value));
      std::memset(&out[at + 32], 'a' + v % 26, value - 1);
    } else if (type == 'L') {
      out[at + 32] = 1;
    } else {
      const double number = 1000.0 + v;
      std::memcpy(&out[at + 32], &number, sizeof number);
    }
  }
  out.push_back(0x1A);
  return out;
}

int write_file(const std::filesystem::path& path, const bytes& content) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    return 1;
  }
  write_or_die(out, content.data(), content.size());
  close_or_die(out);
  return 0;
}

int write_dirs(const char* root, int tables, int memfiles) {
  const bytes same_mem = memfile(12, false), changed_mem = memfile(12, true);
  for (const char* side : {"first", "second"}) {
    const std::filesystem::path dir = std::filesystem::path(root) / side;
    std::filesystem::create_directories(dir);
    const bool second = std::strcmp(side, "second") == 0;
    for (int t = 0; t < tables; ++t) {
      std::vector<field> fields;
      for (std::size_t i = 0; i < 20; ++i) {
        const char type = "CNDL"[i % 4];
        const int width = type == 'D' ? 8 : type == 'L' ? 1 : second && t % 2 == 1 && i == 4 ? 30 : 10;
        fields.push_back({numbered("FIELD", i), type, static_cast<std::uint8_t>(width),
                          static_cast<std::uint8_t>(type == 'N' ? 2 : 0)});
      }
      char name[32];
      std::snprintf(name, sizeof name, "T%06d.DBF", t);
      if (write_file(dir / name, header_for(fields, 0)) != 0) return 1;
    }
    for (int m = 0; m < memfiles; ++m) {
      char name[32];
      std::snprintf(name, sizeof name, "M%06d.MEM", m);
      if (write_file(dir / name, second && m % 2 == 1 ? changed_mem : same_mem) != 0) return 1;
    }
  }
  return 0;
}

std::uint64_t count_argument(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "table") == 0 && count_argument(argv[3]) >= 2 &&
      count_argument(argv[3]) <= 65535) {
    return write_table(argv[2], layout_for(static_cast<unsigned>(count_argument(argv[3]))),
                       count_argument(argv[4]), argc == 6 ? count_argument(argv[5]) : 0);
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "wide") == 0) {
    return write_table(argv[2], wide_layout(), count_argument(argv[3]),
                       argc == 5 ? count_argument(argv[4]) : 0);
  }
  if (argc == 5 && std::strcmp(argv[1], "memo") == 0)
    return write_memo_pair(argv[2], argv[3], count_argument(argv[4]));
  if (argc == 5 && std::strcmp(argv[1], "dirs") == 0)
    return write_dirs(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: make_bench_data table PATH RECORD_SIZE RECORDS [DAMAGED_PER_MILLION]\n"
               "       make_bench_data wide PATH RECORDS [DAMAGED_PER_MILLION]\n"
               "       make_bench_data memo TABLE MEMO RECORDS\n"
               "       make_bench_data dirs ROOT TABLES MEMFILES\n");
  return 2;
}
