// scrubtab +w on tables shaped as real ones are, with the built program on real files: padded,
// zapped, shifted by a transfer, written by other dialects. A repair touches only what is plainly
// damage: the table is compared byte for byte before and after, and where nothing may be written
// standard error says why. The report is the one a run without writing prints, but for the ends
// of the lines of the repairs that were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/scrubtab_reports.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

using fixtures::bytes;
using fixtures::table_builder;

std::string numbered(const char* stem, std::size_t k, std::size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%04zu", stem, k);
  return fixtures::left(text, width);
}

// NAME C 20 and CITY C 18: records of 39 bytes.
table_builder names_and_cities(std::size_t records, char marker = ' ') {
  auto table = table_builder().field("NAME", 'C', 20).field("CITY", 'C', 18);
  for (std::size_t k = 0; k < records; ++k)
    table.record(numbered("NAME", k, 20) + numbered("CITY", k, 18), marker);
  return table;
}

// NAME C 20 and AMOUNT N 10.2, or the other way round: records of 31 bytes, header of 97.
table_builder names_and_amounts(std::size_t records, bool name_last = false) {
  auto table = table_builder();
  if (name_last) {
    table.field("AMOUNT", 'N', 10, 2).field("NAME", 'C', 20);
  } else {
    table.field("NAME", 'C', 20).field("AMOUNT", 'N', 10, 2);
  }
  for (std::size_t k = 0; k < records; ++k) {
    const std::string amount = fixtures::right(std::to_string(k) + ".25", 10);
    const std::string name = numbered("NAME", k, 20);
    table.record(name_last ? amount + name : name + amount);
  }
  return table;
}

bytes with_u16(bytes table, std::size_t at, std::uint16_t value) {
  table[at] = static_cast<std::uint8_t>(value);
  table[at + 1] = static_cast<std::uint8_t>(value >> 8);
  return table;
}

bytes inserted(bytes table, std::size_t at, std::uint8_t value) {
  table.insert(table.begin() + static_cast<std::ptrdiff_t>(at), value);
  return table;
}

bytes padded(bytes table, std::size_t size) {
  table.resize(size, 0);
  return table;
}

// A Visual FoxPro table: first byte 0x30, and 263 bytes of backlink after the terminator, here
// a path and zeros.
bytes foxpro_table(std::uint8_t first_byte) {
  auto builder = table_builder().field("CODE", 'C', 4).field("QTY", 'N', 3);
  builder.header_size(32 + 2 * 32 + 1 + 263);
  for (int k = 0; k < 5; ++k) builder.record("A-0" + std::to_string(k) + "  7", k == 2 ? '?' : ' ');
  bytes table = builder.build();
  table[0] = first_byte;
  const std::string backlink = "..\\DATA\\STOCK.DBC";
  std::copy(backlink.begin(), backlink.end(), table.begin() + 97);
  return table;
}

// A dBase 7 header: 68 bytes, then descriptors of 48 bytes, so no 0x0D lies where a 32-byte
// descriptor would begin. Records of CODE C 4, one of them with a bad marker.
bytes dbase7_table() {
  const std::size_t header_size = 68 + 48 + 1;
  bytes table(header_size, 0);
  table[0] = 0x04;
  table[4] = 3;
  table = with_u16(table, 8, header_size);
  table = with_u16(table, 10, 5);
  const std::string name = "CODE";
  std::copy(name.begin(), name.end(), table.begin() + 68);
  table[68 + 32] = 'C';
  table[68 + 33] = 4;
  table[68 + 48] = 0x0D;
  for (const char* record : {" A-01", "?A-02", " A-03"}) table.insert(table.end(), record, record + 5);
  table.push_back(0x1A);
  return table;
}

struct guard_case {
  const char* what;
  bytes table;
  std::vector<std::size_t> repaired;   // the records (from 0) whose marker becomes a blank
  std::optional<std::uint32_t> count;  // the count written, when one is
  std::string err;                     // standard error of the writing run
};

