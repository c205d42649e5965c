/*
 * Tests the record scan on three levels: single lookups and single records through check_record(),
 * whole tables through load_table() and scan_records(), and complete runs through scrubtab::run().
 * All tables live in a memory_host, and the expectations are whole output texts and whole file
 * images, so a changed word, a changed order or one stray byte fails a test. The tests that
 * disturb a repair first make an undisturbed run of the same table and look up the number of a
 * system call in its log. A second run is then disturbed at that number, which names the same call
 * because both runs make the same calls up to it.
 */
#include "scrubtab/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "dbf/dbf.h"
#include "platform/host.h"
#include "scrubtab/scrubtab.h"
#include "scrubtab/settings.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::table_builder;
using scrubtab::field_slot;

// The byte 0 is in neither " *" nor "", because the terminating NUL ends the set and does not
// belong to it. The 0xE9 rows need both sides compared as unsigned bytes: where char is signed,
// "\xe9" holds -23, which would never equal 233 without the cast in char_in_set().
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

// Each table is compared over all 256 byte values with a rule written out here, so a byte wrongly
// accepted fails as surely as one wrongly refused.
TEST(Scan, AcceptedBytesPerType) {
  const struct {
    char type;
    const char* set;  // nullptr: the Character rule, 32 to 127 and 255
  } cases[] = {{'D', " 0123456789"}, {'N', " 0123456789.,-*"}, {'L', " TFYN?"}, {'C', nullptr}};
  for (const auto& c : cases) {
    const scrubtab::accept_table* accepted = scrubtab::accepted_bytes(static_cast<std::uint8_t>(c.type));
    ASSERT_NE(nullptr, accepted) << c.type;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
      const bool expected = c.set != nullptr ? scrubtab::char_in_set(static_cast<std::uint8_t>(b), c.set) == 1
                                             : (b >= 32 && b <= 127) || b == 255;
      EXPECT_EQ(expected, (*accepted)[b]) << c.type << " byte " << b;
    }
  }
  // Type letters are case-sensitive: 'C' has a table and 'c' has none. A nullptr means that the
  // field's bytes are not examined, not that they are all refused.
  for (char type : {'M', 'c', 'n', 'd', 'l', 'G', 'F', '\0'}) {
    EXPECT_EQ(nullptr, scrubtab::accepted_bytes(static_cast<std::uint8_t>(type))) << type;
  }
}

// Builds a field by hand, so that a test can give offsets and widths that do not fit the record.
field_slot slot(const char* name, char type, std::uint16_t record_offset, std::uint8_t width) {
  field_slot field{};
  // strncpy adds no NUL when the name fills its limit; the last byte of the array, zeroed by the
  // braces above and left out of the limit, then ends the name.
  std::strncpy(field.name, name, sizeof field.name - 1);
  field.type = static_cast<std::uint8_t>(type);
  field.record_offset = record_offset;
  field.width = width;
  return field;
}

// What one call of check_record() left behind. The record is kept twice, as the caller's buffer
// and as the file hold it, since a repair has to change both alike.
struct checked {
  std::string out;
  int changed;
  std::string record;
  std::uint64_t problems;
  std::string in_file;  // the record as the file holds it afterwards
};

