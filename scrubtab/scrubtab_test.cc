// Whole runs on the in-memory host: the output, the exit status, and every byte of the table
// afterwards.
#include "scrubtab/scrubtab.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>

#include "tests/fixtures.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::table_builder;

// The whole output is compared with this text, so order and spacing count. The NAME line names no
// action because such a character is reported but not repaired, while the marker and the count
// each say what was done.
const char damaged_report[] =
    "CUSTOMER.DBF: Record 3: deleted() marker contains invalid character: 0.  No action taken.\n"
    "CUSTOMER.DBF: Record 5: Field NAME contains suspicious character 7.\n"
    "CUSTOMER.DBF: Record count in header is incorrect: No action taken.\n"
    "     Header reported 6\n"
    "     Actual count is 7\n"
    "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n";

// Differs from damaged_report only in the two words `Corrected.`; the count line still shows the 6
// that the header held before the repair.
const char damaged_repair[] =
    "CUSTOMER.DBF: Record 3: deleted() marker contains invalid character: 0.  Corrected.\n"
    "CUSTOMER.DBF: Record 5: Field NAME contains suspicious character 7.\n"
    "CUSTOMER.DBF: Record count in header is incorrect: Corrected.\n"
    "     Header reported 6\n"
    "     Actual count is 7\n"
    "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n";

// In the damaged sample: the count at 4, and record 3's deletion marker at 129 + 2 * 32.
constexpr std::size_t count_byte = 4;
constexpr std::size_t record_3_marker = 193;

struct change {
  std::size_t at;
  std::uint8_t value;
};

// For a case that ends with status 1 `out` is not compared, since the test then looks only at how
// the usage text begins.
struct run_case {
  std::vector<std::string> args;
  const char* variable;  // the value of SCRUBTAB, or nullptr
  fixtures::bytes table;
  std::string out;
  int status;
  std::vector<change> changes;  // the only bytes that differ afterwards
};

// Setting one byte is enough for the count because it is stored low byte first and both 6 and 7
// fit in that byte. The suspicious character in record 5 stays, so a run on this table still ends
// with status 3.
fixtures::bytes repaired_damaged_table() {
  auto bytes = fixtures::damaged_customer_table();
  bytes[count_byte] = 7;
  bytes[record_3_marker] = ' ';
  return bytes;
}

// Two sound records, the second marked deleted, under a header that claims `record_count` of them.
// A deleted record counts too, so 2 agrees with the table, while 5 gives a wrong count and nothing
// else to report.
fixtures::bytes clean_table(std::uint32_t record_count) {
  return table_builder()
      .field("CODE", 'C', 4)
      .field("QTY", 'N', 3)
      .record("A-01 12")
      .record("B-02  3", '*')
      .record_count(record_count)
      .build();
}

