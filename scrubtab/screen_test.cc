#include "scrubtab/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>

namespace {

using scrubtab::record_screen;
using scrubtab::screen_path;
using scrubtab::screen_path_name;
using scrubtab::screened_field;

// Every path this processor runs, the portable one first.
const std::vector<screen_path> paths = scrubtab::runnable_screen_paths();

// The characters a position may hold, written out from the rules of the check.
bool accepted(std::uint8_t type, std::uint8_t byte) {
  const auto in = [byte](const char* set) { return byte != 0 && std::strchr(set, byte) != nullptr; };
  switch (type) {
    case 'D':
      return in(" 0123456789");
    case 'N':
      return in(" 0123456789.,-*");
    case 'L':
      return in(" TFYN?");
    case 'C':
      return (byte >= 32 && byte <= 127) || byte == 255;
    default:
      return true;
  }
}

// The bytes of the fields that reach position p of the record, as the exact check sees them.
bool field_bytes_accepted(const std::vector<screened_field>& fields, const std::uint8_t* record,
                          std::size_t size, bool count_255) {
  for (const auto& f : fields) {
    for (std::size_t p = f.record_offset; p < std::size_t{f.record_offset} + f.width && p < size; ++p) {
      if (!accepted(f.type, record[p]) || (count_255 && f.type == 'C' && record[p] == 255)) return false;
    }
  }
  return true;
}

// The positions that two different checks claim: fields of different examined types, or a field
// and the marker. The screen passes only a blank there.
std::vector<bool> contested_positions(const std::vector<screened_field>& fields, std::size_t size) {
  std::vector<std::uint8_t> claim(size, 0);
  std::vector<bool> contested(size, false);
  claim[0] = '*';
  for (const auto& f : fields) {
    if (std::strchr("CNDL", f.type) == nullptr) continue;
    for (std::size_t p = f.record_offset; p < std::size_t{f.record_offset} + f.width && p < size; ++p) {
      if (claim[p] != 0 && claim[p] != f.type) contested[p] = true;
      claim[p] = f.type;
    }
  }
  return contested;
}

// Whether the exact check would report anything for this record.
bool has_problem(const std::vector<screened_field>& fields, const std::uint8_t* record, std::size_t size) {
  if (record[0] != ' ' && record[0] != '*') return true;
  if (record[0] == '*') return false;  // fields of a deleted record are not examined
  return !field_bytes_accepted(fields, record, size, false);
}

// A byte the field's type accepts (or any byte for unexamined types), chosen at random.
std::uint8_t valid_byte(std::uint8_t type, std::mt19937& random) {
  static const std::string sets[] = {" 0123456789", " 0123456789.,-*", " TFYN?"};
  switch (type) {
    case 'D':
      return static_cast<std::uint8_t>(sets[0][random() % sets[0].size()]);
    case 'N':
      return static_cast<std::uint8_t>(sets[1][random() % sets[1].size()]);
    case 'L':
      return static_cast<std::uint8_t>(sets[2][random() % sets[2].size()]);
    case 'C':
      return static_cast<std::uint8_t>(32 + random() % 96);
    default:
      return static_cast<std::uint8_t>(random());
  }
}

// A random layout of fields for records of `record_size` bytes: mostly fields one after the other
// from position 1, as tables have them, sometimes overlapping ones or one over the marker, as a
// damaged header gives.
std::vector<screened_field> random_layout(std::uint16_t record_size, std::mt19937& random) {
  const std::uint8_t types[] = {'C', 'N', 'D', 'L', 'M', 'c', 'X'};
  std::vector<screened_field> fields;
  std::uint16_t offset = 1;
  const int field_count = static_cast<int>(random() % 12);
  for (int i = 0; i < field_count && offset < record_size + 8; ++i) {
    const auto width = static_cast<std::uint8_t>(1 + random() % std::min<unsigned>(40, record_size + 1));
    fields.push_back({offset, width, types[random() % std::size(types)]});
    offset = static_cast<std::uint16_t>(offset + width);
  }
  if (random() % 8 == 0 && !fields.empty()) {
    const auto& f = fields[random() % fields.size()];
    fields.push_back({static_cast<std::uint16_t>(random() % record_size), f.width, types[random() % 4]});
  }
  return fields;
}

// `count` records of the layout: most clean (a blank or `*` marker and bytes their fields
// accept, blanks among them), some with one byte anywhere replaced at random, a few with many.
std::vector<std::uint8_t> random_records(const std::vector<screened_field>& fields, std::uint16_t record_size,
                                         std::size_t count, std::mt19937& random) {
  // The type that decides each position, for making clean records.
  std::vector<std::uint8_t> owner(record_size, 'M');
  for (const auto& f : fields) {
    for (std::size_t p = f.record_offset; p < std::size_t{f.record_offset} + f.width && p < record_size;
         ++p) {
      owner[p] = owner[p] == 'M' ? f.type : ' ';  // where two fields overlap, only a blank is clean
    }
  }
  owner[0] = '*';
  std::vector<std::uint8_t> records(count * record_size);
  for (std::size_t r = 0; r < count; ++r) {
    std::uint8_t* record = &records[r * record_size];
    for (std::size_t p = 1; p < record_size; ++p) {
      record[p] = owner[p] == ' ' || random() % 16 == 0 ? ' ' : valid_byte(owner[p], random);
    }
    record[0] = random() % 8 == 0 ? '*' : ' ';
    const unsigned damage = random() % 16;
    if (damage == 0) record[random() % record_size] = static_cast<std::uint8_t>(random());
    if (damage == 1) {
      for (std::size_t p = 0; p < record_size; ++p) {
        if (random() % 3 == 0) record[p] = static_cast<std::uint8_t>(random());
      }
    }
  }
  return records;
}

// Runs one screen over `count` records, its result words first filled with ones, so that the
// words it must overwrite and the bits past `count` it must leave clear are seen.
std::vector<std::uint64_t> screened(const record_screen& screen, const std::uint8_t* records,
                                    std::size_t count, screen_path path) {
  std::vector<std::uint64_t> suspects(record_screen::result_words(count) + 1, ~std::uint64_t{0});
  screen.screen_with(path, records, count, suspects.data());
  EXPECT_EQ(~std::uint64_t{0}, suspects.back()) << screen_path_name(path) << ": a word past the results was written";
  suspects.pop_back();
  if (count % 64 != 0) {
    EXPECT_EQ(0u, suspects.back() >> (count % 64)) << screen_path_name(path) << ": a bit past the records is set";
  }
  return suspects;
}

// The marks of the path a record_screen takes by itself.
std::vector<std::uint64_t> screened(const record_screen& screen, const std::uint8_t* records,
                                    std::size_t count) {
  std::vector<std::uint64_t> suspects(record_screen::result_words(count));
  screen.screen(records, count, suspects.data());
  return suspects;
}

// The processor's own vector paths are all there: a build that lost one would pass every test
// on the portable path alone.
TEST(RecordScreen, RunsTheVectorPathsOfTheProcessor) {
  EXPECT_EQ(screen_path::portable, paths.front());
#if defined(__x86_64__)
  EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), screen_path::sse2));
  if (__builtin_cpu_supports("ssse3")) {
    EXPECT_NE(paths.end(), std::find(paths.begin(), paths.end(), screen_path::ssse3));
  }
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(screen_path::avx2, paths.back());
  }
