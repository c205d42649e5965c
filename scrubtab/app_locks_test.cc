// The locks a repair takes, and what a writing run does when another program holds them, on the
// in-memory host, whose other program holds the ranges a test gives it.
#include "scrubtab/app_locks.h"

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

// The byte each scheme locks for record n of a table with a header of 97 bytes and records of
// 100, written out from the schemes' rules.
TEST(AppLocks, TheBytesOfEachScheme) {
  EXPECT_EQ((std::vector<std::uint64_t>{1000000003, 4000000003, 0x7F00000000000003, 0x40000000 + 97 + 2 * 100,
                                        0x7FFFFFFB, 0x7FFFFFFF00000004, 0xEFFFFFFB}),
            scrubtab::record_lock_bytes(3, 97, 100));
  // Where a scheme's byte would fall below 0 or past 2^63 - 1, the scheme is left out.
  EXPECT_EQ((std::vector<std::uint64_t>{1000000000ull + 0xFFFFFFFF, 4000000000ull + 0xFFFFFFFF,
                                        0x7F00000000000000ull + 0xFFFFFFFF,
                                        0x40000000ull + 97 + 0xFFFFFFFEull * 100}),
            scrubtab::record_lock_bytes(0xFFFFFFFF, 97, 100));
  EXPECT_EQ((std::vector<std::uint64_t>{1000000000, 4000000000, 0x7F00000000000000, 0x40000000, 0x7FFFFFFE,
                                        0x7FFFFFFF00000001, 0xEFFFFFFE, 0xEFFFFFFF}),
            scrubtab::header_lock_bytes());
}

// A table of 10 records of 100 bytes after a header of 97, records 3 and 7 with isolated bad
// markers, and a count that is right unless `count` says otherwise.
fixtures::bytes table_of_ten(std::uint32_t count = 10) {
  table_builder builder;
  builder.field("NAME", 'C', 60).field("QTY", 'N', 39);
  for (int k = 1; k <= 10; ++k) builder.record(fixtures::left("ITEM", 60) + fixtures::right("1", 39));
  builder.record_count(count);
  auto table = builder.build();
  table[table_builder::record_start(table, 2)] = '?';
  table[table_builder::record_start(table, 6)] = '?';
  return table;
}

struct writing_run {
  int status;
  std::string out;
  std::string err;
  fixtures::bytes after;
};

writing_run repair(testing_host::memory_host& host, const fixtures::bytes& table) {
  host.add("t.dbf", table);
  const int status = scrubtab::run(host, {"scrubtab", "t", "+w"});
  EXPECT_TRUE(host.locked_now.empty()) << "a lock was not released";
  return {status, host.out, host.err, host.file("t.dbf")};
}

const char record_3_left[] =
    "T.DBF: Record 3: deleted() marker contains invalid character: 63.  No action taken.\n"
    "T.DBF: Record 7: deleted() marker contains invalid character: 63.  Corrected.\n";

// Another program holds record 3 in any one of the schemes: record 3 is left, record 7 repaired,
// and the run is no failure.
TEST(AppLocks, ARecordAnotherProgramHoldsIsLeft) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> holds;
  for (const std::uint64_t byte : scrubtab::record_lock_bytes(3, 97, 100)) holds.push_back({byte, 1});
  for (const auto& hold : holds) {
    testing_host::memory_host host;
    host.held_ranges = {hold};
    const auto table = table_of_ten();
    const writing_run run = repair(host, table);
    EXPECT_EQ(scrubtab::exit_problems_found, run.status) << hold.first;
    EXPECT_EQ(record_3_left, run.out) << hold.first;
    EXPECT_EQ("T.DBF: Record 3 is locked by another program: not repaired\n", run.err) << hold.first;
    EXPECT_EQ('?', run.after[table_builder::record_start(table, 2)]) << hold.first;
    EXPECT_EQ(' ', run.after[table_builder::record_start(table, 6)]) << hold.first;
  }
}

