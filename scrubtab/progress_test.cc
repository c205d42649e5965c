#include "scrubtab/progress.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

TEST(Progress, Text) {
  const struct {
    std::uint64_t file_size;
    std::uint16_t header_size;
    std::uint16_t record_size;
    std::uint64_t records;
    std::int64_t elapsed_ms;
    const char* text;
  } cases[] = {
      // A quarter of the records in 1.5 s: three times as long for the rest.
      {1000097, 97, 100, 2500, 1500, "T.DBF: 25% read, 2500 records done, 0:05 left"},
      {1000097, 97, 100, 0, 1500, "T.DBF: 0% read, 0 records done, ? left"},
      {1000097, 97, 100, 10000, 4000, "T.DBF: 100% read, 10000 records done, 0:00 left"},
      // A part of a second left counts as a whole one; hours are shown past the first.
      {1000097, 97, 100, 9999, 4000, "T.DBF: 99% read, 9999 records done, 0:01 left"},
      {10000000097, 97, 100, 1000000, 360000, "T.DBF: 1% read, 1000000 records done, 9:54:00 left"},
      // Records past 32 bits, and a table that grew beyond the size the scan began with.
      {600000000097, 97, 100, 5000000000, 60000, "T.DBF: 83% read, 5000000000 records done, 0:12 left"},
      {1097, 97, 100, 20, 1000, "T.DBF: 100% read, 20 records done, 0:00 left"},
      {0, 97, 100, 0, 1000, "T.DBF: 100% read, 0 records done, ? left"},
      {5000, 97, 0, 0, 1000, "T.DBF: 100% read, 0 records done, ? left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, scrubtab::progress_text("T.DBF", c.file_size, c.header_size, c.record_size, c.records,
                                              c.elapsed_ms));
  }
}

// A clean table of 30,000 records of 100 bytes: the scan screens it in batches of up to 2,621
// records, and reads the clock once at its start and once after each batch.
fixtures::bytes clean_table() {
  auto table = fixtures::table_builder().field("NAME", 'C', 60).field("QTY", 'N', 39);
  for (int k = 0; k < 30000; ++k) table.record("ITEM");
  return table.build();
}

TEST(Progress, DrawnAfterASecondAndAFewTimesASecond) {
  testing_host::memory_host host;
  host.add("t.dbf", clean_table());
  host.error_terminal = true;
  host.clock_step_ms = 300;
  EXPECT_EQ(scrubtab::exit_nothing_found, scrubtab::run(host, {"scrubtab", "t"}));
  EXPECT_EQ("T.DBF: Nothing unusual detected.\n", host.out);
  EXPECT_EQ("", host.err);
  // Batches end at 300, 600, ... ms: the first drawing at 1,200 ms, after 4 batches, then one
  // after every batch, each 300 ms after the one before.
  const long batches = host.clock_reads - 1;
  ASSERT_GT(batches, 4);
  ASSERT_EQ(static_cast<std::size_t>(batches - 3), host.status_lines.size());
  EXPECT_EQ("T.DBF: 34% read, 10484 records done, 0:03 left", host.status_lines[0]);
  EXPECT_EQ("T.DBF: 100% read, 30000 records done, 0:00 left", host.status_lines.back());
  EXPECT_EQ(1, host.status_clears);

  // The clock moving in smaller steps: a drawing at most every 250 ms.
  testing_host::memory_host fine;
  fine.add("t.dbf", clean_table());
  fine.error_terminal = true;
  fine.clock_step_ms = 100;
  fine.clock_ms = 5000;
  scrubtab::run(fine, {"scrubtab", "t"});
  // Batches end every 100 ms: drawings at 1,000 ms (the tenth batch), 1,300, 1,600 and so on.
  const long fine_batches = fine.clock_reads - 1;
  ASSERT_GT(fine_batches, 10);
  EXPECT_EQ(static_cast<std::size_t>(1 + (fine_batches - 10) / 3), fine.status_lines.size());
  EXPECT_EQ(1, fine.status_clears);
}

// Where standard error is no terminal, or the user turned the line off, nothing is drawn and the
// clock is never read; a run too short for the line draws nothing either and erases nothing.
TEST(Progress, OnlyWhereWanted) {
  const struct {
    bool terminal;
    std::vector<std::string> args;
    std::int64_t step_ms;
    bool clock_read;
  } cases[] = {
      {false, {"scrubtab", "t"}, 300, false},
      {true, {"scrubtab", "t", "--no-progress"}, 300, false},
      {true, {"scrubtab", "t", "-w", "--no-progress", "-c"}, 300, false},
      {true, {"scrubtab", "t"}, 1, true},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("t.dbf", clean_table());
    host.error_terminal = c.terminal;
    host.clock_step_ms = c.step_ms;
    EXPECT_EQ(scrubtab::exit_nothing_found, scrubtab::run(host, c.args)) << c.args.back();
    EXPECT_EQ("T.DBF: Nothing unusual detected.\n", host.out) << c.args.back();
    EXPECT_EQ(c.clock_read, host.clock_reads > 0) << c.args.back();
    EXPECT_TRUE(host.status_lines.empty()) << c.args.back();
    EXPECT_EQ(0, host.status_clears) << c.args.back();
  }
}

}  // namespace