#elif defined(__aarch64__)
  EXPECT_EQ(screen_path::neon, paths.back());
#else
  EXPECT_EQ(1u, paths.size());
#endif
}

// Every record size from 1 to 300 and a few large ones, with many records a call (thousands of
// short ones): every record with a problem is marked, every clean record is not, and every path
// the processor runs agrees with the portable one bit for bit, the one screen() takes among
// them. The records start at every alignment.
TEST(RecordScreen, MarksEveryRecordWithAProblemAndPassesCleanOnes) {
  std::mt19937 random(20261223);
  std::vector<unsigned> sizes;
  for (unsigned size = 1; size <= 300; ++size) sizes.push_back(size);
  for (unsigned size : {511u, 1000u, 2047u, 4000u, 59199u}) sizes.push_back(size);
  for (const unsigned size : sizes) {
    const auto record_size = static_cast<std::uint16_t>(size);
    const std::vector<screened_field> fields = random_layout(record_size, random);
    const record_screen screen(fields, record_size);
    const std::size_t count = std::max<std::size_t>(1, (8000 + random() % 12000) / record_size);
    const std::size_t misalignment = random() % 32;
    std::vector<std::uint8_t> buffer(misalignment);
    const auto records = random_records(fields, record_size, count, random);
    buffer.insert(buffer.end(), records.begin(), records.end());
    const std::uint8_t* at = buffer.data() + misalignment;

    const std::vector<bool> contested = contested_positions(fields, record_size);
    const auto marked = screened(screen, at, count, screen_path::portable);
    for (const screen_path path : paths) {
      EXPECT_EQ(marked, screened(screen, at, count, path)) << screen_path_name(path) << ", record size " << size;
    }
    EXPECT_EQ(marked, screened(screen, at, count)) << "record size " << size;
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint8_t* record = at + r * record_size;
      const bool suspect = (marked[r / 64] >> (r % 64) & 1) != 0;
      if (has_problem(fields, record, record_size)) {
        EXPECT_TRUE(suspect) << "record size " << size << ", record " << r << " has a problem";
      }
      // A record of accepted bytes goes on to the exact check only for a Character 255, or for a
      // byte other than a blank where two checks meet.
      bool clean =
          (record[0] == ' ' || record[0] == '*') && field_bytes_accepted(fields, record, record_size, true);
      for (std::size_t p = 0; p < record_size && clean; ++p) clean = !contested[p] || record[p] == ' ';
      if (clean) {
        EXPECT_FALSE(suspect) << "record size " << size << ", record " << r << " is clean";
      }
    }
  }
}