TEST(Scrubtab, Runs) {
  // The cases pin which setting wins: an argument overrides the variable, and a later argument an
  // earlier one, so `+wc` followed by `-c` writes repairs but leaves the count alone. In the
  // rejected cases, `x` has no sign in its own string, as the `+` of the argument before does not
  // carry over. With `+w` first, `+w` is taken as the table's name and `customer` as options
  // without a sign.
  const run_case cases[] = {
      {{"scrubtab", "customer"}, nullptr, fixtures::damaged_customer_table(), damaged_report, 3, {}},
      {{"scrubtab", "Customer.dbf", "+w"},
       nullptr,
       fixtures::damaged_customer_table(),
       damaged_repair,
       3,
       {{count_byte, 7}, {record_3_marker, ' '}}},
      {{"scrubtab", "customer"},
       "+W",
       fixtures::damaged_customer_table(),
       damaged_repair,
       3,
       {{count_byte, 7}, {record_3_marker, ' '}}},
      {{"scrubtab", "customer", "+w"},
       "-w",
       fixtures::damaged_customer_table(),
       damaged_repair,
       3,
       {{count_byte, 7}, {record_3_marker, ' '}}},
      {{"scrubtab", "customer", "-w"}, "+w", fixtures::damaged_customer_table(), damaged_report, 3, {}},
      // The second run on the repaired table finds only what is never repaired.
      {{"scrubtab", "customer", "+w"},
       nullptr,
       repaired_damaged_table(),
       "CUSTOMER.DBF: Record 5: Field NAME contains suspicious character 7.\n",
       3,
       {}},
      // Without messages the markers are still reported and repaired, but the count is not.
      {{"scrubtab", "customer", "+w", "-m"},
       nullptr,
       fixtures::damaged_customer_table(),
       "CUSTOMER.DBF: Record 3: deleted() marker contains invalid character: 0.  Corrected.\n"
       "CUSTOMER.DBF: Record 5: Field NAME contains suspicious character 7.\n",
       3,
       {{record_3_marker, ' '}}},
      {{"scrubtab", "customer", "+wc", "-c"},
       nullptr,
       fixtures::damaged_customer_table(),
       "CUSTOMER.DBF: Record 3: deleted() marker contains invalid character: 0.  Corrected.\n"
       "CUSTOMER.DBF: Record 5: Field NAME contains suspicious character 7.\n",
       3,
       {{record_3_marker, ' '}}},
      {{"scrubtab", "customer", "-d"},
       nullptr,
       clean_table(2),
       "CUSTOMER.DBF: Nothing unusual detected.\n",
       0,
       {}},
      {{"scrubtab", "customer", "+w", "-c"},
       nullptr,
       clean_table(5),
       "CUSTOMER.DBF: Nothing unusual detected.\n",
       0,
       {}},
      {{"scrubtab", "customer", "+w+q"}, nullptr, clean_table(5), "", 0, {}},
      {{"scrubtab", "customer", "+w"},
       nullptr,
       clean_table(5),
       "CUSTOMER.DBF: Record count in header is incorrect: Corrected.\n"
       "     Header reported 5\n"
       "     Actual count is 2\n"
       "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
       3,
       {{count_byte, 2}}},
      // Options rejected: the usage text, and the table is not even opened.
      {{"scrubtab", "customer", "+w", "x"}, nullptr, fixtures::damaged_customer_table(), "", 1, {}},
      {{"scrubtab", "+w", "customer"}, nullptr, fixtures::damaged_customer_table(), "", 1, {}},
  };
  for (const auto& c : cases) {
    // A new host for each case, so that output, opened files and table bytes come from that run
    // alone.
    testing_host::memory_host host;
    host.add("customer.dbf", c.table);
    if (c.variable != nullptr) host.variables["SCRUBTAB"] = c.variable;
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    if (c.variable != nullptr) label += std::string("SCRUBTAB=") + c.variable;

    EXPECT_EQ(c.status, scrubtab::run(host, c.args)) << label;
    if (c.status == scrubtab::exit_usage) {
      // Position 0 means that the output begins with this text; the option lines after it are not
      // compared.
      EXPECT_EQ(0u, host.out.find("Brassmoor, v2.11\n\nusage: scrubtab <dbfname> [options]\n")) << label;
      EXPECT_TRUE(host.open_modes.empty()) << label;
    } else {
      EXPECT_EQ(c.out, host.out) << label;
    }
    EXPECT_EQ("", host.err) << label;
    // Starts from the table as it went in, so a byte changed by the run but not listed in the case
    // fails the comparison.
    auto expected = c.table;
    for (const auto& ch : c.changes) expected[ch.at] = ch.value;
    EXPECT_EQ(expected, host.file("customer.dbf")) << label;
  }
}

// The vector of one element also demands that the table is opened just once, and in shared mode.
TEST(Scrubtab, NothingIsWrittenWithWritingOff) {
  testing_host::memory_host host;
  host.add("DAMAGED.DBF", fixtures::damaged_customer_table());
  EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", "damaged"}));
  EXPECT_EQ(std::vector{platform::open_mode::read_shared}, host.open_modes);
  EXPECT_EQ(0, host.writes);
}

// The two writes are the marker of record 3 and the count in the header. The table is opened for
// writing from the start, not opened again when the first repair comes up.
TEST(Scrubtab, RepairWritesOnlyTheRecordAndTheCount) {
  testing_host::memory_host host;
  host.add("DAMAGED.DBF", fixtures::damaged_customer_table());
  EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", "damaged", "+w"}));
  EXPECT_EQ(std::vector{platform::open_mode::read_write}, host.open_modes);
  EXPECT_EQ(2, host.writes);
}

