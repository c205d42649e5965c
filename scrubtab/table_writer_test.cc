/*
 * Checks the writer's rules from plain values, with no real file. The first two tests are tables
 * of cases: each row gives a layout or a file end, and the reason expected back, where an empty
 * string means accepted. The third drives one writer over a table in memory, once allowed to write
 * and once not. The order of its calls matters, because a reason given by one call is held back
 * from the later ones.
 */
#include "scrubtab/table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

// The header bytes from offset 32 of a table with these descriptors (type, width, decimals),
// then the terminator and `after` bytes of `fill`.
std::vector<std::uint8_t> descriptor_area(const std::vector<std::array<std::uint8_t, 3>>& fields,
                                          std::size_t after, std::uint8_t fill = 0) {
  // The fill first covers the whole area, so what follows has to overwrite the descriptors and the
  // terminator; only the last `after` bytes keep it.
  std::vector<std::uint8_t> area(32 * fields.size() + 1 + after, fill);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Clears the fill out of this descriptor, or a fill of 'x' would show up in its name and
    // unused bytes.
    std::fill_n(area.begin() + static_cast<std::ptrdiff_t>(32 * i), 32, std::uint8_t{0});
    area[32 * i] = 'F';
    // Offsets 11, 16 and 17 within a 32-byte descriptor hold the type, the width and the decimals.
    area[32 * i + 11] = fields[i][0];
    area[32 * i + 16] = fields[i][1];
    area[32 * i + 17] = fields[i][2];
  }
  // Written at 32 times the field count, so with no fields the terminator is the very first byte.
  area[32 * fields.size()] = 0x0D;
  return area;
}