// One call over any number of records gives the same marks as calls over runs of them, the marks
// of each run shifted to its place.
TEST(RecordScreen, OneCallMarksAsManyCallsDo) {
  std::mt19937 random(7);
  for (const std::uint16_t record_size : {1, 3, 10, 32, 33, 100}) {
    const std::vector<screened_field> fields = {{1, static_cast<std::uint8_t>(record_size - 1), 'N'}};
    const record_screen screen(record_size == 1 ? std::vector<screened_field>{} : fields, record_size);
    const std::size_t count = 5000;
    const auto records = random_records(fields, record_size, count, random);
    const auto whole = screened(screen, records.data(), count);
    for (std::size_t first = 0; first < count;) {
      const std::size_t run = std::min<std::size_t>(1 + random() % 300, count - first);
      const auto part = screened(screen, records.data() + first * record_size, run);
      for (std::size_t i = 0; i < run; ++i) {
        const std::size_t r = first + i;
        ASSERT_EQ(whole[r / 64] >> (r % 64) & 1, part[i / 64] >> (i % 64) & 1)
            << "record size " << record_size << ", record " << r;
      }
      first += run;
    }
  }
}

// The expected marks as a word: bit i for record i.
std::uint64_t marks(const record_screen& screen, const std::uint8_t* records, std::size_t count,
                    screen_path path) {
  return screened(screen, records, count, path).front();
}