// With no write allowed, the marker's repair is the first to fail. The report must then read as if
// writing were off, `No action taken` for the count included, and the status is 4 although
// problems were found, because a system failure outranks them.
TEST(Scrubtab, FailingWritesAreReportedAndChangeNothing) {
  testing_host::memory_host host;
  host.add("customer.dbf", fixtures::damaged_customer_table());
  host.stop_after_writes = 0;
  EXPECT_EQ(scrubtab::exit_system_failed, scrubtab::run(host, {"scrubtab", "customer", "+w"}));
  EXPECT_EQ(damaged_report, host.out);
  EXPECT_EQ("CUSTOMER.DBF: Record 3: cannot write the repair: Input/output error\n", host.err);
  EXPECT_EQ(fixtures::damaged_customer_table(), host.file("customer.dbf"));
}

// A report that cannot be printed turns the status 3 of this table into 4. With `+w` the table
// must stay unchanged as well, so no repair may reach it when its report cannot be written.
TEST(Scrubtab, ReportThatCannotBeWritten) {
  for (const char* writing : {"-w", "+w"}) {
    testing_host::memory_host host;
    host.add("customer.dbf", fixtures::damaged_customer_table());
    host.output_room = 0;
    EXPECT_EQ(scrubtab::exit_system_failed, scrubtab::run(host, {"scrubtab", "customer", writing}))
        << writing;
    EXPECT_EQ("scrubtab: write error: No space left on device\n", host.err) << writing;
    EXPECT_EQ(fixtures::damaged_customer_table(), host.file("customer.dbf")) << writing;
  }
}

// One write succeeds and the next does not, which fixes the order of repairs: the marker at 193 is
// blank while the count at 4 still holds 6. Were the count written first, both bytes would differ
// from what is expected here.
TEST(Scrubtab, InterruptedAfterTheMarkerRepair) {
  testing_host::memory_host host;
  host.add("customer.dbf", fixtures::damaged_customer_table());
  host.stop_after_writes = 1;
  scrubtab::run(host, {"scrubtab", "customer", "+w"});
  auto expected = fixtures::damaged_customer_table();
  expected[record_3_marker] = ' ';
  EXPECT_EQ(expected, host.file("customer.dbf"));
}

// Both runs share one host. The first fails on opening for writing and must print nothing to
// `out`, so the comparison after the second run sees that run's report alone. The second opens the
// same file for reading only and scans it as usual.
TEST(Scrubtab, ReadOnlyTable) {
  testing_host::memory_host host;
  host.add("customer.dbf", fixtures::damaged_customer_table());
  host.read_only_files.push_back("customer.dbf");
  EXPECT_EQ(scrubtab::exit_not_handled, scrubtab::run(host, {"scrubtab", "customer", "+w"}));
  EXPECT_EQ("", host.out);
  EXPECT_EQ("CUSTOMER.DBF: Permission denied\n", host.err);
  EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", "customer"}));
  EXPECT_EQ(damaged_report, host.out);
  EXPECT_EQ(fixtures::damaged_customer_table(), host.file("customer.dbf"));
}

// An empty command line gives an empty program name, hence the two blanks after `usage:`.
TEST(Scrubtab, NoArgumentAtAll) {
  testing_host::memory_host host;
  EXPECT_EQ(scrubtab::exit_usage, scrubtab::run(host, {}));
  EXPECT_EQ(0u, host.out.find("Brassmoor, v2.11\n\nusage:  <dbfname> [options]\n"));
}

// The name loses its directory and everything from the first dot on, not just the last extension:
// `SCRUB.V2.EXE` becomes `SCRUB`. With no table named, the run ends in the usage text that shows
// it.
TEST(Scrubtab, ProgramNameFromItsOwnPath) {
  testing_host::memory_host host;
  EXPECT_EQ(scrubtab::exit_usage, scrubtab::run(host, {"C:\\UTIL\\SCRUB.V2.EXE"}));
  EXPECT_EQ(0u, host.out.find("Brassmoor, v2.11\n\nusage: SCRUB <dbfname> [options]\n"));
}

}  // namespace