// Runs check_record on `record` as record 7 of T.DBF, in a buffer of exactly its size. The file
// holds six blank records before it and no header, so that a repair lands on its marker.
checked check(const char* options, const std::vector<field_slot>& fields, const std::string& record) {
  testing_host::memory_host host;
  // Record k starts at header size + k * record size. With a header size of 0 and k = 6 that is 6
  // * record.size(), just behind these blanks: for a record of 5 bytes, the marker lies at offset
  // 30.
  std::vector<std::uint8_t> table(6 * record.size(), ' ');
  table.insert(table.end(), record.begin(), record.end());
  host.add("t.dbf", table);
  const auto file = host.open("t.dbf", platform::open_mode::read_write).file;
  scrubtab::scrub_settings settings;
  scrubtab::parse_options(settings, options);
  scrubtab::report report{host, "scrub", "T.DBF"};
  const auto record_size = static_cast<std::uint16_t>(record.size());
  // The header counts the seven records, so record 7 is no data past the end of the table.
  const dbf::dbf_header header{7, 0, record_size};
  scrubtab::table_writer writer(host, *file, header, settings.write_corrections);
  // A copy apart from the file's bytes, so that blanking the marker in memory and writing it to
  // the file are seen separately.
  std::vector<std::uint8_t> buffer(record.begin(), record.end());
  const auto result = scrubtab::check_record(settings, report, fields, buffer.data(), record_size, 6, writer);
  // No system call is made to fail here, so the scan must be allowed to go on; this also lets the
  // next line treat everything but repaired as unchanged.
  EXPECT_NE(scrubtab::record_check::scan_ends, result);
  const int changed = result == scrubtab::record_check::repaired ? 1 : 0;
  // The record is the last thing in the file, so its bytes are counted back from the end.
  const auto& after = host.file("t.dbf");
  return {host.out, changed, std::string(buffer.begin(), buffer.end()), report.problem_count(),
          std::string(after.end() - record_size, after.end())};
}

// One field fills the record behind a blank marker, and at most one message may come from it,
// about its first refused byte: "1a+b" names 97, the 'a', and not 43, the '+'. In a Character
// field a byte 0 is "illegal" at the start of the field and "suspicious" further on, while the
// other refused bytes are "suspicious" wherever they stand.
TEST(Scan, CheckOneField) {
  const struct {
    char type;
    // A std::string with an explicit length where the bytes include 0, since a plain literal would
    // be cut at its first NUL and the field would come out too narrow.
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
    // The problem count must agree with the text: a field adds one problem however many of its
    // bytes are refused.
    EXPECT_EQ(c.word.empty() ? 0u : 1u, result.problems) << c.type << " " << c.bytes;
    EXPECT_EQ(0, result.changed);
  }
}

// The byte at the field's offset is an 'x', which a Numeric field refuses, so looking at even one
// byte would give a message.
TEST(Scan, FieldOfWidthZeroIsNotExamined) { EXPECT_EQ("", check("", {slot("EMPTY", 'N', 1, 0)}, " x").out); }

// The marker decides whether the fields are examined: they are skipped for '*' unless -d is given,
// but a record with an invalid marker counts as not deleted, so "?x 1T" gives a marker line and
// then a line for QTY.
TEST(Scan, DeletionMarker) {
  const std::vector<field_slot> fields = {slot("QTY", 'N', 1, 3), slot("OK", 'L', 4, 1)};
  const struct {
    const char* options;
    std::string record;
    std::string out;
    int changed;
    // The record expected afterwards, in the buffer and in the file. It differs from the one given
    // just where changed is 1, and then in byte 0 alone.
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
      // An end-of-file mark is never written over: what follows it may be deleted data.
      {"+w", "\x1a 12T",
       "T.DBF: Record 7: deleted() marker contains invalid character: 26.  No action taken.\n", 0,
       "\x1a 12T"},
      {"+w", "\xff 12T", "T.DBF: Record 7: deleted() marker contains invalid character: 255.  Corrected.\n",
       1, "  12T"},
      {"+w", "*  1T", "", 0, "*  1T"},
  };
  for (const auto& c : cases) {
    const auto result = check(c.options, fields, c.record);
    EXPECT_EQ(c.out, result.out) << c.options << " " << c.record;
    EXPECT_EQ(c.changed, result.changed) << c.options << " " << c.record;
    EXPECT_EQ(c.after, result.record) << c.options << " " << c.record;
    // The same expected bytes as for the buffer: a marker blanked in memory but not on disk, or
    // the other way round, fails one of the two checks.
    EXPECT_EQ(c.after, result.in_file) << c.options << " " << c.record;
  }
}

// The part examined is where field and record overlap. PART starts at 3 with width 10, so bytes 3
// to 5 of the 6 are checked: an 'x' at 4 is reported, one at 1 is not. WRAPPED ends at 65535 + 255
// = 65790, which in 16 bits would be 254, so its end must be computed in a wider type or the field
// would seem to end before it starts.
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

