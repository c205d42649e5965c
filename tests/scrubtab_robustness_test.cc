// scrubtab on hostile tables and under failing host calls: each run ends, stays inside its
// buffers (the sanitizer build checks that), prints a bounded amount and ends with a status the
// README documents; with writing on, the table afterwards meets the write guarantee, and an
// interrupted repair, run again, ends where one uninterrupted repair does.
#include <gtest/gtest.h>

#include "scrubtab/scrubtab.h"
#include "tests/fixtures.h"
#include "tests/hostile_inputs.h"
#include "tests/memory_host.h"
#include "tests/write_guarantee.h"

namespace {

using fixtures::bytes;
using fixtures::table_builder;
using testing_host::call_kind;

constexpr int nothing_found = 0;
constexpr int not_handled = 2;
constexpr int problems_found = 3;

std::uint16_t header_u16(const bytes& table, std::size_t at) {
  return static_cast<std::uint16_t>((at < table.size() ? table[at] : 0) | (at + 1 < table.size() ? table[at + 1] : 0) << 8);
}

std::uint32_t header_count(const bytes& table) {
  return table.size() < 8 ? 0 : table[4] | table[5] << 8 | table[6] << 16 | std::uint32_t{table[7]} << 24;
}

// The damaged sample with its count and record 3's marker repaired (offsets 4 and 129 + 2 * 32).
TEST(WriteGuarantee, ChangesAllowedAndBreaches) {
  const bytes damaged = fixtures::damaged_customer_table();
  ASSERT_EQ(354u, damaged.size());
  EXPECT_EQ(7u, fixtures::complete_records(damaged));
  struct change_case {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint8_t>> changes;
    bool writing;
    bool allowed;
  };
  const change_case cases[] = {
      {"nothing changed, writing off", {}, false, true},
      {"nothing changed, writing on", {}, true, true},
      {"the count set to 7 complete records", {{4, 7}}, true, true},
      {"the bad marker of record 3 blanked", {{193, ' '}}, true, true},
      {"both repairs", {{4, 7}, {193, ' '}}, true, true},
      {"the bad marker blanked with writing off", {{193, ' '}}, false, false},
      {"the count set with writing off", {{4, 7}}, false, false},
      {"the count set to 8", {{4, 8}}, true, false},
      {"a high count byte changed", {{7, 1}}, true, false},
      {"the bad marker set to '*'", {{193, '*'}}, true, false},
      {"the live marker of record 1 set to '*'", {{129, '*'}}, true, false},
      {"the byte after record 3's marker blanked", {{194, ' '}}, true, false},
      {"the header size changed", {{8, 0}}, true, false},
      {"the end-of-file byte, a partial record, blanked", {{353, ' '}}, true, false},
  };
  for (const auto& c : cases) {
    bytes after = damaged;
    for (const auto& [at, value] : c.changes) after[at] = value;
    EXPECT_EQ(c.allowed, fixtures::write_guarantee_breach(damaged, after, c.writing).empty()) << c.what;
  }
  bytes marker_of_deleted = table_builder().field("A", 'C', 1).record("x", '*').build();
  bytes undeleted = marker_of_deleted;
  undeleted[table_builder::record_start(undeleted, 0)] = ' ';
  EXPECT_NE("", fixtures::write_guarantee_breach(marker_of_deleted, undeleted, true)) << "a deleted record revived";
  bytes longer = damaged;
  longer.push_back(' ');
  EXPECT_NE("", fixtures::write_guarantee_breach(damaged, longer, true)) << "the file grown by a byte";
}

TEST(WriteGuarantee, CompleteRecords) {
  struct count_case {
    const char* what;
    bytes table;
    std::uint32_t records;
  };
  const count_case cases[] = {
      {"an empty file", {}, 0},
      {"record size 0", table_builder().field("A", 'C', 1).record("x").record_size(0).build(), 0},
      {"a header size past the end", table_builder().field("A", 'C', 1).header_size(400).build(), 0},
      {"two records and the end-of-file byte", table_builder().field("A", 'C', 1).record("x").record("y").build(), 2},
      {"record size 1 counts the end-of-file byte", table_builder().record_size(1).record("").record("").build(), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.records, fixtures::complete_records(c.table)) << c.what;
}

TEST(WriteGuarantee, SecondRunFindsWhatIsLeft) {
  const bytes damaged = fixtures::damaged_customer_table();
  EXPECT_NE("", fixtures::second_run_breach(damaged, {"+w"})) << "the unrepaired sample";
  bytes repaired = damaged;
  repaired[4] = 7;
  repaired[193] = ' ';
  EXPECT_EQ("", fixtures::second_run_breach(repaired, {"+w"})) << "the repaired sample";
  repaired[4] = 6;
  EXPECT_EQ("REPAIRED.DBF: Record count in header is incorrect: Corrected.",
            fixtures::second_run_breach(repaired, {"+w"}))
      << "the count left unrepaired";
}

// The status that the README gives a table that is opened and read without failure: 2 when a
// header size below 32 asks for 65,535 fields, or when the field table (16 bytes per field) and
// the record buffer, each with 4 bytes of bookkeeping, exceed the 59,200 bytes of working memory;
// otherwise 3 when anything was reported and 0 with the verdict alone.
int documented_status(const bytes& table, const std::string& out) {
  const std::uint16_t header_size = header_u16(table, 8);
  const std::uint16_t record_size = header_u16(table, 10);
  if (header_size < 32) return not_handled;
  const std::size_t fields = header_size / 32 - 1;
  if (fields * 16 + 4 + record_size + 4 > 59200) return not_handled;
  return out == "T.DBF: Nothing unusual detected.\n" ? nothing_found : problems_found;
}

TEST(Robustness, ScrubtabOnHostileTables) {
  for (const auto& input : fixtures::hostile_tables()) {
    for (bool writing : {false, true}) {
      const std::string label = input.what + (writing ? ", writing on" : ", writing off");
      testing_host::memory_host host;
      host.add("t.dbf", input.content);
      const int status = scrubtab::run(host, {"scrubtab", "t", writing ? "+w" : "-w"});
      EXPECT_EQ(documented_status(input.content, host.out), status) << label;
      if (status == not_handled && header_u16(input.content, 8) < 32) {
        EXPECT_EQ("scrubtab: DBF file T.DBF has more fields than I can handle.\n", host.out) << label;
      }
      if (status == problems_found) {
        EXPECT_NE("", host.out) << label;
      }
      EXPECT_LE(host.out.size(), fixtures::scrubtab_output_bound(input.content)) << label;
      EXPECT_EQ("", host.err) << label;
      const bytes& after = host.file("t.dbf");
      EXPECT_EQ("", fixtures::write_guarantee_breach(input.content, after, writing)) << label;
      if (writing) {
        EXPECT_EQ("", fixtures::second_run_breach(after, {"+w"})) << label;
      }
    }
  }
}

struct representative {
  const char* what;
  bytes table;
};

// None of them has a descriptor problem, and each announces a record count other than 0.
std::vector<representative> representative_tables() {
  auto markers = table_builder().field("CODE", 'C', 3);
  const char bad_and_good[] = {' ', '\0', 'x', '*', '\x1a', '\xff', '?', ' ', '0', '\x7f', '*', 'D'};
  for (char marker : bad_and_good) markers.record("abc", marker);
  return {
      {"the damaged sample", fixtures::damaged_customer_table()},
      {"many bad markers", markers.build()},
      {"a wrong count and record size 1",
       table_builder().record_size(1).record("", ' ').record("", 'x').record("", '*').record("", '\0').record_count(9).build()},
      {"a clean table", table_builder().field("CODE", 'C', 4).field("QTY", 'N', 3).record("A-01 12").record("B-02  3", '*').build()},
  };
}

struct outcome {
  int status;
  testing_host::memory_host host;
};

outcome run_on(const bytes& table, bool writing, long fail_call) {
  outcome result{0, {}};
  result.host.add("t.dbf", table);
  result.host.fail_call = fail_call;
  result.status = scrubtab::run(result.host, {"scrubtab", "t", writing ? "+w" : "-w"});
  return result;
}

// The status a run ends with when the call `failing` of the undisturbed run's `log` fails:
// - the open: the run ends, 2;
// - the seek to the header or its read (below offset 32): the three header numbers read as 0,
//   so the header size below 32 ends the run with "more fields", 2;
// - the seek or read of a descriptor (from 32 to the header size): that descriptor reads as
//   zeros, type byte 0, so "unknown type" is reported, 3;
// - a write, or the seek before it: only that repair is lost, and the report is the undisturbed
//   one, `undisturbed`;
// - a seek or read of the records past the last complete record (the look for more records at
//   the end of the file): every record had been delivered, so the scan reports what the
//   undisturbed run reports, `undisturbed` (only the count is not written);
// - the seek or read of the first record: no record is scanned, and the count announced (never
//   0 here) differs from the 0 records counted, 3.
// These tables are small enough for one view, so no failing call falls between those; -1 there.
int expected_status(const bytes& table, const std::vector<testing_host::host_call>& log, std::size_t failing,
                    int undisturbed) {
  const auto& call = log[failing];
  const bool before_write = failing + 1 < log.size() && log[failing + 1].kind == call_kind::write;
  if (call.kind == call_kind::open) return not_handled;
  if (call.kind == call_kind::write || (call.kind == call_kind::seek && before_write)) return undisturbed;
  const std::uint16_t header_size = header_u16(table, 8);
  const std::uint16_t record_size = header_u16(table, 10);
  if (call.position < 32) return not_handled;
  if (call.position < header_size) return problems_found;
  if (call.position >= header_size + std::int64_t{fixtures::complete_records(table)} * record_size) return undisturbed;
  if (call.position == header_size) return header_count(table) != 0 ? problems_found : nothing_found;
  return -1;
}

TEST(Robustness, ScrubtabUnderFailingHostCalls) {
  for (const auto& input : representative_tables()) {
    for (bool writing : {false, true}) {
      const outcome clean = run_on(input.table, writing, 0);
      ASSERT_FALSE(clean.host.call_log.empty()) << input.what;
      for (long n = 1; n <= clean.host.calls; ++n) {
        const std::string label =
            std::string(input.what) + (writing ? ", writing on" : ", writing off") + ", call " + std::to_string(n) + " failing";
        const outcome failed = run_on(input.table, writing, n);
        const auto& call = clean.host.call_log[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(expected_status(input.table, clean.host.call_log, static_cast<std::size_t>(n - 1), clean.status),
                  failed.status)
            << label;
        if (call.kind == call_kind::open) {
          EXPECT_EQ("", failed.host.out) << label;
          EXPECT_EQ("T.DBF: Input/output error\n", failed.host.err) << label;
        } else {
          EXPECT_EQ("", failed.host.err) << label;
        }
        if (call.kind == call_kind::write) {
          EXPECT_EQ(clean.host.out, failed.host.out) << label;
        }
        EXPECT_LE(failed.host.out.size(), fixtures::scrubtab_output_bound(input.table)) << label;
        EXPECT_EQ("", fixtures::write_guarantee_breach(input.table, failed.host.file("t.dbf"), writing)) << label;
      }
    }
  }
}

// Stops a repair after each of its writes in turn, then runs it again in full: the table ends as
// one uninterrupted repair leaves it.
TEST(Robustness, ScrubtabInterruptedRepairConverges) {
  for (const auto& input : representative_tables()) {
    const outcome full = run_on(input.table, true, 0);
    EXPECT_EQ("", fixtures::second_run_breach(full.host.file("t.dbf"), {"+w"})) << input.what;
    for (long stop = 0; stop <= full.host.writes; ++stop) {
      const std::string label = std::string(input.what) + ", stopped after " + std::to_string(stop) + " writes";
      testing_host::memory_host host;
      host.add("t.dbf", input.table);
      host.stop_after_writes = stop;
      scrubtab::run(host, {"scrubtab", "t", "+w"});
      EXPECT_EQ(stop, host.writes) << label;
      EXPECT_EQ("", fixtures::write_guarantee_breach(input.table, host.file("t.dbf"), true)) << label;
      host.stop_after_writes = -1;
      scrubtab::run(host, {"scrubtab", "t", "+w"});
      EXPECT_EQ(full.host.file("t.dbf"), host.file("t.dbf")) << label;
    }
  }
}

}  // namespace