std::vector<guard_case> guard_cases() {
  std::vector<guard_case> cases;
  const auto record_at = [](const bytes& table, std::size_t k) {
    return table_builder::record_start(table, k);
  };

  // The layout is not confirmed: nothing at all is written.
  {
    bytes t = with_u16(names_and_cities(1000).build(), 10, 40);
    cases.push_back(
        {"records of 39 bytes, the header says 40",
         t,
         {},
         {},
         "T.DBF: the record size of 40 is not 1 plus the widths of the fields (39): nothing is written\n"});
  }
  {
    bytes t = with_u16(names_and_cities(1000).build(), 8, 98);
    cases.push_back(
        {"a header size of 98, the descriptors ending at 97",
         t,
         {},
         {},
         "T.DBF: the header size of 98 leaves 1 byte after the end mark of the field descriptors at "
         "offset 96, not all 0: nothing is written\n"});
  }
  {
    const bytes clean = names_and_amounts(1000).build();
    cases.push_back(
        {"a 0x0D inserted after record 500",
         inserted(clean, record_at(clean, 500), 0x0D),
         {},
         {},
         "T.DBF: the end-of-file mark at offset 31098 is not where a record starts: nothing is written\n"});
  }
  {
    const bytes clean = names_and_amounts(1000, true).build();
    cases.push_back(
        {"a 0x0D inserted after record 500, the last field C",
         inserted(clean, record_at(clean, 500), 0x0D),
         {},
         {},
         "T.DBF: the end-of-file mark at offset 31098 is not where a record starts: nothing is written\n"});
  }
  {
    bytes t = names_and_amounts(4).trailer("").build();
    t[record_at(t, 1)] = '?';
    t.insert(t.end(), {' ', 'N', 'A', 'M'});
    cases.push_back(
        {"a partial last record",
         t,
         {},
         {},
         "T.DBF: the file ends in 4 bytes after its last whole record, not all 0: nothing is written\n"});
  }
  {
    // An invoice emptied by a zap, whose old lines remain after the end-of-file mark, padded to a
    // sector with bytes of an older record among the zeros.
    bytes t = names_and_amounts(3).record_count(0).trailer("").build();
    t[record_at(t, 0)] = 0x1A;
    t = padded(t, 512);
    t[505] = 'X';  // after the last whole record, which ends at 97 + 13 * 31 = 500
    cases.push_back(
        {"a zapped invoice padded to 512, old bytes in the padding",
         t,
         {},
         {},
         "T.DBF: the file ends in 12 bytes after its last whole record, not all 0: nothing is written\n"});
  }
  cases.push_back(
      {"a dBase 7 header",
       dbase7_table(),
       {},
       {},
       "T.DBF: the header size of 117 holds no end mark (byte 13) of the field descriptors: nothing is "
       "written\n"});
  {
    bytes t = names_and_amounts(3).record_count(2).build();
    t[0] = 0x02;
    t[record_at(t, 1)] = '?';
    cases.push_back(
        {"a dBase II header",
         t,
         {},
         {},
         "T.DBF: a dBase II table (first byte 2), whose header has no record count at offset 4: nothing "
         "is written\n"});
  }

  // Data past the end of the table.
  {
    bytes t = names_and_amounts(3).record_count(0).trailer("").build();
    t[record_at(t, 0)] = 0x1A;  // the zap's end-of-file mark, the old lines whole behind it
    cases.push_back(
        {"a zapped invoice of count 0, old lines after the mark",
         t,
         {},
         {},
         "T.DBF: Record 1 begins with the end-of-file mark 26: no such mark is written over, since what "
         "follows it may be deleted data\n"});
  }
  {
    bytes t = names_and_amounts(14).record_count(13).trailer("").build();
    t[record_at(t, 13)] = 0x1A;
    cases.push_back(
        {"a count of 13, a 14th record behind the end-of-file mark",
         t,
         {},
         {},
         "T.DBF: Record 14 begins with the end-of-file mark 26: no such mark is written over, since what "
         "follows it may be deleted data\n"});
  }
  cases.push_back(
      {"zeros padding to 512 after the end-of-file mark",
       padded(names_and_amounts(5).build(), 512),
       {},
       {},
       "T.DBF: Record 6 begins with the end-of-file mark 26: no such mark is written over, since what "
       "follows it may be deleted data\n"});
  cases.push_back(
      {"zeros padding to 512 without an end-of-file mark",
       padded(names_and_amounts(5).trailer("").build(), 512),
       {},
       {},
       "T.DBF: Record 6 lies past the 5 records the header counts: no marker from there on is written, "
       "since what lies past the count (rows a zap left behind, padding) is no damaged record\n"});
  {
    bytes t = names_and_amounts(4).record_count(0).build();
    t[record_at(t, 1)] = '*';
    cases.push_back(
        {"a zap that left the old rows",
         t,
         {},
         {},
         "T.DBF: the record count is not raised from 0, since a table emptied by a zap keeps its old rows "
         "in the file\n"});
  }
  cases.push_back(
      {"record size 1 and its end-of-file byte",
       table_builder().record("").record("", '*').record_count(2).build(),
       {},
       {},
       "T.DBF: Record 3 begins with the end-of-file mark 26: no such mark is written over, since what "
       "follows it may be deleted data\n"});

  // Runs of bad markers: neither the markers nor a count too high are written.
  for (const std::uint32_t count : {6u, 8u}) {
    bytes t = names_and_amounts(6).record_count(count).build();
    t[record_at(t, 2)] = '?';
    t[record_at(t, 3)] = 0;
    cases.push_back(
        {count == 6 ? "two adjacent bad markers" : "two adjacent bad markers and a count too high",
         t,
         {},
         {},
         "T.DBF: Record 3: the record after it has a bad marker too: no marker beside another bad one is "
         "written, since a run of them shows a shifted or overwritten table, not damage to repair\n"});
  }

  // Plain damage, repaired as ever.
  {
    bytes t = names_and_amounts(6).build();
    t[record_at(t, 2)] = '?';
    cases.push_back({"one isolated bad marker", t, {2}, {}, ""});
  }
  {
    bytes t = names_and_amounts(6).build();
    t[record_at(t, 5)] = 0;
    cases.push_back({"the last record's bad marker before the end-of-file mark", t, {5}, {}, ""});
  }
  {
    bytes t = table_builder().record("").record("", '*').record("").record("", 'x').record_count(4).build();
    cases.push_back(
        {"record size 1, the last record's bad marker before the end-of-file byte",
         t,
         {3},
         {},
         "T.DBF: Record 5 begins with the end-of-file mark 26: no such mark is written over, since what "
         "follows it may be deleted data\n"});
  }
  cases.push_back(
      {"a stale count, the records past it sound", names_and_amounts(6).record_count(4).build(), {}, 6, ""});
  cases.push_back({"a count ahead of the records", names_and_amounts(6).record_count(9).build(), {}, 6, ""});
  {
    bytes t = names_and_amounts(6).header_size(100).build();
    t[record_at(t, 4)] = '\xff';
    cases.push_back({"three zeros after the terminator", t, {4}, {}, ""});
  }
  cases.push_back({"a Visual FoxPro table with its backlink", foxpro_table(0x30), {2}, {}, ""});
  cases.push_back({"a Visual FoxPro table, its first byte patched to 0x03", foxpro_table(0x03), {2}, {}, ""});
  {
    // A long character field of 300 bytes: width 44, decimals 1.
    auto builder = table_builder().field("NOTE", 'C', 44, 1).record_size(301);
    for (int k = 0; k < 3; ++k) builder.record(std::string(300, 'n'), k == 1 ? '!' : ' ');
    cases.push_back({"a long character field", builder.build(), {1}, {}, ""});
  }
  return cases;
}