// The marker's line comes first and the fields follow in table order. Field A holds "x-", two
// bytes that a date refuses, and gives one line, for the 'x' (120); the Memo field B holds two
// bytes 1 and gives none. That makes four problems: the marker, A, C and D.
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
                   scrubtab::checked_table* kept = nullptr) {
  scrubtab::scrub_settings settings;
  scrubtab::parse_options(settings, options);
  scrubtab::report report{host, "scrub", "T.DBF"};
  scrubtab::checked_table table;
  // The scan takes over the table that the loading filled, so load_table() has to succeed before
  // scan_records() is called.
  EXPECT_TRUE(scrubtab::load_table(host, settings, report, table));
  scrubtab::scan_records(host, settings, report, table, nullptr);
  // Handed out after the scan, so that a test can look at what scan_records() left in the table.
  if (kept != nullptr) *kept = std::move(table);
  return report.problem_count();
}

// Both blocks have to be empty and the memory account has to be back at 0; freeing a block without
// giving its bytes back to the account would show in in_use().
TEST(Scan, ReleasesBothBlocks) {
  testing_host::memory_host host;
  host.add("t.dbf", table_builder().field("A", 'C', 3).record("abc").build());
  scrubtab::checked_table table;
  scan(host, "", &table);
  EXPECT_TRUE(table.record_buffer.empty());
  EXPECT_TRUE(table.field_table.empty());
  EXPECT_EQ(0u, table.memory.in_use());
  EXPECT_EQ("T.DBF: Nothing unusual detected.\n", host.out);
}

// Record numbers and the count need more than 16 bits: a 16-bit counter would call record 65537
// record 1 and report 70000 as 4464.
TEST(Scan, RecordNumbersAndCountsPast65535) {
  table_builder builder;
  // k counts from 0 and the messages from 1, so the bad marker at k = 65536 belongs to record
  // 65537.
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

// Records of 0 bytes would fit into the file without end, so the loop has to stop before the
// first. The count of 0 that results is reported but not written, although writing is on.
TEST(Scan, RecordSizeZeroReadsNoRecordAndWritesNoCount) {
  testing_host::memory_host host;
  const auto table = table_builder().header_size(33).record_size(0).record_count(2).trailer("  ").build();
  host.add("t.dbf", table);
  scan(host, "+w");
  EXPECT_EQ(
      "T.DBF: Record count in header is incorrect: No action taken.\n"
      "     Header reported 2\n"
      "     Actual count is 0\n"
      "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
      host.out);
  EXPECT_EQ(table, host.file("t.dbf"));
}

// A table with two bad markers (records 2 and 4, neither next to the other) and a count of 5 over
// 4 records, which a repair lowers. Header size 97, record size 8: the markers lie at 105 and 121.
fixtures::bytes two_bad_markers(std::uint32_t record_count = 5) {
  // Each record is its marker and 4 + 3 field bytes. Two bad markers with a good record between
  // them make two separate repairs, so a test can let the first succeed and disturb the second.
  return table_builder()
      .field("CODE", 'C', 4)
      .field("QTY", 'N', 3)
      .record("A-01 12")
      .record("B-02  3", '?')
      .record("C-03  7")
      .record("D-04  9", '\0')
      .record_count(record_count)
      .build();
}

constexpr std::int64_t marker_2 = 105;
constexpr std::int64_t marker_4 = 121;

// The line about one invalid marker. The ending is what the writer did about it and follows two
// blanks.
std::string marker_line(int record, int value, const char* ending) {
  return "T.DBF: Record " + std::to_string(record) +
         ": deleted() marker contains invalid character: " + std::to_string(value) + ".  " + ending + "\n";
}

// The count's four lines. The actual count is fixed at 4, which holds for tables from
// two_bad_markers(). An empty ending leaves the blank after the colon, as the program prints it
// when it can claim neither outcome.
std::string count_lines(const char* ending, std::uint32_t reported = 5) {
  return std::string("T.DBF: Record count in header is incorrect: ") + ending + "\n     Header reported " +
         std::to_string(reported) + "\n     Actual count is 4\n" +
         "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n";
}

// The n-th call (from 1) of this kind at this position in a run's log.
struct call_at {
  testing_host::call_kind kind;
  std::int64_t position;
  int occurrence = 1;
};

// The number of that call in the log, counted from 1 as the host counts; 0 when there is none.
long number_of(const std::vector<testing_host::host_call>& log, call_at wanted) {
  int seen = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == wanted.kind && log[i].position == wanted.position && ++seen == wanted.occurrence) {
      return static_cast<long>(i) + 1;
    }
  }
  return 0;
}

