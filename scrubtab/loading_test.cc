/*
 * Checks what load_table does to a table before its records are scanned, from the helpers that
 * work without a host up to whole runs. Most tests build the bytes of a table, load them through a
 * memory host and compare the exact text printed, since the wording and the order of messages are
 * part of the result. Refusals for lack of memory are looked for on the output, and failed opens
 * or reads on the error stream. Tests that need a host prepared differently call load_table
 * themselves.
 */
#include "scrubtab/loading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "tests/fixtures.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::table_builder;

// Loads `table` as T.DBF with the settings given; the output is in host.out.
struct loading {
  // The host stands before the report because members are built in this order and the report is
  // given the host.
  testing_host::memory_host host;
  scrubtab::scrub_settings settings;
  scrubtab::report report{host, "scrub", "T.DBF"};
  scrubtab::checked_table table;
  bool loaded = false;

  // The options are parsed before the load, as they decide the open mode. The outcome is kept
  // rather than asserted, so that tests of refused tables can use this type too.
  explicit loading(const fixtures::bytes& bytes, const char* options = "") {
    host.add("t.dbf", bytes);
    scrubtab::parse_options(settings, options);
    loaded = scrubtab::load_table(host, settings, report, table);
  }
};

// The division drops the remainder, so 64 to 95 all give one field: 95 / 32 - 1 = 1. Below 32 the
// quotient is 0, and 0 - 1 wraps to 65,535.
TEST(Loading, FieldCount) {
  const struct {
    std::uint16_t header_size;
    std::uint16_t field_count;
  } cases[] = {{0, 65535}, {31, 65535}, {32, 0}, {63, 0}, {64, 1},
               {65, 1},    {95, 1},     {96, 2}, {97, 2}, {65535, 2046}};
  for (const auto& c : cases)
    EXPECT_EQ(c.field_count, scrubtab::scan_field_count(c.header_size)) << c.header_size;
}

TEST(Loading, CleanName) {
  const struct {
    const char stored[12];  // 11 bytes and the literal's own NUL
    const char* name;
  } cases[] = {
      {"CODE\0\0\0\0\0\0\0", "CODE"}, {"CODE       ", "CODE"},
      {"ABCDEFGHIJK", "ABCDEFGHIJ"},  // byte 10 is always dropped
      {"           ", " "},           // position 0 is never changed
      {" X         ", " X"},          {"TENLETTERS\0", "TENLETTERS"},
      {"A B       Z", "A B"},      // the blank at 10 replaces Z
      {"CODE\0junk\0\0", "CODE"},  // a NUL stops the clean-up; the text ends there
      {"\0\0\0\0\0\0\0\0\0\0\0", ""},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 11> stored;
    // Exactly 11 bytes are taken, so the literal's own NUL never helps to end a name.
    std::copy_n(c.stored, 11, stored.begin());
    // Left unset on purpose of the check: clean_name has to fill all 11 bytes and leave a NUL at
    // 10 itself.
    char name[11];
    scrubtab::clean_name(stored, name);
    EXPECT_STREQ(c.name, name) << c.name;
  }
}

