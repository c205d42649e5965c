#include "scrubtab/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using scrubtab::screened_field;

// The characters a position may hold, written out from the rules of the check.
bool accepted(std::uint8_t type, std::uint8_t byte) {
  const auto in = [byte](const char* set) { return byte != 0 && std::strchr(set, byte) != nullptr; };
  switch (type) {
    case 'D': return in(" 0123456789");
    case 'N': return in(" 0123456789.,-*");
    case 'L': return in(" TFYN?");
    case 'C': return (byte >= 32 && byte <= 127) || byte == 255;
    default: return true;
  }
}

// Whether the exact check would report anything for this record.
bool has_problem(const std::vector<screened_field>& fields, const std::uint8_t* record, std::size_t size) {
  if (record[0] != ' ' && record[0] != '*') return true;
  if (record[0] == '*') return false;  // fields of a deleted record are not examined
  for (const auto& f : fields) {
    for (std::size_t p = f.record_offset; p < std::size_t{f.record_offset} + f.width && p < size; ++p) {
      if (!accepted(f.type, record[p])) return true;
    }
  }
  return false;
}

// A byte the field's type accepts (or any byte for unexamined types), chosen at random.
std::uint8_t valid_byte(std::uint8_t type, std::mt19937& random) {
  static const std::string sets[] = {" 0123456789", " 0123456789.,-*", " TFYN?"};
  switch (type) {
    case 'D': return static_cast<std::uint8_t>(sets[0][random() % sets[0].size()]);
    case 'N': return static_cast<std::uint8_t>(sets[1][random() % sets[1].size()]);
    case 'L': return static_cast<std::uint8_t>(sets[2][random() % sets[2].size()]);
    case 'C': return static_cast<std::uint8_t>(32 + random() % 96);
    default: return static_cast<std::uint8_t>(random());
  }
}

TEST(RecordScreen, MarksEveryRecordWithAProblemAndPassesCleanOnes) {
  std::mt19937 random(20261223);
  const std::uint8_t types[] = {'C', 'N', 'D', 'L', 'M', 'c', 'X'};
  for (int layout = 0; layout < 400; ++layout) {
    const auto record_size = static_cast<std::uint16_t>(1 + random() % 300);
    std::vector<screened_field> fields;
    std::uint16_t offset = 1;
    const int field_count = static_cast<int>(random() % 12);
    for (int i = 0; i < field_count; ++i) {
      const auto width = static_cast<std::uint8_t>(random() % 40);
      fields.push_back({offset, width, types[random() % std::size(types)]});
      offset = static_cast<std::uint16_t>(offset + width);
    }
    // The type that decides each position, for making clean records.
    std::vector<std::uint8_t> owner(record_size, 'M');
    for (const auto& f : fields) {
      for (std::size_t p = f.record_offset; p < std::size_t{f.record_offset} + f.width && p < record_size; ++p) {
        owner[p] = f.type;
      }
    }
    const scrubtab::record_screen screen(fields, record_size);
    const std::size_t count = 1 + random() % scrubtab::record_screen::max_records;
    std::vector<std::uint8_t> records(count * record_size);
    for (std::size_t r = 0; r < count; ++r) {
      std::uint8_t* record = &records[r * record_size];
      const bool damaged = random() % 4 == 0;
      record[0] = random() % 8 == 0 ? '*' : ' ';
      for (std::size_t p = 1; p < record_size; ++p) record[p] = valid_byte(owner[p], random);
      if (damaged) record[random() % record_size] = static_cast<std::uint8_t>(random());
    }
    const std::uint64_t marked = screen.screen(records.data(), count);
    EXPECT_EQ(marked, screen.screen_portably(records.data(), count)) << "layout " << layout;
    for (std::size_t r = 0; r < count; ++r) {
      const bool problem = has_problem(fields, &records[r * record_size], record_size);
      const bool suspect = (marked >> r & 1) != 0;
      if (problem) {
        EXPECT_TRUE(suspect) << "layout " << layout << ", record " << r << " has a problem";
      }
      // A record of accepted bytes goes on to the exact check only for a Character 255.
      const bool clean = std::all_of(fields.begin(), fields.end(), [&](const screened_field& f) {
        for (std::size_t p = f.record_offset; p < std::size_t{f.record_offset} + f.width && p < record_size; ++p) {
          const std::uint8_t byte = records[r * record_size + p];
          if (!accepted(f.type, byte) || (f.type == 'C' && byte == 255)) return false;
        }
        return true;
      });
      if (clean && !problem) {
        EXPECT_FALSE(suspect) << "layout " << layout << ", record " << r << " is clean";
      }
    }
  }
}

TEST(RecordScreen, LeavesACharacter255AndBadMarkersToTheExactCheck) {
  const std::vector<screened_field> fields = {{1, 1, 'L'}, {2, 1, 'C'}};
  const scrubtab::record_screen screen(fields, 3);
  const std::uint8_t records[] = {' ', 'T', 'a', ' ', '?', 'a', ' ', 'T', 255, '*', 'x', 'a', ',', 'F', 'b', 0, 'N', 'c'};
  EXPECT_EQ(0b111100u, screen.screen(records, 6));
  EXPECT_EQ(0b111100u, screen.screen_portably(records, 6));
}

}  // namespace

namespace {

TEST(RecordScreen, PositionsClaimedByTwoFieldsGoToTheExactCheck) {
  // A damaged header can make fields overlap: N over positions 1-2 and C over 2-3.
  const std::vector<screened_field> overlapping = {{1, 2, 'N'}, {2, 2, 'C'}};
  const std::uint8_t records[] = {' ', '1', '2', 'a', ' ', '1', ' ', 'a'};
  EXPECT_EQ(0b11u, scrubtab::record_screen(overlapping, 4).screen(records, 2));
  const std::vector<screened_field> same_type = {{1, 2, 'N'}, {2, 2, 'N'}};
  const std::uint8_t numbers[] = {' ', '1', '2', '3', ' ', '1', ' ', 'a'};
  EXPECT_EQ(0b10u, scrubtab::record_screen(same_type, 4).screen(numbers, 2));
}

}  // namespace