// The host is kept with the status because its log, output and files are what the tests compare.
struct whole_run {
  int status;
  testing_host::memory_host host;
};

whole_run undisturbed_repair(const fixtures::bytes& table) {
  whole_run result{0, {}};
  result.host.add("t.dbf", table);
  result.status = scrubtab::run(result.host, {"scrubtab", "t", "+w"});
  return result;
}

TEST(Scan, UndisturbedRepairWritesOneByteAPieceAndFlushesOnce) {
  const auto clean = undisturbed_repair(two_bad_markers());
  EXPECT_EQ(scrubtab::exit_problems_found, clean.status);
  EXPECT_EQ(marker_line(2, 63, "Corrected.") + marker_line(4, 0, "Corrected.") + count_lines("Corrected."),
            clean.host.out);
  // The builder's own table with the right count, and then the two blanks: anything else that the
  // run touched makes the images differ.
  auto expected = two_bad_markers(4);
  expected[marker_2] = ' ';
  expected[marker_4] = ' ';
  EXPECT_EQ(expected, clean.host.file("t.dbf"));
  // Reads and size calls are left out, so that what remains is the order in which the file was
  // changed and flushed.
  std::vector<testing_host::call_kind> writes;
  for (const auto& call : clean.host.call_log) {
    if (call.kind == testing_host::call_kind::write_at || call.kind == testing_host::call_kind::flush) {
      writes.push_back(call.kind);
    }
  }
  using testing_host::call_kind;
  // Two markers, the count, and one flush after the last write. The outer parentheses are needed
  // because the macro would take the commas inside the braces as separators of its arguments.
  EXPECT_EQ((std::vector{call_kind::write_at, call_kind::write_at, call_kind::write_at, call_kind::flush}),
            writes);
  // Each repair reads its marker again right before it writes it, and nothing comes between.
  EXPECT_EQ(number_of(clean.host.call_log, {call_kind::read_at, marker_2}) + 1,
            number_of(clean.host.call_log, {call_kind::write_at, marker_2}));

  const auto nothing_to_repair = undisturbed_repair(table_builder().field("A", 'C', 1).record("a").build());
  for (const auto& call : nothing_to_repair.host.call_log) {
    EXPECT_NE(testing_host::call_kind::flush, call.kind) << "a flush after no write";
  }
}