// A field gives at most one message, and the order of the tests decides which. Type D with width
// 10 and 2 decimals is wrong twice, but only the decimals are named; type G with 4 decimals is
// named only for its type.
TEST(Loading, FieldTests) {
  const struct {
    char type;
    std::uint8_t width;
    std::uint8_t decimals;
    // A std::string, because the message for type 0 has a NUL inside it, where a plain C string
    // would end.
    std::string message;
  } cases[] = {
      {'N', 0, 0, ""},
      {'N', 255, 9, ""},
      {'C', 200, 0, ""},
      {'C', 10, 1,
       "T.DBF: field F has 'decimals'.  Clipper and dBase will handle this field differently.  "
       "Fairly serious.\n"},
      {'D', 10, 2, "T.DBF: field F has 'decimals'.  Possibly corrupted header, but probably no big deal.\n"},
      {'L', 1, 1, "T.DBF: field F has 'decimals'.  Possibly corrupted header, but probably no big deal.\n"},
      {'M', 10, 3, "T.DBF: field F has 'decimals'.  Possibly corrupted header, but probably no big deal.\n"},
      {'L', 1, 0, ""},
      {'D', 8, 0, ""},
      {'M', 10, 0, ""},
      {'L', 2, 0, "T.DBF: field F has Logical type, but width 2.  Probably corrupted header.\n"},
      {'D', 6, 0, "T.DBF: field F has Date type, but width 6.  Probably corrupted header.\n"},
      {'M', 4, 0, "T.DBF: field F has Memo type, but width 4.  Probably corrupted header.\n"},
      {'M', 255, 0, "T.DBF: field F has Memo type, but width 255.  Probably corrupted header.\n"},
      {'c', 10, 0, "T.DBF: field F has unknown type c.  Probably corrupted header.\n"},
      {'G', 10, 4, "T.DBF: field F has unknown type G.  Probably corrupted header.\n"},
      {'\xe9', 1, 0, "T.DBF: field F has unknown type \xe9.  Probably corrupted header.\n"},
      {'\0', 0, 0,
       std::string("T.DBF: field F has unknown type ") + '\0' + ".  Probably corrupted header.\n"},
  };
  for (const auto& c : cases) {
    loading l(table_builder().field("F", c.type, c.width, c.decimals).build());
    // A field that fails its test never stops the loading; it is only reported.
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(c.message, l.host.out) << c.type << int{c.width} << int{c.decimals};
    EXPECT_EQ(c.message.empty() ? 0u : 1u, l.report.problem_count()) << c.type;
  }
}

// The N field between the other two prints nothing, as numeric fields pass with any width.
TEST(Loading, FieldMessagesInDescriptorOrder) {
  loading l(table_builder().field("FIRST", 'L', 3).field("SECOND", 'N', 4).field("THIRD", 'x', 2).build());
  EXPECT_EQ(
      "T.DBF: field FIRST has Logical type, but width 3.  Probably corrupted header.\n"
      "T.DBF: field THIRD has unknown type x.  Probably corrupted header.\n",
      l.host.out);
  EXPECT_EQ(2u, l.report.problem_count());
}

// An unknown type still takes up its width: '?' with 5 bytes at 11 puts the next field at 16.
// Fields of width 0 take no room, so the field after them shares their position.
TEST(Loading, RecordOffsets) {
  const struct {
    table_builder table;
    std::vector<std::uint16_t> offsets;
  } cases[] = {
      {table_builder().field("A", 'C', 10).field("B", 'D', 8).field("C", 'L', 1), {1, 11, 19}},
      {table_builder().field("A", 'C', 10).field("B", '?', 5).field("C", 'L', 1), {1, 11, 16}},
      {table_builder().field("A", 'C', 0).field("B", 'N', 0).field("C", 'N', 3), {1, 1, 1}},
  };
  for (const auto& c : cases) {
    loading l(c.table.build());
    ASSERT_TRUE(l.loaded);
    ASSERT_EQ(c.offsets.size(), l.table.field_table.size());
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_EQ(c.offsets[i], l.table.field_table[i].record_offset) << i;
  }
}

TEST(Loading, RecordOffsetsWrapIn16Bits) {
  // 257 fields of 255 bytes end at 1 + 65,535, which wraps to 0 for the 258th field.
  table_builder table;
  for (int i = 0; i < 258; ++i) table.field("F" + std::to_string(i), 'C', 255);
  // The widths add up to 65,790, more than a 16-bit record size can hold, so a small one is set.
  // Loading for reading does not compare it with the widths.
  loading l(table.record_size(10).build());
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(1, l.table.field_table[0].record_offset);
  // 1 + 256 * 255 = 65,281; adding the 255 of this field gives 65,536, which is 0 in 16 bits.
  EXPECT_EQ(65281, l.table.field_table[256].record_offset);
  EXPECT_EQ(0, l.table.field_table[257].record_offset);
}

TEST(Loading, HeaderValuesAndSlots) {
  loading l(table_builder().field("NAME", 'C', 20).field("QTY", 'N', 5, 2).record_count(70000).build());
  ASSERT_TRUE(l.loaded);
  // 70,000 does not fit in 16 bits, so a count read too narrowly would show here.
  EXPECT_EQ(70000u, l.table.header.record_count);
  EXPECT_EQ(97, l.table.header.header_size);
  EXPECT_EQ(26, l.table.header.record_size);
  EXPECT_EQ(2, l.table.field_count);
  EXPECT_STREQ("QTY", l.table.field_table[1].name);
  EXPECT_EQ('N', l.table.field_table[1].type);
  EXPECT_EQ(5, l.table.field_table[1].width);
  EXPECT_EQ(2, l.table.field_table[1].decimals);
  EXPECT_EQ(26u, l.table.record_buffer.size());
  // Two slots of 16 bytes and a record of 1 + 20 + 5 bytes, each block with its 4 bytes of
  // bookkeeping.
  EXPECT_EQ(32u + 4 + 26 + 4, l.table.memory.in_use());
}

