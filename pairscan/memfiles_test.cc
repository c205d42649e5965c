/*
 * Checks the comparison of two MEM files against the exact text it prints, on a host that keeps
 * its files in memory. Most tests build the bytes of each file, store them as a/s.mem and b/s.mem,
 * and run compare_memfiles() on that pair. The read-failure test first makes a clean run to log
 * the host calls, then repeats it with one read or seek failing each time. The cell layout, the
 * loader and the difference rule are also called directly.
 */
#include "pairscan/memfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "pairscan/fields.h"
#include "tests/memory_host.h"
#include "tests/pair_sides.h"
#include "tests/table_builder.h"

namespace {

using fixtures::bytes;
using fixtures::memfile_builder;

// The two lines that open a report; the expected texts add the rows and a closing blank line. A
// pair without differences must not print even these.
const char* const heading =
    "Differences between A\\S.MEM and B\\S.MEM:\n"
    "==================== | ====================\n";

// Builds a summary without a file. The zeroed array pads a short name with NULs, and a name of 11
// bytes fills its place with no NUL after it, as the ELEVENBYTES case needs.
pairscan::memvar_summary summary(const char* name, std::uint8_t type, std::uint16_t length) {
  pairscan::memvar_summary memvar = {};
  std::memcpy(memvar.name.data(), name, std::min<std::size_t>(std::strlen(name), 11));
  memvar.type = type;
  memvar.length = length;
  return memvar;
}

// The file `builder` gives, with the name of the entry at byte `at` overwritten by 11 raw bytes.
bytes with_raw_name(const memfile_builder& builder, std::size_t at, const char (&raw)[12]) {
  bytes file = builder.build();
  // The parameter type admits just literals of 11 characters plus the closing NUL; that last NUL
  // is left out here, so the bytes after the name field stay as built.
  std::memcpy(file.data() + at, raw, 11);
  return file;
}

// Works on its own copy, so one valid file can be cut at several places. A size above the file's
// own would lengthen it instead.
bytes cut(bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

// Both sides of the pair for S.MEM. The tests add their files before building it, and building it
// makes host calls of its own, which a test that counts calls must leave out.
struct sides : fixtures::pair_sides {
  explicit sides(testing_host::memory_host& host) : pair_sides(host, "s.mem", "S.MEM") {}
};

std::string compare(const bytes& file1, const bytes& file2) {
  testing_host::memory_host host;
  host.add("a/s.mem", file1);
  host.add("b/s.mem", file2);
  const sides pair(host);
  // True is expected even for a file that is invalid or cannot be opened: the result turns false
  // for a failed read, not for an abandoned pair.
  EXPECT_TRUE(pairscan::compare_memfiles(host, pair.path1, pair.path2));
  return host.out;
}

// The name is padded to 10 columns and the length to 2, and neither is cut when longer. MNAME with
// length 3 gives the usual 20 columns, but length 65534 stretches the cell to 23 and an
// eleven-byte name to 21.
TEST(MemvarCell, Layout) {
  const struct {
    pairscan::memvar_summary memvar;
    const char* expected;
  } cases[] = {
      {summary("MCOUNT", 'N', 0), "MCOUNT     Num      "},
      {summary("MDATE", 'D', 0), "MDATE      Date     "},
      {summary("MFLAG", 'L', 0), "MFLAG      Log      "},
      {summary("MNAME", 'C', 3), "MNAME      Char  3  "},
      {summary("MBIG", 'C', 65534), "MBIG       Char 65534  "},
      {summary("MMOST", 'C', 65535), "MMOST      Char 65535  "},
      {summary("ELEVENBYTES", 'C', 0), "ELEVENBYTES Char  0  "},
  };
  for (const auto& c : cases) {
    // A new host for each case, so that its output holds this one cell.
    testing_host::memory_host host;
    pairscan::print_memvar_cell(host, c.memvar);
    EXPECT_EQ(c.expected, host.out) << c.expected;
  }
}

// Rows come out in name order whatever the order in the files, and a side without the variable
// shows dashes. ELEVENBYTES and ELEVENBYTEZ part at their eleventh byte, so they must count as two
// names; bytes after a NUL must not count at all.
TEST(CompareMemfiles, DifferenceRules) {
  // The value "abc" is stored with its NUL, so its length word is 4 and its cell shows 3. Case
  // labels such as "C lengths 4 and 6" give the words, while the rows expected for them show 3 and
  // 5.
  const bytes three = memfile_builder().number("MCOUNT").logical("MFLAG").character("MNAME", "abc").build();
  const struct {
    const char* what;
    bytes file1;
    bytes file2;
    std::string expected;
  } cases[] = {
      {"same variables in another order with other values", three,
       memfile_builder().character("MNAME", "xyz").number("MCOUNT").logical("MFLAG").build(), ""},
      {"N against C", memfile_builder().number("MCOUNT").build(),
       memfile_builder().character("MCOUNT", "7").build(),
       std::string(heading) + "MCOUNT     Num       | MCOUNT     Char  1  \n\n"},
      {"C lengths 4 and 6", memfile_builder().character("MNAME", "abc").build(),
       memfile_builder().character("MNAME", "abcde").build(),
       std::string(heading) + "MNAME      Char  3   | MNAME      Char  5  \n\n"},
      {"D against L", memfile_builder().date("M").build(), memfile_builder().logical("M").build(),
       std::string(heading) + "M          Date      | M          Log      \n\n"},
      {"type bytes with and without bit 7",
       memfile_builder()
           .entry("N", 'N', 0, 8)
           .entry("D", 'D', 0, 8)
           .entry("L", 'L', 0, 1)
           .entry("C", 'C', 3, 3)
           .build(),
       memfile_builder().number("N").date("D").logical("L").character("C", "ab").build(), ""},
      {"an empty file", bytes{}, three,
       std::string(heading) + "     ----------      | MCOUNT     Num      \n"
                              "     ----------      | MFLAG      Log      \n"
                              "     ----------      | MNAME      Char  3  \n\n"},
      {"a file of one byte", three, bytes{0x1a},
       std::string(heading) + "MCOUNT     Num       |      ----------\n"
                              "MFLAG      Log       |      ----------\n"
                              "MNAME      Char  3   |      ----------\n\n"},
      {"a file of one byte other than the end mark", bytes{'M'}, bytes{}, ""},
      {"the last entry without the end mark", three,
       memfile_builder().number("MCOUNT").logical("MFLAG").character("MNAME", "abc").trailer("").build(), ""},
      {"one extra byte other than the end mark", three,
       memfile_builder().number("MCOUNT").logical("MFLAG").character("MNAME", "abc").trailer("Z").build(),
       ""},
      {"names differing in case", memfile_builder().number("mcount").build(),
       memfile_builder().number("MCOUNT").build(),
       std::string(heading) +
           "     ----------      | MCOUNT     Num      \nmcount     Num       |      ----------\n\n"},
      {"junk after the NUL of a name",
       with_raw_name(memfile_builder().number("RACUM"), 0, "RACUM\0\x08\x6f\x03\x00\x03"),
       with_raw_name(memfile_builder().number("RACUM"), 0, "RACUM\0\x08\x7f\x03\x00\x03"), ""},
      {"eleven bytes without a NUL", memfile_builder().number("ELEVENBYTES").number("ELEVENBYTE").build(),
       memfile_builder().number("ELEVENBYTEZ").character("ELEVENBYTE", "").build(),
       std::string(heading) + "ELEVENBYTE Num       | ELEVENBYTE Char  0  \n"
                              "ELEVENBYTES Num       |      ----------\n"
                              "     ----------      | ELEVENBYTEZ Num      \n\n"},
      {"a long C value",
       memfile_builder().character("MTEXT", std::string(60000, 'x')).logical("MLAST").build(),
       memfile_builder().character("MTEXT", std::string(59999, 'x')).logical("MLAST").build(),
       std::string(heading) + "MTEXT      Char 60000   | MTEXT      Char 59999  \n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, compare(c.file1, c.file2)) << c.what;
}

// Every file that ends inside an entry or holds an entry of no known type is invalid, whichever
// side it is on; when the first is invalid the second is not opened.
TEST(CompareMemfiles, InvalidFiles) {
  // The cuts below count from this layout of 77 bytes. 40 + 20 keeps 20 of the 32 header bytes of
  // MNAME, 40 + 32 + 3 drops just the NUL of its value, and 39 keeps 7 of the 8 value bytes of
  // MCOUNT.
  const bytes valid = memfile_builder().number("MCOUNT").character("MNAME", "abc").build();  // 32+8, 32+4, 1
  // A single byte after the last entry is accepted as the end, but two are taken as the start of
  // an entry. An entry header of type 0 is not an end mark either, and a C length word of 0 calls
  // for 65,536 bytes of value, which that case leaves out.
  const struct {
    const char* what;
    bytes file;
  } cases[] = {
      {"type X", memfile_builder().entry("MX", 'X', 0, 8).build()},
      {"type byte 0xFF", memfile_builder().entry("MX", 0xFF, 0, 8).build()},
      {"lower-case type", memfile_builder().entry("MX", 'c', 2, 2).build()},
      {"type 0", memfile_builder().number("MCOUNT").entry("", 0, 0, 0).trailer("").build()},
      {"C length word 0 without its value",
       memfile_builder().entry("MX", 'C' | 0x80, 0, 0).trailer("").build()},
      {"two stray bytes", memfile_builder().number("MCOUNT").trailer("\x1a\x1a").build()},
      {"an entry header cut short", cut(valid, 40 + 20)},
      {"a C value cut short", cut(valid, 40 + 32 + 3)},
      {"an N value cut short", cut(valid, 39)},
      {"a header of two bytes", bytes{'M', 'X'}},
  };
  for (const auto& c : cases) {
    {
      testing_host::memory_host host;
      // The second file is left out on purpose: an attempt to open it would add an "Unable to
      // open" line to the expected output.
      host.add("a/s.mem", c.file);
      const sides pair(host);
      EXPECT_TRUE(pairscan::compare_memfiles(host, pair.path1, pair.path2));
      EXPECT_EQ("Invalid .MEM file\n", host.out) << c.what << " first";
    }
    // Here the first file loads in full, yet its variables must not be reported as missing from
    // the second.
    EXPECT_EQ("Invalid .MEM file\n", compare(valid, c.file)) << c.what << " second";
  }
}

// The files are opened in order and the first failure ends the pair, so when neither exists only
// A\S.MEM is named.
TEST(CompareMemfiles, UnopenableFiles) {
  const bytes file = memfile_builder().number("M").build();
  const struct {
    const char* what;
    bytes first;  // empty: no such file
    bool second;
    const char* expected;
  } cases[] = {
      {"neither opens", {}, false, "Unable to open A\\S.MEM.\n\n"},
      {"the second is missing", file, false, "Unable to open B\\S.MEM.\n\n"},
      {"the first is invalid: the second is not tried", memfile_builder().entry("MX", 'X', 0, 8).build(),
       false, "Invalid .MEM file\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("a/other.mem", file);  // so that both directories exist
    host.add("b/other.mem", file);
    if (!c.first.empty()) host.add("a/s.mem", c.first);
    if (c.second) host.add("b/s.mem", file);
    const sides pair(host);
    EXPECT_TRUE(pairscan::compare_memfiles(host, pair.path1, pair.path2)) << c.what;
    EXPECT_EQ(c.expected, host.out) << c.what;
  }
}

// A length word counts the value and its closing NUL, in 16 bits: a word of 0 is a value of
// 65,536 bytes, shown as 65,535 characters. A file that holds the whole value is valid; one that
// ends inside it, one byte short, is not.
TEST(CompareMemfiles, CharacterLengthWords) {
  // MLAST is the same in both files, so it gives no row as long as the reader finds it right after
  // the long value. A reader that lost its place would show a second row or call the file invalid.
  const bytes other = memfile_builder().character("MTEXT", "ab").logical("MLAST").build();
  const std::string row_start = std::string(heading) + "MTEXT      Char ";
  // The shown length is the word minus 1 in 16 bits, so 0 wraps round to 65,535. A word of 1 is a
  // lone NUL and shows 0.
  const struct {
    std::uint16_t length_word;
    std::size_t value_bytes;
    // The rest of the cell after "Char ", with the length in at least two columns and the blanks
    // up to the bar.
    const char* shown;
  } cases[] = {{0, 65536, "65535   "}, {1, 1, " 0   "}, {65535, 65535, "65534   "}};
  for (const auto& c : cases) {
    const bytes whole =
        memfile_builder().entry("MTEXT", 'C' | 0x80, c.length_word, c.value_bytes).logical("MLAST").build();
    EXPECT_EQ(row_start + c.shown + "| MTEXT      Char  2  \n\n", compare(whole, other)) << c.length_word;
    // Keeps the 32-byte header and all but one byte of the value. For a word of 1 that leaves the
    // bare header, which must still be refused.
    EXPECT_EQ("Invalid .MEM file\n", compare(cut(whole, 32 + c.value_bytes - 1), other)) << c.length_word;
  }
}

// A read that fails is not the end of the file: nothing on standard output for the pair, the
// file whose read failed on standard error, and the comparison says it failed.
TEST(CompareMemfiles, FailedReadIsReportedNotCompared) {
  // The long value takes the reading past its first chunk, so that a seek comes in too.
  const bytes file =
      memfile_builder().number("M").character("MNAME", std::string(65534, 'x')).logical("MLAST").build();
  testing_host::memory_host clean;
  clean.add("a/s.mem", file);
  clean.add("b/s.mem", file);
  const sides clean_pair(clean);
  // Calls made so far belong to setting up the pair, so the loop below starts after them.
  const long listed = clean.calls;
  ASSERT_TRUE(pairscan::compare_memfiles(clean, clean_pair.path1, clean_pair.path2));
  ASSERT_EQ("", clean.out);
  // Without a seek in the log, the loop would pass with seeks untested. The value of MNAME ends at
  // byte 40 + 32 + 65,535 = 65,607, beyond the 65,536 of one chunk.
  ASSERT_TRUE(std::any_of(clean.call_log.begin(), clean.call_log.end(),
                          [](const auto& call) { return call.kind == testing_host::call_kind::seek; }));
  // Calls are numbered from 1 and the log from 0, hence n - 1. A new host with the same files
  // makes the same calls, so call n is the same read or seek there.
  for (long n = listed + 1; n <= clean.calls; ++n) {
    const testing_host::call_kind kind = clean.call_log[static_cast<std::size_t>(n - 1)].kind;
    if (kind != testing_host::call_kind::read && kind != testing_host::call_kind::seek) continue;
    testing_host::memory_host host;
    host.add("a/s.mem", file);
    host.add("b/s.mem", file);
    const sides pair(host);
    host.fail_call = n;
    // Counts the opens among the calls from the end of the setup up to call n. One means the first
    // file was being read, two that the second had been opened as well.
    const bool first_side =
        std::count_if(clean.call_log.begin() + listed, clean.call_log.begin() + n,
                      [](const auto& call) { return call.kind == testing_host::call_kind::open; }) == 1;
    EXPECT_FALSE(pairscan::compare_memfiles(host, pair.path1, pair.path2)) << "call " << n;
    EXPECT_EQ("", host.out) << "call " << n;
    EXPECT_EQ(first_side ? "A\\S.MEM: Input/output error\n" : "B\\S.MEM: Input/output error\n", host.err)
        << "call " << n;
  }
}

TEST(LoadMemvarSummaries, AnyNumberOfVariablesSorted) {
  memfile_builder builder;
  // Written from V399 down to V0, so the sorted order cannot come from the file. The lengths vary
  // from 0 to 6 to show whether each stays with its name.
  for (int i = 399; i >= 0; --i) builder.character("V" + std::to_string(i), std::string(i % 7, 'x'));
  testing_host::memory_host host;
  host.add("a/s.mem", builder.build());
  const sides pair(host);
  std::vector<pairscan::memvar_summary> memvars;
  ASSERT_EQ(pairscan::load_result::loaded, pairscan::load_memvar_summaries(host, pair.path1, memvars));
  ASSERT_EQ(400u, memvars.size());
  EXPECT_EQ("V0", pairscan::summary_name(memvars[0].name));
  EXPECT_EQ("V1", pairscan::summary_name(memvars[1].name));
  // Names sort by bytes, not by number: V10 follows V1 directly and comes before V2, and V99 ends
  // the list, after V399.
  EXPECT_EQ("V10", pairscan::summary_name(memvars[2].name));
  EXPECT_EQ("V99", pairscan::summary_name(memvars[399].name));
  // 99 % 7 is 1, so the length has moved with its name in the sort.
  EXPECT_EQ(99 % 7, memvars[399].length);
  EXPECT_EQ('C', memvars[399].type);
}

// The caller has matched the names already, so every pair here is named X. Types decide first, and
// lengths count when both are C.
TEST(MemvarsDiffer, EqualNames) {
  EXPECT_FALSE(pairscan::memvars_differ(summary("X", 'N', 0), summary("X", 'N', 0)));
  EXPECT_FALSE(pairscan::memvars_differ(summary("X", 'C', 4), summary("X", 'C', 4)));
  EXPECT_TRUE(pairscan::memvars_differ(summary("X", 'C', 4), summary("X", 'C', 5)));
  EXPECT_TRUE(pairscan::memvars_differ(summary("X", 'N', 0), summary("X", 'D', 0)));
  EXPECT_TRUE(pairscan::memvars_differ(summary("X", 'C', 1), summary("X", 'N', 0)));
}

}  // namespace