// Another program changes the table between the scan's read of it and a write: each write is
// made only while what it replaces is still there, and the file never grows.
TEST(Scan, AnotherProgramMeanwhile) {
  using testing_host::call_kind;
  const auto table = two_bad_markers();
  const std::string marker_4_fixed = marker_line(4, 0, "Corrected.");
  struct meanwhile_case {
    const char* what;
    call_at before;  // the other program acts right before this call
    std::function<void(fixtures::bytes&)> act;
    std::string out;
    std::function<void(fixtures::bytes&)> expected;  // from the table as it was
  };
  const meanwhile_case cases[] = {
      {"the marker of record 2 set to '*'",
       {call_kind::read_at, marker_2},
       [](fixtures::bytes& t) { t[marker_2] = '*'; },
       marker_line(2, 63, "No action taken.") + marker_4_fixed + count_lines("Corrected."),
       [](fixtures::bytes& t) {
         // The '*' of the other program stays, since the re-read no longer finds the '?' that was
         // to be replaced. The repair of record 4 and the count go ahead regardless.
         t[marker_2] = '*';
         t[marker_4] = ' ';
         t[4] = 4;
       }},
      {"a field of record 2 updated",
       {call_kind::read_at, marker_2},
       [](fixtures::bytes& t) { t[marker_2 + 7] = '5'; },
       marker_line(2, 63, "Corrected.") + marker_4_fixed + count_lines("Corrected."),
       [](fixtures::bytes& t) {
         // Offset 112 is the last byte of QTY in record 2. The marker itself is unchanged, so the
         // repair is still made, and the new '5' survives because the record is not written back
         // from the earlier read.
         t[marker_2 + 7] = '5';
         t[marker_2] = ' ';
         t[marker_4] = ' ';
         t[4] = 4;
       }},
      {"the table cut before record 4",
       {call_kind::size, 0, 3},  // loading, the repair of record 2, then that of record 4
       [](fixtures::bytes& t) { t.resize(marker_4); },
       marker_line(2, 63, "Corrected.") + marker_line(4, 0, "No action taken.") +
           count_lines("No action taken."),
       [](fixtures::bytes& t) {
         // The file now ends at 121, just where the marker of record 4 was, so writing it would
         // make the file longer. The count stays at 5 as well: the 4 that the scan found no longer
         // describes the file.
         t.resize(marker_4);
         t[marker_2] = ' ';
       }},
      {"a record appended, which the count of 5 then counts",
       {call_kind::size, 0, 4},  // the count's
       [](fixtures::bytes& t) {
         // The eight bytes go in front of the file's last byte and form a fifth record. The
         // header's 5 has become right, and writing the 4 from the scan would hide the new record.
         t.insert(t.end() - 1, {' ', 'E', '-', '0', '5', ' ', ' ', '1'});
       },
       marker_line(2, 63, "Corrected.") + marker_4_fixed + count_lines("No action taken."),
       [](fixtures::bytes& t) {
         t.insert(t.end() - 1, {' ', 'E', '-', '0', '5', ' ', ' ', '1'});
         t[marker_2] = ' ';
         t[marker_4] = ' ';
       }},
      {"the count set to 9",
       {call_kind::read_at, 4},  // the count's re-read: with writing on the header is read from 0
       [](fixtures::bytes& t) { t[4] = 9; },
       marker_line(2, 63, "Corrected.") + marker_4_fixed + count_lines("No action taken."),
       [](fixtures::bytes& t) {
         // The report still gives 5, the value read at loading, but the file keeps the 9.
         t[4] = 9;
         t[marker_2] = ' ';
         t[marker_4] = ' ';
       }},
  };
  const auto clean = undisturbed_repair(table);
  for (const auto& c : cases) {
    const long before = number_of(clean.host.call_log, c.before);
    ASSERT_NE(0, before) << c.what;
    // A new host for each case, so that no change or output is carried into the next.
    testing_host::memory_host host;
    host.add("t.dbf", table);
    // Acts once, just before the call with the number found in the undisturbed run. The lambda
    // holds references to the host, the case and the number, all of which last until the run
    // returns.
    host.before_call = [&](long number, const testing_host::host_call&) {
      if (number == before) c.act(host.files["t.dbf"]);
    };
    EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", "t", "+w"})) << c.what;
    EXPECT_EQ(c.out, host.out) << c.what;
    // A repair that is given up because the file changed is not a system failure: nothing goes to
    // standard error, and the status is that of problems found.
    EXPECT_EQ("", host.err) << c.what;
    auto expected = table;
    c.expected(expected);
    EXPECT_EQ(expected, host.file("t.dbf")) << c.what;
  }
}