// The header size is not passed: it follows from the area, as 32 plus its length. Two descriptors
// and the terminator make 65 bytes, a header of 97; 262 more make 359. After the terminator, zeros
// pass in any number tried here, other bytes only as exactly 263. A character field's decimals may
// count as the high byte of its width: 44 + 256 * 1 = 300, plus the marker 301.
TEST(TableWriter, HeaderConfirmsTheLayout) {
  const std::vector<std::array<std::uint8_t, 3>> two = {{'C', 20, 0}, {'N', 10, 2}};  // records of 31
  auto cut_off = descriptor_area(two, 0);
  // Takes the terminator itself away, leaving 64 bytes and thus a header size of 96.
  cut_off.pop_back();
  const struct {
    const char* what;
    std::vector<std::uint8_t> area;
    std::uint16_t record_size;
    const char* refusal;
  } cases[] = {
      {"the usual header", descriptor_area(two, 0), 31, ""},
      {"zeros after the terminator", descriptor_area(two, 31), 31, ""},
      {"a backlink of 263 bytes", descriptor_area(two, 263, 'x'), 31, ""},
      {"262 bytes that are not zeros", descriptor_area(two, 262, 'x'), 31,
       "the header size of 359 leaves 262 bytes after the end mark of the field descriptors at offset 96, "
       "not all 0"},
      {"264 bytes that are not zeros", descriptor_area(two, 264, 'x'), 31,
       "the header size of 361 leaves 264 bytes after the end mark of the field descriptors at offset 96, "
       "not all 0"},
      {"no terminator", std::vector<std::uint8_t>(65, 0), 31,
       "the header size of 97 holds no end mark (byte 13) of the field descriptors"},
      {"a terminator cut off by the header size", cut_off, 31,
       "the header size of 96 holds no end mark (byte 13) of the field descriptors"},
      {"no fields", descriptor_area({}, 0), 1, ""},
      {"a record size one past the widths", descriptor_area(two, 0), 32,
       "the record size of 32 is not 1 plus the widths of the fields (31)"},
      {"a record size of 0", descriptor_area(two, 0), 0,
       "the record size of 0 is not 1 plus the widths of the fields (31)"},
      {"a long character field", descriptor_area({{'C', 44, 1}}, 0), 301, ""},
      {"a character field with stray decimals read alone", descriptor_area({{'C', 44, 1}}, 0), 45, ""},
      {"decimals on a numeric field add nothing", descriptor_area({{'N', 44, 1}}, 0), 301,
       "the record size of 301 is not 1 plus the widths of the fields (45)"},
      {"neither reading of a long character field", descriptor_area({{'C', 44, 1}}, 0), 300,
       "the record size of 300 is not 1 plus the widths of the fields (45, or 301 with long character "
       "fields)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal, scrubtab::header_refusal(c.area, c.record_size)) << c.what;
}

// Whole records end at 97 + 31n, so three end at 190. A mark at 190 fits, one at 191 does not.
// Without a mark, the first number of the tail is where the closing zeros begin: 185 lies inside
// the third record, whose own last bytes may be zeros, while 195 leaves 5 bytes that are not. The
// 97-byte file passes although the header counts 3 records.
TEST(TableWriter, EndOfTheFileLinesUpWithTheRecords) {
  const dbf::dbf_header header{3, 97, 31};  // records from 97, 31 bytes each
  const struct {
    const char* what;
    std::uint64_t size;
    scrubtab::file_tail tail;
    const char* refusal;
  } cases[] = {
      {"three records and the mark", 191, {190, true, 190}, ""},
      {"the mark, then zeros past a partial record", 512, {190, true, 190}, ""},
      {"the mark inside a record",
       192,
       {191, true, 191},
       "the end-of-file mark at offset 191 is not where a record starts"},
      {"no mark, the file ending with a record", 190, {190, false, 0}, ""},
      {"no mark, zeros after the last whole record", 200, {190, false, 0}, ""},
      {"no mark, zeros that began inside the last record", 200, {185, false, 0}, ""},
      {"a partial record",
       195,
       {195, false, 0},
       "the file ends in 5 bytes after its last whole record, not all 0"},
      {"no records", 97, {97, false, 0}, ""},
      {"a file shorter than its header",
       90,
       {90, false, 0},
       "the file of 90 bytes ends inside its header of 97 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal, scrubtab::tail_refusal(header, c.size, c.tail)) << c.what;
}

// The writer prints nothing: what it did, and why a rule kept it from writing, come back as
// values, each rule's reason once. A writer that may not write makes the same judgements and
// hands back no reason.
TEST(TableWriter, TellsWhatHappenedAsValues) {
  using writer = scrubtab::table_writer;
  // Four records counted, an isolated bad marker in record 1, and two bad ones past the count.
  auto builder = fixtures::table_builder().field("A", 'C', 3).record_count(4);
  // Indexes 0 to 5: the '?' at 1 has good neighbours on both sides, and the two '!' at 4 and 5 lie
  // past the count of 4.
  for (char marker : {' ', '?', ' ', ' ', '!', '!'}) builder.record("aaa", marker);
  const auto table = builder.build();
  // The marker is the first byte of its record, so the record's start is the offset to compare.
  const std::size_t marker_1 = fixtures::table_builder::record_start(table, 1);
  for (bool allowed : {true, false}) {
    // A new host for each pass, since the allowed pass changes the stored file.
    testing_host::memory_host host;
    host.add("t.dbf", table);
    const auto file = host.open("t.dbf", platform::open_mode::read_write).file;
    const dbf::dbf_header header = dbf::decode_header(table.data());
    writer w(host, *file, header, allowed);

    // Both passes find the same damage, but only the allowed one turns it into a repair. The
    // verdict is then handed to repair_marker, which acts on it.
    const auto isolated = w.judge_marker(1, '?');
    EXPECT_EQ(allowed ? writer::marker_verdict::repair : writer::marker_verdict::leave, isolated.verdict);
    EXPECT_EQ("", isolated.notice);
    EXPECT_EQ(allowed ? writer::repair::written : writer::repair::left_alone,
              w.repair_marker(1, '?', isolated.verdict));
    // Read before any flush: the repaired byte is already in the file.
    EXPECT_EQ(allowed ? ' ' : '?', host.file("t.dbf")[marker_1]);

    // Index 4 is the first one past a count of 4; the notice numbers records from 1 and so calls
    // it record 5.
    const auto past = w.judge_marker(4, '!');
    EXPECT_EQ(writer::marker_verdict::leave, past.verdict);
    EXPECT_EQ(allowed
                  ? "Record 5 lies past the 4 records the header counts: no marker from there on is written, "
                    "since what lies past the count (rows a zap left behind, padding) is no damaged record"
                  : "",
              past.notice);
    EXPECT_EQ(writer::repair::left_alone, w.repair_marker(4, '!', past.verdict));
    const auto next = w.judge_marker(5, '!');
    EXPECT_EQ(writer::marker_verdict::leave, next.verdict);
    EXPECT_EQ("", next.notice);  // said once

    // Raising the count to 6 falls under the rule about data past the end, which has spoken.
    EXPECT_EQ("", w.judge_count(6));
    // Left alone in both passes, so the header still counts 4 records although the file holds 6.
    EXPECT_EQ(writer::count_write::left_alone,
              w.write_count(6, 4, static_cast<std::int64_t>(table.size())).outcome);
    // Succeeds as well in the pass that wrote nothing.
    EXPECT_TRUE(w.flush());

    // Comparing the whole file shows that no other byte moved, neither the two later markers nor
    // the header's count.
    auto expected = table;
    if (allowed) expected[marker_1] = ' ';
    EXPECT_EQ(expected, host.file("t.dbf")) << allowed;
    EXPECT_EQ("", host.out) << allowed;
    EXPECT_EQ("", host.err) << allowed;
  }
}

}  // namespace
