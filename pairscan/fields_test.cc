/*
 * Tests the field comparison of two tables, from the single cell and the difference rule up to the
 * whole printed report. Most tests build table bytes, add them to an in-memory host as a/t.dbf and
 * b/t.dbf, wrap the two directories in `sides` and compare what the host collected as output. The
 * host counts its calls, so a test can make one chosen open or read fail. The expected texts are
 * exact, down to trailing spaces, so a change to a cell's layout shows up in many cases at once.
 */
#include "pairscan/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/memory_host.h"
#include "tests/pair_sides.h"
#include "tests/table_builder.h"

namespace {

using fixtures::bytes;
using fixtures::table_builder;

// A pointer and not a std::string, so each expected text wraps it in std::string before adding a
// literal; two character pointers cannot be added.
const char* const heading =
    "Differences between A\\T.DBF and B\\T.DBF:\n"
    "==================== | ====================\n";

// Builds a summary without going through a table. The name comes with its size because some names
// hold a NUL followed by more bytes, which a string length would cut off; `name_size` must not
// exceed the 11 bytes of the name.
pairscan::field_summary summary(const char* name_bytes, std::size_t name_size, std::uint8_t type,
                                std::uint8_t width, std::uint8_t decimals) {
  // Zeroing first leaves NULs after a short name, which is what ends it when it is printed.
  pairscan::field_summary field = {};
  std::memcpy(field.name.data(), name_bytes, name_size);
  field.type = type;
  field.width = width;
  field.decimals = decimals;
  return field;
}

// The table `builder` gives, with the name of field `index` (from 0) overwritten by 11 raw bytes.
bytes with_raw_name(const table_builder& builder, std::size_t index, const char (&raw)[12]) {
  bytes table = builder.build();
  // The header takes 32 bytes and each descriptor 32, so the name of field 1 starts at byte 64.
  // Only the 11 name bytes change and the type after them stays. The parameter type admits only
  // literals of exactly 11 characters plus the closing NUL, so the copy cannot run past the
  // literal.
  std::memcpy(table.data() + 32 + 32 * index, raw, 11);
  return table;
}

// The first name is the one opened in each directory, the second the one shown in messages.
// Listing the directories already makes host calls, so tests that inject a failure count from
// `host.calls` after this is built.
struct sides : fixtures::pair_sides {
  explicit sides(testing_host::memory_host& host) : pair_sides(host, "t.dbf", "T.DBF") {}
};

std::string compare(const bytes& table1, const bytes& table2) {
  testing_host::memory_host host;
  host.add("a/t.dbf", table1);
  host.add("b/t.dbf", table2);
  const sides pair(host);
  // True means that no read failed, not that the tables are equal, so it is expected for differing
  // tables too. A failure here is recorded and the output is still returned.
  EXPECT_TRUE(pairscan::compare_tables(host, pair.path1, pair.path2));
  return host.out;
}

// A cell is 20 columns: 10 for the name, 6 for the type word and 4 for the numbers. These are
// minimum widths, so long values widen the cell and are not cut: ELEVENBYTES with 255 and 255
// takes 11 + 6 + 7 = 24 columns.
TEST(FieldCell, Layout) {
  const struct {
    pairscan::field_summary field;
    const char* expected;
  } cases[] = {
      {summary("AMOUNT", 6, 'N', 8, 2), "AMOUNT     Num   8 2"},
      {summary("NOTES", 5, 'M', 10, 0), "NOTES      Memo 10  "},
      {summary("ID", 2, 'N', 5, 0), "ID         Num   5 0"},
      {summary("CODE", 4, 'C', 6, 3), "CODE       Char  6  "},  // decimals of a C field are not shown
      {summary("SINCE", 5, 'D', 8, 0), "SINCE      Date  8  "},
      {summary("OK", 2, 'L', 1, 0), "OK         Log   1  "},
      {summary("TENLETTERS", 10, 'C', 200, 0), "TENLETTERS Char 200  "},
      {summary("ELEVENBYTES", 11, 'N', 255, 255), "ELEVENBYTES Num  255 255"},
      {summary("PICTURE", 7, 'F', 10, 4), "PICTURE    ?Bug?10  "},
      {summary("LOWER", 5, 'n', 12, 3), "LOWER      ?Bug?12  "},
      {summary("RACUM\0\x08\x6f\x03", 9, 'C', 4, 0), "RACUM      Char  4  "},  // junk after the NUL
      {summary("", 0, 0, 0, 0), "           ?Bug? 0  "},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    pairscan::print_field_cell(host, c.field);
    EXPECT_EQ(c.expected, host.out) << c.expected;
  }
}

// Fields are paired by name after sorting, so stored order does not matter and a renamed field
// shows as two one-sided lines. In the case with B, D, E against A, C, D, the field D is equal on
// both sides and prints nothing, while the other four each get a line in name order.
TEST(CompareTables, DifferenceRules) {
  const struct {
    const char* what;
    bytes table1;
    bytes table2;
    std::string expected;
  } cases[] = {
      {"same fields in another order", table_builder().field("A", 'C', 5).field("B", 'N', 7, 2).build(),
       table_builder().field("B", 'N', 7, 2).field("A", 'C', 5).build(), ""},
      {"decimals of a numeric field", table_builder().field("PRICE", 'N', 9, 2).build(),
       table_builder().field("PRICE", 'N', 9, 3).build(),
       std::string(heading) + "PRICE      Num   9 2 | PRICE      Num   9 3\n\n"},
      {"decimals of the other types",
       table_builder()
           .field("C", 'C', 9, 2)
           .field("D", 'D', 8, 1)
           .field("L", 'L', 1, 0)
           .field("M", 'M', 10, 0)
           .field("F", 'F', 10, 4)
           .build(),
       table_builder()
           .field("C", 'C', 9, 0)
           .field("D", 'D', 8, 0)
           .field("L", 'L', 1, 5)
           .field("M", 'M', 10, 1)
           .field("F", 'F', 10, 2)
           .build(),
       ""},
      {"type", table_builder().field("QTY", 'C', 10).build(),
       table_builder().field("QTY", 'N', 10, 0).build(),
       std::string(heading) + "QTY        Char 10   | QTY        Num  10 0\n\n"},
      {"width", table_builder().field("NAME", 'C', 20).build(),
       table_builder().field("NAME", 'C', 200).build(),
       std::string(heading) + "NAME       Char 20   | NAME       Char 200  \n\n"},
      {"unknown types", table_builder().field("PIC", 'F', 10).build(),
       table_builder().field("PIC", 'G', 10).build(),
       std::string(heading) + "PIC        ?Bug?10   | PIC        ?Bug?10  \n\n"},
      {"lower-case type", table_builder().field("QTY", 'n', 5).build(),
       table_builder().field("QTY", 'N', 5, 0).build(),
       std::string(heading) + "QTY        ?Bug? 5   | QTY        Num   5 0\n\n"},
      {"names differing in case", table_builder().field("Name", 'C', 5).build(),
       table_builder().field("NAME", 'C', 5).build(),
       std::string(heading) +
           "     ----------      | NAME       Char  5  \nName       Char  5   |      ----------\n\n"},
      {"one-sided fields in name order",
       table_builder().field("B", 'C', 1).field("D", 'C', 1).field("E", 'C', 1).build(),
       table_builder().field("A", 'C', 1).field("C", 'C', 1).field("D", 'C', 1).build(),
       std::string(heading) + "     ----------      | A          Char  1  \n"
                              "B          Char  1   |      ----------\n"
                              "     ----------      | C          Char  1  \n"
                              "E          Char  1   |      ----------\n\n"},
      {"header size of 63: no fields", table_builder().field("UNSEEN", 'C', 1).header_size(63).build(),
       table_builder().field("UNSEEN", 'C', 1).field("Z", 'L', 1).build(),
       std::string(heading) + "     ----------      | UNSEEN     Char  1  \n"
                              "     ----------      | Z          Log   1  \n\n"},
      {"header size below 32: no fields", table_builder().field("A", 'N', 4, 1).build(),
       table_builder().header_size(31).build(),
       std::string(heading) + "A          Num   4 1 |      ----------\n\n"},
      {"junk after the NUL of a name",
       with_raw_name(table_builder().field("RACUM", 'N', 4), 0, "RACUM\0\x08\x6f\x03\x00\x03"),
       with_raw_name(table_builder().field("RACUM", 'N', 4), 0, "RACUM\0\x08\x7f\x03\x00\x03"), ""},
      {"eleven bytes without a NUL",
       table_builder().field("ELEVENBYTES", 'C', 3).field("ELEVENBYTE", 'C', 3).build(),
       table_builder().field("ELEVENBYTEZ", 'C', 3).field("ELEVENBYTE", 'C', 4).build(),
       std::string(heading) + "ELEVENBYTE Char  3   | ELEVENBYTE Char  4  \n"
                              "ELEVENBYTES Char  3   |      ----------\n"
                              "     ----------      | ELEVENBYTEZ Char  3  \n\n"},
  };
  // An empty expected text means the tables count as equal: not even the heading is printed.
  for (const auto& c : cases) EXPECT_EQ(c.expected, compare(c.table1, c.table2)) << c.what;
}

// A table that cannot be opened is reported on standard output and the comparison still returns
// true, unlike a failed read. When neither opens, one message is expected, as the pair is given up
// at the first.
TEST(CompareTables, UnopenableTables) {
  const bytes table = table_builder().field("A", 'C', 1).build();
  const struct {
    const char* what;
    bool first;
    bool second;
    bool fail_first_open;
    const char* expected;
  } cases[] = {
      {"neither opens: only the first is reported", false, false, false, "Unable to open A\\T.DBF.\n\n"},
      {"the second is missing", true, false, false, "Unable to open B\\T.DBF.\n\n"},
      {"the first is missing", false, true, false, "Unable to open A\\T.DBF.\n\n"},
      {"the first open fails", true, true, true, "Unable to open A\\T.DBF.\n\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    if (c.first) host.add("a/t.dbf", table);
    if (c.second) host.add("b/t.dbf", table);
    host.add("a/other.dbf", table);  // so that both directories exist
    host.add("b/other.dbf", table);
    const sides pair(host);
    // The listing is done by now, so the next host call is the open of the first table. It fails
    // although the file exists.
    if (c.fail_first_open) host.fail_call = host.calls + 1;
    EXPECT_TRUE(pairscan::compare_tables(host, pair.path1, pair.path2)) << c.what;
    EXPECT_EQ(c.expected, host.out) << c.what;
    EXPECT_EQ("", host.err) << c.what;
  }
}

// The stored name and the shown name differ on purpose. Opening by the shown name would find no
// file, and printing the stored one would change the heading.
TEST(CompareTables, ShowsThePrintedPathsAndOpensTheListedNames) {
  testing_host::memory_host host;
  host.add("a/t.dbf", table_builder().field("A", 'C', 1).build());
  host.add("b/t.dbf", table_builder().field("A", 'C', 2).build());
  const fixtures::pair_sides pair(host, "t.dbf", "SHOWN");
  pairscan::compare_tables(host, pair.path1, pair.path2);
  EXPECT_EQ(
      "Differences between A\\SHOWN and B\\SHOWN:\n"
      "==================== | ====================\n"
      "A          Char  1   | A          Char  2  \n\n",
      host.out);
}

// A read that fails is not the end of the table: the pair prints nothing on standard output, the
// file whose read failed is named on standard error, and the comparison says it failed.
TEST(CompareTables, FailedReadIsReportedNotCompared) {
  // One field makes a structure small enough for the first read, so each table costs one open, one
  // read and one close. The call numbers below rest on that and on the first table being closed
  // before the second is opened; a change to either moves them.
  const bytes table = table_builder().field("A", 'C', 1).build();
  const struct {
    const char* what;
    long call;  // after the listing of both directories
    const char* err;
  } cases[] = {
      {"the first table's read", 2, "A\\T.DBF: Input/output error\n"},   // open, read
      {"the second table's read", 5, "B\\T.DBF: Input/output error\n"},  // open, read, close, open, read
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("a/t.dbf", table);
    host.add("b/t.dbf", table);
    const sides pair(host);
    host.fail_call = host.calls + c.call;
    EXPECT_FALSE(pairscan::compare_tables(host, pair.path1, pair.path2)) << c.what;
    EXPECT_EQ("", host.out) << c.what;
    EXPECT_EQ(c.err, host.err) << c.what;
  }
}

// A header that announces three descriptors in a file cut inside the second: what the file does
// not deliver reads as zero.
TEST(CompareTables, ShortTableReadsZeros) {
  const auto structure =
      table_builder().field("FIRST", 'C', 5).field("SECOND", 'N', 7, 1).field("THIRD", 'L', 1);
  bytes cut = structure.build();
  // The cut falls before the second descriptor's width and decimals, so SECOND keeps its name and
  // type but reads as Num 0 0. The third descriptor is all zero: an empty name, which sorts first,
  // and an unknown type of width 0. FIRST is whole and equal on both sides, so it has no line.
  cut.resize(32 + 32 + 14);  // the second descriptor's name, type and two bytes after it
  EXPECT_EQ(std::string(heading) +
                "           ?Bug? 0   |      ----------\n"
                "SECOND     Num   0 0 | SECOND     Num   7 1\n"
                "     ----------      | THIRD      Log   1  \n\n",
            compare(cut, structure.build()));
}

TEST(LoadFieldSummaries, AnyNumberOfFieldsSorted) {
  table_builder builder;
  // Added from F299 down to F0, so the loader has to sort them. 300 descriptors take 9600 bytes,
  // more than the first read of 4096 delivers. The remainder by 200 keeps the width within one
  // byte.
  for (int i = 299; i >= 0; --i)
    builder.field("F" + std::to_string(i), 'C', static_cast<std::uint8_t>(i % 200));
  testing_host::memory_host host;
  host.add("a/t.dbf", builder.build());
  const sides pair(host);
  std::vector<pairscan::field_summary> fields;
  ASSERT_EQ(pairscan::load_result::loaded, pairscan::load_field_summaries(host, pair.path1, fields));
  // Fatal on a mismatch, because the lines below index up to element 299.
  ASSERT_EQ(300u, fields.size());
  EXPECT_EQ("F0", pairscan::summary_name(fields[0].name));
  EXPECT_EQ("F1", pairscan::summary_name(fields[1].name));
  // The order is by bytes and not by number: F10 comes before F2, and F99 is last, after F299 and
  // F98.
  EXPECT_EQ("F10", pairscan::summary_name(fields[2].name));
  EXPECT_EQ("F99", pairscan::summary_name(fields[299].name));
  EXPECT_EQ(99, fields[299].width);
}

TEST(LoadFieldSummaries, HeaderSizeReadUnsigned) {
  const struct {
    std::uint16_t header_size;
    std::size_t expected;
  } cases[] = {{0, 0}, {31, 0}, {32, 0}, {63, 0}, {95, 1}, {96, 2}, {97, 2}, {32768, 1023}, {65535, 2046}};
  // Only whole 32-byte descriptors after the 32-byte header count: 95 leaves 63 bytes and gives
  // one, 65535 leaves 65503 and gives 2046. Read as signed, the last two sizes would be negative
  // and give no fields. The file holds just two descriptors, so the larger counts also show that a
  // short file still loads.
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("a/t.dbf",
             table_builder().field("A", 'C', 1).field("B", 'C', 1).header_size(c.header_size).build());
    const sides pair(host);
    std::vector<pairscan::field_summary> fields;
    ASSERT_EQ(pairscan::load_result::loaded, pairscan::load_field_summaries(host, pair.path1, fields));
    EXPECT_EQ(c.expected, fields.size()) << c.header_size;
  }
}

// The rule never looks at the names, since its caller pairs the fields by name first. Decimals
// count only between numeric fields, so C and F fields that differ in nothing else are equal.
TEST(FieldsDiffer, EqualNames) {
  const auto n92 = summary("X", 1, 'N', 9, 2);
  EXPECT_FALSE(pairscan::fields_differ(n92, n92));
  EXPECT_TRUE(pairscan::fields_differ(n92, summary("X", 1, 'N', 9, 3)));
  EXPECT_TRUE(pairscan::fields_differ(n92, summary("X", 1, 'N', 8, 2)));
  EXPECT_TRUE(pairscan::fields_differ(n92, summary("X", 1, 'C', 9, 2)));
  EXPECT_FALSE(pairscan::fields_differ(summary("X", 1, 'C', 9, 2), summary("X", 1, 'C', 9, 0)));
  EXPECT_FALSE(pairscan::fields_differ(summary("X", 1, 'F', 9, 2), summary("X", 1, 'F', 9, 0)));
}

}  // namespace
