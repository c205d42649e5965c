// The index check on the in-memory host, on NTX files made here of one leaf page: which files
// are looked for, and the lines about the records an index holds.
#include "scrubtab/index_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::table_builder;

// A table of `records` records of CODE C 4 ("0001", "0002", ...); its first byte and byte 28 as
// given.
fixtures::bytes codes_table(int records, std::uint8_t version = 0x03, std::uint8_t flags = 0) {
  table_builder builder;
  builder.field("CODE", 'C', 4);
  for (int k = 1; k <= records; ++k) {
    std::string code = std::to_string(k);
    builder.record(std::string(4 - code.size(), '0') + code);
  }
  auto table = builder.build();
  table[0] = version;
  table[28] = flags;
  return table;
}

void put_u16(fixtures::bytes& file, std::size_t at, unsigned value) {
  file[at] = static_cast<std::uint8_t>(value);
  file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(fixtures::bytes& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An NTX of key CODE (4 bytes) with one leaf page at 1024 holding `entries` (key, record), in
// that order.
fixtures::bytes ntx_of(const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
  fixtures::bytes file(2048, 0);
  put_u16(file, 0, 6);     // signature
  put_u32(file, 4, 1024);  // root
  put_u16(file, 12, 12);   // item size
  put_u16(file, 14, 4);    // key length
  put_u16(file, 18, 60);   // items per page
  const std::string expression = "CODE";
  std::copy(expression.begin(), expression.end(), file.begin() + 22);
  const std::size_t page = 1024;
  put_u16(file, page, static_cast<unsigned>(entries.size()));
  const std::size_t items = 2 + 61 * 2;
  for (std::size_t i = 0; i <= entries.size(); ++i) {
    const std::size_t at = items + i * 12;
    put_u16(file, page + 2 + i * 2, static_cast<unsigned>(at));
    if (i == entries.size()) break;
    put_u32(file, page + at + 4, entries[i].second);
    std::copy(entries[i].first.begin(), entries[i].first.end(),
              file.begin() + static_cast<long>(page + at + 8));
  }
  return file;
}

struct index_run {
  int status;
  std::string out;
  std::string err;
};

index_run run_on(testing_host::memory_host& host, const std::vector<std::string>& words) {
  std::vector<std::string> args{"scrubtab", "t"};
  args.insert(args.end(), words.begin(), words.end());
  const int status = scrubtab::run(host, args);
  return {status, host.out, host.err};
}

TEST(IndexCheck, TheRecordsAnIndexHolds) {
  const struct {
    const char* what;
    int records;
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    std::string out;
  } cases[] = {
      {"every record once", 3, {{"0001", 1}, {"0002", 2}, {"0003", 3}}, "T.DBF: Nothing unusual detected.\n"},
      {"a record missing, one twice, one past the end",
       4,
       {{"0001", 1}, {"0002", 2}, {"0002", 2}, {"0009", 9}},
       "T.DBF: index X.NTX holds record 9, past the end of the table.\n"
       "T.DBF: index X.NTX lacks record 3.\n"
       "T.DBF: index X.NTX lacks record 4.\n"
       "T.DBF: index X.NTX holds record 2 twice.\n"},
      {"keys out of order",
       2,
       {{"0002", 2}, {"0001", 1}},
       "T.DBF: index X.NTX is damaged: a key of page 0x400 is out of order.\n"},
      {"a key that is not its record's",
       2,
       {{"0001", 1}, {"0003", 2}},
       "T.DBF: index X.NTX holds a stale key for record 2.\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("t.dbf", codes_table(c.records));
    host.add("x.ntx", ntx_of(c.entries));
    const index_run run = run_on(host, {"--index=x.ntx"});
    EXPECT_EQ(c.out, run.out) << c.what;
    EXPECT_EQ("", run.err) << c.what;
  }
  // Duplicate keys need not be in record order.
  testing_host::memory_host host;
  host.add("t.dbf", table_builder().field("CODE", 'C', 4).record("0001").record("0001").build());
  host.add("x.ntx", ntx_of({{"0001", 2}, {"0001", 1}}));
  EXPECT_EQ("T.DBF: Nothing unusual detected.\n", run_on(host, {"--index=x.ntx"}).out);
}

// A read of the table that fails while the keys are compared is the system's failure: the check
// does not pass for a clean one.
TEST(IndexCheck, AFailedReadOfTheTableWhileKeysAreCompared) {
  const auto table = codes_table(3);
  const auto index = ntx_of({{"0001", 1}, {"0002", 2}, {"0003", 3}});
  testing_host::memory_host clean;
  clean.add("t.dbf", table);
  clean.add("x.ntx", index);
  ASSERT_EQ("T.DBF: Nothing unusual detected.\n", run_on(clean, {"--index=x.ntx"}).out);
  // The last read at the first record is the key comparison's: the scan's came before it.
  const std::int64_t first_record = table[8] | table[9] << 8;
  long failing = 0;
  for (std::size_t i = 0; i < clean.call_log.size(); ++i) {
    const auto& call = clean.call_log[i];
    if (call.kind == testing_host::call_kind::read_at && call.position == first_record)
      failing = static_cast<long>(i) + 1;
  }
  ASSERT_NE(0, failing);
  testing_host::memory_host host;
  host.add("t.dbf", table);
  host.add("x.ntx", index);
  host.fail_call = failing;
  const index_run run = run_on(host, {"--index=x.ntx"});
  EXPECT_EQ(scrubtab::exit_system_failed, run.status);
  EXPECT_EQ("T.DBF: Record 1: cannot read: Input/output error\n", run.err);
  EXPECT_EQ("", run.out);
}

// Of each kind of line about records, ten, then how many more.
TEST(IndexCheck, TenLinesOfEachKindThenHowManyMore) {
  testing_host::memory_host host;
  host.add("t.dbf", codes_table(25));
  host.add("x.ntx", ntx_of({{"0001", 1}, {"0002", 2}}));
  const index_run run = run_on(host, {"--index=x.ntx"});
  std::string expected;
  for (int n = 3; n <= 12; ++n) expected += "T.DBF: index X.NTX lacks record " + std::to_string(n) + ".\n";
  expected += "T.DBF: index X.NTX: and 13 more such records.\n";
  EXPECT_EQ(expected, run.out);
  EXPECT_EQ(scrubtab::exit_problems_found, run.status);
}

// The production index, by the table's byte 28 and its first byte; an index file that cannot be
// had is the system's failure, one that is no index an invalid header.
TEST(IndexCheck, WhichFilesAreLookedFor) {
  const struct {
    const char* what;
    std::uint8_t version;
    std::uint8_t flags;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, fixtures::bytes>> files;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"no production index", 0x03, 0, {"--index"}, {}, "T.DBF: Nothing unusual detected.\n", "", 0},
      {"FoxPro, missing", 0x30, 1, {"--index"}, {}, "T.DBF: index T.CDX not found.\n", "", 3},
      {"dBase IV, missing", 0x8B, 1, {"--index"}, {}, "T.DBF: index T.MDX not found.\n", "", 3},
      {"dBase III, missing", 0x03, 1, {"--index"}, {}, "T.DBF: index T.CDX or T.MDX not found.\n", "", 3},
      {"found as T.CDX",
       0x03,
       1,
       {"--index"},
       {{"t.cdx", fixtures::bytes(700, 0)}},
       "T.DBF: index T.CDX has an invalid header.\n",
       "",
       3},
      {"a file that is missing",
       0x03,
       0,
       {"--index=data/nosuch.ntx"},
       {},
       "",
       "DATA/NOSUCH.NTX: No such file or directory\n",
       4},
      {"no index",
       0x03,
       0,
       {"--index=x.ntx"},
       {{"x.ntx", fixtures::bytes(2048, 'x')}},
       "T.DBF: index X.NTX has an invalid header.\n",
       "",
       3},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("t.dbf", codes_table(1, c.version, c.flags));
    for (const auto& [name, bytes] : c.files) host.add(name, bytes);
    const index_run run = run_on(host, c.words);
    EXPECT_EQ(c.out, run.out) << c.what;
    EXPECT_EQ(c.err, run.err) << c.what;
    EXPECT_EQ(c.status, run.status) << c.what;
  }
}

}  // namespace