std::vector<std::string> repairs_announced(const std::string& out) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    if (fixtures::announces_repair(line)) found.push_back(line);
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return found;
}

TEST(ScrubtabRepairGuard, OnlyPlainDamageIsRepaired) {
  for (const guard_case& c : guard_cases()) {
    const fixtures::scratch_dir folder;
    const std::string path = (folder.path() / "T.DBF").string();
    folder.write("T.DBF", std::string(c.table.begin(), c.table.end()));
    system_test::run_options options;
    options.folder = folder.path().string();
    const auto reading = system_test::run(system_test::scrubtab_program(), {"t"}, options);
    EXPECT_EQ("", reading.err) << c.what;
    const auto writing = system_test::run(system_test::scrubtab_program(), {"t", "+w"}, options);
    EXPECT_EQ(reading.status, writing.status) << c.what;
    EXPECT_EQ(c.err, writing.err) << c.what;
    EXPECT_EQ(reading.out, fixtures::uncorrected_from(writing.out, 1, true)) << c.what;

    std::vector<std::string> corrected;
    for (std::size_t k : c.repaired) {
      corrected.push_back("T.DBF: Record " + std::to_string(k + 1) +
                          ": deleted() marker contains invalid character: " +
                          std::to_string(c.table[table_builder::record_start(c.table, k)]) + ".  Corrected.");
    }
    if (c.count) corrected.push_back("T.DBF: Record count in header is incorrect: Corrected.");
    EXPECT_EQ(corrected, repairs_announced(writing.out)) << c.what;

    bytes expected = c.table;
    for (std::size_t k : c.repaired) expected[table_builder::record_start(expected, k)] = ' ';
    if (c.count) {
      for (std::size_t i = 0; i < 4; ++i) expected[4 + i] = static_cast<std::uint8_t>(*c.count >> (8 * i));
    }
    const std::string after = system_test::file_content(path);
    EXPECT_TRUE(after == std::string(expected.begin(), expected.end()))
        << c.what << ": the table after the run";
  }
}

}  // namespace