// Every failure of the system is a line on standard error and status 4. A failed write ends all
// writing, a failed read the whole scan; nothing is announced that did not land.
TEST(Scan, FailuresAreReportedAndEndTheWriting) {
  using testing_host::call_kind;
  const std::string both_fixed = marker_line(2, 63, "Corrected.") + marker_line(4, 0, "Corrected.");
  struct failure_case {
    const char* what;
    call_at failing;
    std::string out;
    std::string err;
    std::vector<std::int64_t> blanked;  // the markers written
    bool count_written;
  };
  // After a failed write, or a failed size call before one, the scan reads on, so record 4 and the
  // count still get their lines, ending in "No action taken." After a failed read of records or
  // markers no later line follows, not even the count's. A failure at the count comes when the
  // records are done, so the two repairs before it stand.
  const failure_case cases[] = {
      {"the first read of the records",
       {call_kind::read_at, 0, 2},  // the view of the file's first piece, after the header's read
       "",
       "T.DBF: Record 1: cannot read: Input/output error\n",
       {},
       false},
      {"the size before the first repair",
       {call_kind::size, 0, 2},
       marker_line(2, 63, "No action taken.") + marker_line(4, 0, "No action taken.") +
           count_lines("No action taken."),
       "T.DBF: Record 2: cannot write the repair: Input/output error\n",
       {},
       false},
      {"the read of the first marker's neighbours",
       {call_kind::read_at, marker_2 - 8, 2},  // from the start of record 1, after the file's end
       marker_line(2, 63, "No action taken."),
       "T.DBF: Record 2: cannot read: Input/output error\n",
       {},
       false},
      {"the read of the first marker again",
       {call_kind::read_at, marker_2},
       marker_line(2, 63, "No action taken."),
       "T.DBF: Record 2: cannot read: Input/output error\n",
       {},
       false},
      {"the write of the first repair",
       {call_kind::write_at, marker_2},
       marker_line(2, 63, "No action taken.") + marker_line(4, 0, "No action taken.") +
           count_lines("No action taken."),
       "T.DBF: Record 2: cannot write the repair: Input/output error\n",
       {},
       false},
      {"the write of the second repair",
       {call_kind::write_at, marker_4},
       marker_line(2, 63, "Corrected.") + marker_line(4, 0, "No action taken.") +
           count_lines("No action taken."),
       "T.DBF: Record 4: cannot write the repair: Input/output error\n",
       {marker_2},
       false},
      {"the size before the count",
       {call_kind::size, 0, 4},
       both_fixed + count_lines("No action taken."),
       "T.DBF: cannot write the record count: Input/output error\n",
       {marker_2, marker_4},
       false},
      {"the read of the count again",
       {call_kind::read_at, 4},
       both_fixed + count_lines("No action taken."),
       "T.DBF: cannot write the record count: Input/output error\n",
       {marker_2, marker_4},
       false},
      {"the write of the count",
       {call_kind::write_at, 4},
       both_fixed + count_lines("No action taken."),
       "T.DBF: cannot write the record count: Input/output error\n",
       {marker_2, marker_4},
       false},
      {"the flush",
       {call_kind::flush, 0},
       both_fixed + count_lines("Corrected."),
       "T.DBF: cannot flush to disk: Input/output error\n",
       {marker_2, marker_4},
       true},
  };
  const auto table = two_bad_markers();
  const auto clean = undisturbed_repair(table);
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("t.dbf", table);
    host.fail_call = number_of(clean.host.call_log, c.failing);
    // Ends the whole test when the description matches no call, because the case would otherwise
    // run without its failure.
    ASSERT_NE(0, host.fail_call) << c.what;
    EXPECT_EQ(scrubtab::exit_system_failed, scrubtab::run(host, {"scrubtab", "t", "+w"})) << c.what;
    EXPECT_EQ(c.out, host.out) << c.what;
    EXPECT_EQ(c.err, host.err) << c.what;
    auto expected = table;
    for (const auto at : c.blanked) expected[static_cast<std::size_t>(at)] = ' ';
    // The counts 5 and 4 differ in their lowest byte alone, which is stored first, at offset 4.
    if (c.count_written) expected[4] = 4;
    EXPECT_EQ(expected, host.file("t.dbf")) << c.what;
  }
}