// The first case is refused at the field table, the others at the record buffer. The record buffer
// is asked for after the fields are checked, so the message about ODD comes before the refusal.
TEST(Loading, WorkingMemory) {
  const struct {
    table_builder table;
    const char* out;
  } cases[] = {
      {table_builder().header_size(31), "scrub: DBF file T.DBF has more fields than I can handle.\n"},
      {table_builder().header_size(32).record_size(59200),
       "scrub: DBF file T.DBF has record size too big for me to handle.\n"},
      {table_builder().field("BIG", 'C', 200).field("ODD", 'L', 2).record_size(60000),
       "T.DBF: field ODD has Logical type, but width 2.  Probably corrupted header.\n"
       "scrub: DBF file T.DBF has record size too big for me to handle.\n"},
      {table_builder().header_size(32).record_size(65535),
       "scrub: DBF file T.DBF has record size too big for me to handle.\n"},
  };
  for (const auto& c : cases) {
    loading l(c.table.build());
    EXPECT_FALSE(l.loaded) << c.out;
    EXPECT_EQ(c.out, l.host.out);
    EXPECT_EQ("", l.host.err);
    EXPECT_TRUE(l.table.field_table.empty());
    // A refused record buffer must also give back the field table block taken before it.
    EXPECT_EQ(0u, l.table.memory.in_use()) << c.out;
  }
}

// The descriptor of SEEN is in the file, but the count comes from the header size alone: 0 gives
// 65,535 fields, and the run ends before a descriptor is read.
TEST(Loading, HeaderSizeZero) {
  auto bytes = table_builder().field("SEEN", 'C', 5).record(" abcd").build();
  bytes[8] = 0;
  bytes[9] = 0;
  loading l(bytes);
  EXPECT_FALSE(l.loaded);
  EXPECT_EQ("scrub: DBF file T.DBF has more fields than I can handle.\n", l.host.out);
}

TEST(Loading, LargestBlocksThatFit) {
  // 59,200 bytes for both blocks, each costing 4 bytes of bookkeeping besides its size.
  EXPECT_TRUE(loading(table_builder().header_size(32).record_size(59192).build()).loaded);
  // With no fields the empty table block still costs 4 bytes: 4 + 59,192 + 4 is exactly 59,200, so
  // one byte more is refused.
  EXPECT_FALSE(loading(table_builder().header_size(32).record_size(59193).build()).loaded);
  // 2,046 fields take 32,736 bytes.
  EXPECT_TRUE(loading(table_builder().header_size(65535).record_size(26456).trailer("").build()).loaded);
  // 32,736 + 4 leaves 26,460 bytes, which a record of 26,456 and its 4 use up.
  EXPECT_FALSE(loading(table_builder().header_size(65535).record_size(26457).trailer("").build()).loaded);
}

// Comparing the whole list also shows that the table is opened just once.
TEST(Loading, OpenModes) {
  loading reading(table_builder().build());
  EXPECT_EQ(std::vector{platform::open_mode::read_shared}, reading.host.open_modes);
  loading writing(table_builder().build(), "+w");
  EXPECT_EQ(std::vector{platform::open_mode::read_write}, writing.host.open_modes);
}

TEST(Loading, OpenFailure) {
  testing_host::memory_host host;
  scrubtab::scrub_settings settings;
  scrubtab::report report{host, "scrub", "NOSUCH.DBF"};
  scrubtab::checked_table table;
  EXPECT_FALSE(scrubtab::load_table(host, settings, report, table));
  EXPECT_EQ("", host.out);
  EXPECT_EQ("NOSUCH.DBF: No such file or directory\n", host.err);
}