// Another program holds the whole file (Clipper's FLock(), FoxPro's): no record is written.
TEST(AppLocks, AWholeFileLockKeepsEveryRecord) {
  const std::pair<std::uint64_t, std::uint64_t> holds[] = {{1000000001, 1000000000},
                                                           {0x40000001, 0x7FFFFFFD - 0x40000001 + 1}};
  for (const auto& hold : holds) {
    testing_host::memory_host host;
    host.held_ranges = {hold};
    const auto table = table_of_ten();
    const writing_run run = repair(host, table);
    EXPECT_EQ(scrubtab::exit_problems_found, run.status) << hold.first;
    EXPECT_EQ(
        "T.DBF: Record 3 is locked by another program: not repaired\n"
        "T.DBF: Record 7 is locked by another program: not repaired\n",
        run.err)
        << hold.first;
    EXPECT_EQ(table, run.after) << hold.first;
  }
}

// A lock call that fails for another reason than another program's lock: that record is not
// written, nor anything after it, and the run fails.
TEST(AppLocks, ALockThatFailsWritesNothing) {
  for (const bool whole_file : {true, false}) {
    testing_host::memory_host host;
    (whole_file ? host.share_failure : host.lock_failure) = "No locks available";
    const auto table = table_of_ten(9);
    const writing_run run = repair(host, table);
    EXPECT_EQ(scrubtab::exit_system_failed, run.status) << whole_file;
    EXPECT_EQ("T.DBF: cannot lock: No locks available\n", run.err) << whole_file;
    EXPECT_EQ(table, run.after) << whole_file;
    // Without the shared lock the run writes nothing from the start; a record's lock that fails
    // leaves that record and every write after it.
    EXPECT_EQ(
        "T.DBF: Record 3: deleted() marker contains invalid character: 63.  No action taken.\n"
        "T.DBF: Record 7: deleted() marker contains invalid character: 63.  No action taken.\n"
        "T.DBF: Record count in header is incorrect: No action taken.\n",
        run.out.substr(0, run.out.find("     Header")))
        << whole_file;
  }
}

TEST(AppLocks, ATableOpenExclusivelyElsewhereIsNotWritten) {
  testing_host::memory_host host;
  host.opened_exclusively_elsewhere = true;
  const auto table = table_of_ten(9);
  const writing_run run = repair(host, table);
  EXPECT_EQ(scrubtab::exit_problems_found, run.status);
  EXPECT_EQ("T.DBF: another program has the table open exclusively: nothing is written\n", run.err);
  EXPECT_EQ(table, run.after);
}

// The header held by another program: the count waits for it, holding no lock meanwhile, and is
// written once it is free; after a second it is given up.
TEST(AppLocks, TheCountWaitsForTheHeaderForASecondAtMost) {
  const char count_line[] = "T.DBF: Record count in header is incorrect: ";
  const std::string tail =
      "     Header reported 9\n"
      "     Actual count is 10\n"
      "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n";
  for (const bool released : {true, false}) {
    testing_host::memory_host host;
    host.held_ranges = {{0xEFFFFFFF, 1}};  // dBase IV's append lock
    long tries = 0;
    host.before_lock = [&](std::uint64_t offset) {
      if (offset != 1000000000) return;  // the first of the header's bytes: a new try
      EXPECT_TRUE(host.locked_now.empty()) << "a lock is held while the count waits";
      if (++tries == 5 && released) host.held_ranges.clear();
    };
    const auto table = table_of_ten(9);
    const writing_run run = repair(host, table);
    if (released) {
      EXPECT_EQ(scrubtab::exit_problems_found, run.status);
      EXPECT_EQ(
          std::string("T.DBF: Record 3: deleted() marker contains invalid character: 63.  Corrected.\n"
                      "T.DBF: Record 7: deleted() marker contains invalid character: 63.  Corrected.\n") +
              count_line + "Corrected.\n" + tail,
          run.out);
      EXPECT_EQ(10u, run.after[4]);
      EXPECT_EQ(4, host.sleeps);
    } else {
      EXPECT_EQ(scrubtab::exit_problems_found, run.status);
      EXPECT_NE(std::string::npos, run.out.find(std::string(count_line) + "No action taken.\n" + tail));
      EXPECT_EQ("T.DBF: the header is locked by another program: the record count is not written\n", run.err);
      EXPECT_EQ(9u, run.after[4]);
      EXPECT_EQ(100, host.sleeps);  // 10 ms each, a second in all
    }
  }
}

}  // namespace