// A count write that lands in part has its bytes written back as they were; when that fails
// too, the line says neither "Corrected." nor "No action taken.", and standard error says what
// the header now reports.
TEST(Scan, CountWrittenInPart) {
  using testing_host::call_kind;
  // A large count is needed to see a partial write. From 5 to 4 the first two bytes would already
  // make the whole change; from 70000 they leave the third byte, 01, behind.
  const auto table = two_bad_markers(70000);  // 70,000 is 0x11170: bytes 70 11 01 00
  const auto clean = undisturbed_repair(table);
  const std::string markers = marker_line(2, 63, "Corrected.") + marker_line(4, 0, "Corrected.");
  for (bool restored : {true, false}) {
    testing_host::memory_host host;
    host.add("t.dbf", table);
    // The same call fails in both rounds, the third write of the run; what differs is whether the
    // write that puts the old bytes back succeeds.
    host.fail_call = number_of(clean.host.call_log, {call_kind::write_at, 4});
    host.failing_write_lands = 2;
    if (!restored) host.stop_after_writes = 2;  // the two repairs, and then no write succeeds
    EXPECT_EQ(scrubtab::exit_system_failed, scrubtab::run(host, {"scrubtab", "t", "+w"})) << restored;
    auto expected = table;
    expected[marker_2] = ' ';
    expected[marker_4] = ' ';
    if (restored) {
      EXPECT_EQ(markers + count_lines("No action taken.", 70000), host.out);
      EXPECT_EQ("T.DBF: cannot write the record count: Input/output error\n", host.err);
    } else {
      EXPECT_EQ(markers + count_lines("", 70000), host.out);
      EXPECT_EQ(
          "T.DBF: cannot write the record count: Input/output error\n"
          "T.DBF: the record count was written only in part: the header now reports 65540\n",
          host.err);
      // The new count 4 is 04 00 00 00. Its first two bytes landed over 70 11, which leaves 04 00
      // 01 00, or 0x10004 = 65540, the number that standard error names.
      expected[4] = 4;
      expected[5] = 0;
    }
    EXPECT_EQ(expected, host.file("t.dbf")) << restored;
  }
}

// Once the report cannot be written, no repair is made that it would not report, and the run
// ends there.
TEST(Scan, OutputFailureEndsTheRepairs) {
  testing_host::memory_host host;
  host.add("t.dbf", two_bad_markers());
  // Room for the first marker's line and ten bytes more, so the output fails within the line for
  // record 4.
  host.output_room = marker_line(2, 63, "Corrected.").size() + 10;
  EXPECT_EQ(scrubtab::exit_system_failed, scrubtab::run(host, {"scrubtab", "t", "+w"}));
  EXPECT_EQ("scrubtab: write error: No space left on device\n", host.err);
  // The header's count of 5 and the byte 0 at marker_4 must stay: with the output gone, neither
  // change could be reported.
  auto expected = two_bad_markers();
  expected[marker_2] = ' ';
  EXPECT_EQ(expected, host.file("t.dbf"));
}

// A dBase II table keeps other numbers at offset 4: with writing on it is never written, and
// standard error says so once, before the report.
TEST(Scan, DbaseTwoTableIsNeverWritten) {
  // The same table as in the repair tests with just its first byte changed, so the repairs made
  // there are the ones withheld here.
  auto table = two_bad_markers();
  table[0] = 2;
  const std::string report = marker_line(2, 63, "No action taken.") + marker_line(4, 0, "No action taken.") +
                             count_lines("No action taken.");
  // The report has to be the same with writing off and on; only with writing on is there something
  // to refuse, and so a line on standard error.
  for (const char* writing : {"-w", "+w"}) {
    testing_host::memory_host host;
    host.add("t.dbf", table);
    EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", "t", writing})) << writing;
    EXPECT_EQ(report, host.out) << writing;
    EXPECT_EQ(
        std::string(writing) == "+w"
            ? "T.DBF: a dBase II table (first byte 2), whose header has no record count at offset 4: nothing "
              "is written\n"
            : "",
        host.err)
        << writing;
    EXPECT_EQ(table, host.file("t.dbf")) << writing;
    // Also catches a write that puts back the bytes already there, which comparing the file cannot
    // show.
    EXPECT_EQ(0, host.writes) << writing;
  }
}

}  // namespace