TEST(Loading, FileShorterThanItsHeader) {
  // The header announces one descriptor, and the file ends after byte 9: the record size and the
  // whole descriptor read as zero.
  auto bytes = table_builder().field("GONE", 'C', 5).record_count(3).build();
  // Nine bytes keep the record count and the low byte of the header size, 65. Its high byte is cut
  // off and reads as the zero it was.
  bytes.resize(9);
  loading l(bytes);
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(3u, l.table.header.record_count);
  EXPECT_EQ(65, l.table.header.header_size);
  EXPECT_EQ(0, l.table.header.record_size);
  EXPECT_EQ((std::string("T.DBF: field  has unknown type ") + '\0' + ".  Probably corrupted header.\n"),
            l.host.out);
}

// A read that fails, unlike a file that ends early, ends the run before anything is checked,
// whatever call it is: the header, the descriptors, or with writing on the size of the file.
TEST(Loading, FailingReadEndsTheRun) {
  // SECOND has a wrong width, so it would print a message if the fields were checked before the
  // failure.
  const auto table = table_builder().field("FIRST", 'L', 1).field("SECOND", 'D', 6).build();
  const struct {
    const char* options;
    testing_host::call_kind kind;
    std::int64_t position;
  } cases[] = {
      {"", testing_host::call_kind::read_at, 4},  // the header: only its three numbers
      {"", testing_host::call_kind::read_at, 32},
      {"+w", testing_host::call_kind::read_at, 0},  // the header, from its first byte
      {"+w", testing_host::call_kind::read_at, 32},
      {"+w", testing_host::call_kind::size, 0},
  };
  for (const auto& c : cases) {
    // A first run without a failure shows which call to make fail. Its place is counted from 1, so
    // 0 is left to mean that no such call was made.
    const loading undisturbed(table, c.options);
    long failing = 0;
    for (std::size_t i = 0; i < undisturbed.host.call_log.size(); ++i) {
      const auto& call = undisturbed.host.call_log[i];
      if (call.kind == c.kind && call.position == c.position) failing = static_cast<long>(i) + 1;
    }
    ASSERT_NE(0, failing) << c.options << " " << c.position;
    testing_host::memory_host host;
    host.add("t.dbf", table);
    host.fail_call = failing;
    scrubtab::scrub_settings settings;
    scrubtab::parse_options(settings, c.options);
    scrubtab::report report{host, "scrub", "T.DBF"};
    scrubtab::checked_table loaded;
    EXPECT_FALSE(scrubtab::load_table(host, settings, report, loaded)) << c.options << " " << c.position;
    EXPECT_EQ("", host.out) << c.options << " " << c.position;
    EXPECT_EQ("T.DBF: Input/output error\n", host.err) << c.options << " " << c.position;
    // When the descriptors or the size cannot be read, the field table block is already taken and
    // has to be given back.
    EXPECT_EQ(0u, loaded.memory.in_use()) << c.options << " " << c.position;
  }
}

// The report would go into the table itself: the run ends before anything is read, and the
// line that says why goes where it does not land in the table.
TEST(Loading, TableThatIsTheProgramsOwnOutput) {
  const struct {
    bool output;
    bool error;
    const char* out;
    const char* err;
  } cases[] = {
      {true, false, "", "T.DBF: input file is output file\n"},
      {false, true, "T.DBF: input file is output file\n", ""},
      {true, true, "", ""},
  };
  for (const auto& c : cases) {
    // Both modes are tried, since the refusal must come whether or not the table was opened for
    // writing.
    for (const char* options : {"", "+w"}) {
      const std::string label =
          std::string(options) + (c.output ? " output" : "") + (c.error ? " error" : "");
      testing_host::memory_host host;
      host.add("t.dbf", fixtures::damaged_customer_table());
      if (c.output) host.own_output_files.push_back("T.DBF");
      if (c.error) host.own_error_files.push_back("t.dbf");
      scrubtab::scrub_settings settings;
      scrubtab::parse_options(settings, options);
      scrubtab::report report{host, "scrub", "T.DBF"};
      scrubtab::checked_table table;
      EXPECT_FALSE(scrubtab::load_table(host, settings, report, table)) << label;
      EXPECT_EQ(c.out, host.out) << label;
      EXPECT_EQ(c.err, host.err) << label;
      EXPECT_EQ(1u, host.call_log.size()) << label;  // the open, and nothing read
    }
  }
}

}  // namespace
