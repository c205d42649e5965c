#include "scrubtab/scan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::table_builder;
using scrubtab::field_slot;

TEST(Scan, CharInSet) {
  const struct {
    std::uint8_t c;
    const char* set;
    int in;
  } cases[] = {
      {' ', " *", 1},  {'*', " *", 1},          {'+', " *", 0},          {0, " *", 0},
      {0, "", 0},      {'9', " 0123456789", 1}, {'/', " 0123456789", 0}, {'a', "abc", 1},
      {'c', "abc", 1}, {'d', "abc", 0},         {0xE9, "\xe9", 1},       {0xE9, "\xc9", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.in, scrubtab::char_in_set(c.c, c.set)) << int{c.c} << " in " << c.set;
}

TEST(Scan, AcceptedBytesPerType) {
  const struct {
    char type;
    const char* set;  // nullptr: the Character rule, 32 to 127 and 255
  } cases[] = {{'D', " 0123456789"}, {'N', " 0123456789.,-*"}, {'L', " TFYN?"}, {'C', nullptr}};
  for (const auto& c : cases) {
    const scrubtab::accept_table* accepted = scrubtab::accepted_bytes(static_cast<std::uint8_t>(c.type));
    ASSERT_NE(nullptr, accepted) << c.type;
    for (int b = 0; b < 256; ++b) {
      const bool expected = c.set != nullptr ? scrubtab::char_in_set(static_cast<std::uint8_t>(b), c.set) == 1
                                             : (b >= 32 && b <= 127) || b == 255;
      EXPECT_EQ(expected, (*accepted)[b]) << c.type << " byte " << b;
    }
  }
  for (char type : {'M', 'c', 'n', 'd', 'l', 'G', 'F', '\0'}) {
    EXPECT_EQ(nullptr, scrubtab::accepted_bytes(static_cast<std::uint8_t>(type))) << type;
  }
}

field_slot slot(const char* name, char type, std::uint16_t record_offset, std::uint8_t width) {
  field_slot field{};
  std::strncpy(field.name, name, sizeof field.name - 1);
  field.type = static_cast<std::uint8_t>(type);
  field.record_offset = record_offset;
  field.width = width;
  return field;
}

struct checked {
  std::string out;
  int changed;
  std::string record;
  std::uint64_t problems;
};

// Runs check_record on `record` as record 7 of T.DBF, in a buffer of exactly its size.
checked check(const char* options, const std::vector<field_slot>& fields, const std::string& record) {
  testing_host::memory_host host;
  scrubtab::scrub_settings settings;
  scrubtab::parse_options(settings, options);
  scrubtab::scrub_run run{host, settings, "scrub", "T.DBF"};
  std::vector<std::uint8_t> buffer(record.begin(), record.end());
  const int changed =
      scrubtab::check_record(run, fields, buffer.data(), static_cast<std::uint16_t>(buffer.size()), 7);
  return {host.out, changed, std::string(buffer.begin(), buffer.end()), run.problem_count};
}

TEST(Scan, CheckOneField) {
  const struct {
    char type;
    std::string bytes;  // the field's bytes, after a blank marker
    std::string word;   // "" when nothing is reported
    unsigned value;
  } cases[] = {
      {'C', "Ada  ", "", 0},
      {'C', std::string("\0AB", 3), "illegal", 0},
      {'C', std::string("AB\0", 3), "suspicious", 0},
      {'C', std::string(" \0", 2), "suspicious", 0},
      {'C', "\x7f\xff ~", "", 0},
      {'C', "ab\x80", "suspicious", 128},
      {'C', "\xfe", "suspicious", 254},
      {'C', "\x1f", "suspicious", 31},
      {'C', "Ed\x07", "suspicious", 7},
      {'C', "\x01\x02", "suspicious", 1},  // one message, for the first byte
      {'L', "t", "illegal", 116},
      {'L', "f", "illegal", 102},
      {'L', "y", "illegal", 121},
      {'L', "n", "illegal", 110},
      {'L', "T", "", 0},
      {'L', "?", "", 0},
      {'L', " ", "", 0},
      {'L', std::string("\0", 1), "illegal", 0},
      {'N', "  +12", "illegal", 43},
      {'N', "-1,234.50*", "", 0},
      {'N', "1a+b", "illegal", 97},
      {'N', "     ", "", 0},
      {'N', std::string("1\0", 2), "illegal", 0},
      {'D', "1999/12/", "illegal", 47},
      {'D', "19991231", "", 0},
      {'D', "        ", "", 0},
      {'D', "1999123-", "illegal", 45},
      {'M', std::string("\0\x01\xff xyz\x80", 8), "", 0},
      {'c', "\x01", "", 0},  // a lower-case type matches no set, so its bytes are not examined
      {'G', "\x01", "", 0},
  };
  for (const auto& c : cases) {
    const auto result =
        check("", {slot("FIELD", c.type, 1, static_cast<std::uint8_t>(c.bytes.size()))}, " " + c.bytes);
    const std::string expected = c.word.empty() ? ""
                                                : "T.DBF: Record 7: Field FIELD contains " + c.word +
                                                      " character " + std::to_string(c.value) + ".\n";
    EXPECT_EQ(expected, result.out) << c.type << " " << c.bytes;
    EXPECT_EQ(c.word.empty() ? 0u : 1u, result.problems) << c.type << " " << c.bytes;
    EXPECT_EQ(0, result.changed);
  }
}

TEST(Scan, FieldOfWidthZeroIsNotExamined) { EXPECT_EQ("", check("", {slot("EMPTY", 'N', 1, 0)}, " x").out); }

TEST(Scan, DeletionMarker) {
  const std::vector<field_slot> fields = {slot("QTY", 'N', 1, 3), slot("OK", 'L', 4, 1)};
  const struct {
    const char* options;
    std::string record;
    std::string out;
    int changed;
    std::string after;
  } cases[] = {
      {"", "  12T", "", 0, "  12T"},
      {"", "*  1T", "", 0, "*  1T"},
      {"", "*x 1t", "", 0, "*x 1t"},  // a deleted record's fields are not examined
      {"-d", "*x 1t",
       "T.DBF: Record 7: Field QTY contains illegal character 120.\n"
       "T.DBF: Record 7: Field OK contains illegal character 116.\n",
       0, "*x 1t"},
      {"", std::string("\0 12T", 5),
       "T.DBF: Record 7: deleted() marker contains invalid character: 0.  No action taken.\n", 0,
       std::string("\0 12T", 5)},
      {"", "?x 1T",
       "T.DBF: Record 7: deleted() marker contains invalid character: 63.  No action taken.\n"
       "T.DBF: Record 7: Field QTY contains illegal character 120.\n",
       0, "?x 1T"},
      {"+w", "?x 1T",
       "T.DBF: Record 7: deleted() marker contains invalid character: 63.  Corrected.\n"
       "T.DBF: Record 7: Field QTY contains illegal character 120.\n",
       1, " x 1T"},
      {"+w", "\x1a 12T", "T.DBF: Record 7: deleted() marker contains invalid character: 26.  Corrected.\n", 1,
       "  12T"},
      {"+w", "\xff 12T", "T.DBF: Record 7: deleted() marker contains invalid character: 255.  Corrected.\n",
       1, "  12T"},
      {"+w", "*  1T", "", 0, "*  1T"},
  };
  for (const auto& c : cases) {
    const auto result = check(c.options, fields, c.record);
    EXPECT_EQ(c.out, result.out) << c.options << " " << c.record;
    EXPECT_EQ(c.changed, result.changed) << c.options << " " << c.record;
    EXPECT_EQ(c.after, result.record) << c.options << " " << c.record;
  }
}

TEST(Scan, FieldsReachingPastTheRecord) {
  // Records of 6 bytes; the buffer holds exactly those, so a read past it would be caught.
  const struct {
    field_slot field;
    std::string record;
    std::string out;
  } cases[] = {
      {slot("PART", 'N', 3, 10), " 12345", ""},
      {slot("PART", 'N', 3, 10), " 123x5", "T.DBF: Record 7: Field PART contains illegal character 120.\n"},
      {slot("PART", 'N', 3, 10), " x2345", ""},  // byte 1 lies before the field
      {slot("BEYOND", 'N', 6, 5), " xxxxx", ""},
      {slot("BEYOND", 'C', 200, 255), " xxxxx", ""},
      {slot("WRAPPED", 'D', 65535, 255), " xxxxx", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.out, check("", {c.field}, c.record).out) << c.field.name << c.record;
}

TEST(Scan, MessagesInFieldOrder) {
  const auto result =
      check("", {slot("A", 'D', 1, 2), slot("B", 'M', 3, 2), slot("C", 'C', 5, 1), slot("D", 'L', 6, 1)},
            "?x-\x01\x01\x01x");
  EXPECT_EQ(
      "T.DBF: Record 7: deleted() marker contains invalid character: 63.  No action taken.\n"
      "T.DBF: Record 7: Field A contains illegal character 120.\n"
      "T.DBF: Record 7: Field C contains suspicious character 1.\n"
      "T.DBF: Record 7: Field D contains illegal character 120.\n",
      result.out);
  EXPECT_EQ(4u, result.problems);
}

// Loads and scans T.DBF in `host` with `options`.
std::uint64_t scan(testing_host::memory_host& host, const char* options,
                   scrubtab::loaded_table* kept = nullptr) {
  scrubtab::scrub_settings settings;
  scrubtab::parse_options(settings, options);
  scrubtab::scrub_run run{host, settings, "scrub", "T.DBF"};
  scrubtab::loaded_table table;
  EXPECT_TRUE(scrubtab::load_table(run, table));
  scrubtab::scan_records(run, table);
  if (kept != nullptr) *kept = std::move(table);
  return run.problem_count;
}

TEST(Scan, ReleasesBothBlocks) {
  testing_host::memory_host host;
  host.add("t.dbf", table_builder().field("A", 'C', 3).record("abc").build());
  scrubtab::loaded_table table;
  scan(host, "", &table);
  EXPECT_TRUE(table.record_buffer.empty());
  EXPECT_TRUE(table.field_table.empty());
  EXPECT_EQ(0u, table.memory.in_use());
  EXPECT_EQ("T.DBF: Nothing unusual detected.\n", host.out);
}

TEST(Scan, RecordNumbersAndCountsPast65535) {
  table_builder builder;
  for (int k = 0; k < 70000; ++k) builder.record("", k == 65536 ? '?' : ' ');
  testing_host::memory_host host;
  host.add("t.dbf", builder.record_count(3).trailer("").build());
  EXPECT_EQ(2u, scan(host, ""));
  EXPECT_EQ(
      "T.DBF: Record 65537: deleted() marker contains invalid character: 63.  No action taken.\n"
      "T.DBF: Record count in header is incorrect: No action taken.\n"
      "     Header reported 3\n"
      "     Actual count is 70000\n"
      "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
      host.out);
}

TEST(Scan, RecordSizeZeroReadsNoRecord) {
  testing_host::memory_host host;
  host.add("t.dbf", table_builder().header_size(33).record_size(0).record_count(2).trailer("  ").build());
  scan(host, "+w");
  EXPECT_EQ(
      "T.DBF: Record count in header is incorrect: Corrected.\n"
      "     Header reported 2\n"
      "     Actual count is 0\n"
      "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
      host.out);
  EXPECT_EQ(0, host.file("t.dbf")[4]);
}

TEST(Scan, FailedReadEndsTheScanAndLeavesTheCountAlone) {
  testing_host::memory_host host;
  const auto original = table_builder().field("A", 'C', 1).record("a", '?').record("b").build();
  host.add("t.dbf", original);
  host.fail_call = 7;  // open, seek, header, seek, descriptor, seek, and the first read of the records
  scan(host, "+w");
  EXPECT_EQ(
      "T.DBF: Record count in header is incorrect: No action taken.\n"
      "     Header reported 2\n"
      "     Actual count is 0\n"
      "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
      host.out);
  EXPECT_EQ(original, host.file("t.dbf"));
  EXPECT_EQ(0, host.writes);
}

TEST(Scan, FailedSeekWritesNothing) {
  testing_host::memory_host host;
  const auto original =
      table_builder().field("A", 'C', 1).record("a").record("b", '?').record_count(1).build();
  host.add("t.dbf", original);
  host.fail_seeks_to = static_cast<std::int64_t>(table_builder::record_start(original, 1));
  scan(host, "+w");
  EXPECT_EQ(
      "T.DBF: Record 2: deleted() marker contains invalid character: 63.  Corrected.\n"
      "T.DBF: Record count in header is incorrect: Corrected.\n"
      "     Header reported 1\n"
      "     Actual count is 2\n"
      "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
      host.out);
  auto expected = original;
  expected[4] = 2;  // only the count was written
  EXPECT_EQ(expected, host.file("t.dbf"));
}

}  // namespace