// Every byte value in every kind of position, each in a record of blanks of its own, through every
// path: a record is marked exactly when its byte is one the position does not accept, or a
// Character 255. Records of 6 bytes put the bytes at every place in a vector.
TEST(RecordScreen, EveryByteValueInEveryKindOfPosition) {
  const std::uint8_t kinds[] = {'*', 'C', 'N', 'D', 'L', 'M'};  // the marker, then one field of each
  const std::vector<screened_field> fields = {{1, 1, 'C'}, {2, 1, 'N'}, {3, 1, 'D'}, {4, 1, 'L'}, {5, 1, 'M'}};
  const std::size_t record_size = std::size(kinds);
  const record_screen screen(fields, record_size);
  std::vector<std::uint8_t> records(256 * record_size * record_size, ' ');
  for (std::size_t r = 0; r < 256 * record_size; ++r) records[r * record_size + r % record_size] = r / record_size;
  for (const screen_path path : paths) {
    const auto marked = screened(screen, records.data(), 256 * record_size, path);
    for (std::size_t r = 0; r < 256 * record_size; ++r) {
      const std::uint8_t kind = kinds[r % record_size];
      const auto byte = static_cast<std::uint8_t>(r / record_size);
      const bool passes = kind == '*' ? byte == ' ' || byte == '*' : accepted(kind, byte) && !(kind == 'C' && byte == 255);
      EXPECT_EQ(!passes, (marked[r / 64] >> (r % 64) & 1) != 0)
          << screen_path_name(path) << ": byte " << int{byte} << " in a position of kind " << kind;
    }
  }
}

TEST(RecordScreen, LeavesACharacter255AndBadMarkersToTheExactCheck) {
  const std::vector<screened_field> fields = {{1, 1, 'L'}, {2, 1, 'C'}};
  const record_screen screen(fields, 3);
  const std::uint8_t records[] = {' ', 'T', 'a', ' ', '?', 'a', ' ', 'T', 255,
                                  '*', 'x', 'a', ',', 'F', 'b', 0,   'N', 'c'};
  for (const screen_path path : paths) EXPECT_EQ(0b111100u, marks(screen, records, 6, path)) << screen_path_name(path);
}

// Records of one byte are all marker: a blank and `*` pass, every other byte is marked, whether
// the screen sees it in a step of 32 bytes or in the bytes after the last step.
TEST(RecordScreen, MarkersOfOneByteRecords) {
  const record_screen screen({}, 1);
  std::uint8_t records[64];
  for (std::size_t i = 0; i < 64; ++i) records[i] = i % 2 == 0 ? ' ' : '*';
  records[5] = '-';
  records[40] = 0;
  records[63] = 'x';
  for (const screen_path path : paths) {
    EXPECT_EQ(std::uint64_t{1} << 5 | std::uint64_t{1} << 40 | std::uint64_t{1} << 63,
              marks(screen, records, 64, path));
    EXPECT_EQ(std::uint64_t{1} << 5 | std::uint64_t{1} << 40, marks(screen, records, 50, path));
  }
}

TEST(RecordScreen, PositionsClaimedByTwoFieldsGoToTheExactCheck) {
  // A damaged header can make fields overlap: N over positions 1-2 and C over 2-3. At position 2
  // only the blank, which both accept, passes the screen.
  const std::vector<screened_field> overlapping = {{1, 2, 'N'}, {2, 2, 'C'}};
  const std::uint8_t records[] = {' ', '1', '2', 'a', ' ', '1', ' ', 'a'};
  const std::vector<screened_field> same_type = {{1, 2, 'N'}, {2, 2, 'N'}};
  const std::uint8_t numbers[] = {' ', '1', '2', '3', ' ', '1', ' ', 'a'};
  // A field that a damaged header puts over the marker: there too only the blank passes.
  const std::vector<screened_field> over_marker = {{0, 2, 'N'}};
  const std::uint8_t marked[] = {'*', '1', ' ', '1', '1', '1'};
  for (const screen_path path : paths) {
    EXPECT_EQ(0b01u, marks(record_screen(overlapping, 4), records, 2, path));
    EXPECT_EQ(0b10u, marks(record_screen(same_type, 4), numbers, 2, path));
    EXPECT_EQ(0b101u, marks(record_screen(over_marker, 2), marked, 3, path));
  }
}

}  // namespace
