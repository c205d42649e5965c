// scrubtab on hostile tables and under failing host calls: each run ends, stays inside its
// buffers (the sanitizer build checks that), prints a bounded amount and ends with a status the
// README documents; with writing on, the table afterwards meets the write guarantee, and an
// interrupted repair, run again, ends where one uninterrupted repair does.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scrubtab/scrubtab.h"
#include "tests/fixtures.h"
#include "tests/hostile_inputs.h"
#include "tests/memory_host.h"
#include "tests/scrubtab_reports.h"
#include "tests/table_builder.h"
#include "tests/write_guarantee.h"

namespace {

using fixtures::bytes;
using fixtures::table_builder;
using testing_host::call_kind;

constexpr int nothing_found = 0;
constexpr int not_handled = 2;
constexpr int problems_found = 3;

std::uint16_t header_u16(const bytes& table, std::size_t at) {
  return static_cast<std::uint16_t>((at < table.size() ? table[at] : 0) |
                                    (at + 1 < table.size() ? table[at + 1] : 0) << 8);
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
  EXPECT_NE("", fixtures::write_guarantee_breach(marker_of_deleted, undeleted, true))
      << "a deleted record revived";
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
      {"two records and the end-of-file byte",
       table_builder().field("A", 'C', 1).record("x").record("y").build(), 2},
      {"record size 1 counts the end-of-file byte",
       table_builder().record_size(1).record("").record("").build(), 3},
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
  // A line about a field whose name happens to read so announces no repair.
  const bytes named = table_builder().field("Corrected.", '?', 1).record("x").build();
  EXPECT_EQ("", fixtures::second_run_breach(named, {"+w"})) << "a field named Corrected.";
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
      // With writing on, standard error may say why something is left alone, and nothing else.
      EXPECT_EQ("", writing ? fixtures::unexplained_error_line(host.err) : host.err) << label;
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
  // Bad markers between good ones, each of which a writing run repairs: those that it leaves
  // alone on purpose (runs of bad markers, data past the count) have tests of their own.
  auto markers = table_builder().field("CODE", 'C', 3);
  const char bad_and_good[] = {' ', '\0', ' ', 'x', '*', '\xff', ' ', '?', '*', '0', ' ', '\x7f', '*', 'D'};
  for (char marker : bad_and_good) markers.record("abc", marker);
  return {
      {"the damaged sample", fixtures::damaged_customer_table()},
      {"many bad markers", markers.build()},
      {"a count too high and record size 1", table_builder()
                                                 .record_size(1)
                                                 .record("", ' ')
                                                 .record("", 'x')
                                                 .record("", '*')
                                                 .record("", '\0')
                                                 .record_count(9)
                                                 .trailer("")
                                                 .build()},
      {"a clean table", table_builder()
                            .field("CODE", 'C', 4)
                            .field("QTY", 'N', 3)
                            .record("A-01 12")
                            .record("B-02  3", '*')
                            .build()},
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

// What each counted call of an undisturbed run does, as the run's log shows it in order: the
// open and the loading (the header, the descriptors when there are fields, and with writing on
// the rest of the header with them, the size and the read of the file's end), then the reads of
// the records' views, each repair's read of the markers beside it, size, re-read and write, the
// count's size, re-read and write, and the flush.
enum class role {
  loading,
  view_read,
  repair_neighbours,
  repair_size,
  repair_read,
  repair_write,
  count_size,
  count_read,
  count_write,
  flush
};

// Whether call i of the log comes right before the count's re-read.
bool before_next_count_read(const std::vector<testing_host::host_call>& log, std::size_t i) {
  return i + 1 < log.size() && log[i + 1].kind == testing_host::call_kind::read_at &&
         log[i + 1].position == 4;
}

// When call i of the log reads the markers beside a repair, the index of that repair's re-read of
// its marker, which comes after the size; else 0. A read that meets the end of the file goes on
// with a read at the end, which delivers nothing.
std::size_t repair_read_after(const std::vector<testing_host::host_call>& log, std::size_t i) {
  std::size_t next = i + 1;
  while (next < log.size() && log[next].kind == testing_host::call_kind::read_at &&
         log[next].position > log[next - 1].position) {
    ++next;
  }
  if (next + 1 >= log.size() || log[next].kind != testing_host::call_kind::size ||
      before_next_count_read(log, next)) {
    return 0;
  }
  return next + 1;
}

std::vector<role> roles_of(const bytes& table, const std::vector<testing_host::host_call>& log,
                           bool writing) {
  using testing_host::call_kind;
  const std::uint16_t header_size = header_u16(table, 8);
  const bool has_records = table.size() > header_size;
  const std::size_t loading_calls =
      writing ? 2 + (header_size > 32 ? 1 : 0) + 1 + (has_records ? 1 : 0) : 2 + (header_size >= 64 ? 1 : 0);
  std::vector<role> roles;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto& call = log[i];
    // A size of the loading is followed by the first view's read, a size of a repair or the count by its
    // re-read.
    const bool after_size = i > loading_calls && log[i - 1].kind == call_kind::size;
    const bool before_count_read = before_next_count_read(log, i);
    if (i < loading_calls) {
      roles.push_back(role::loading);
    } else if (call.kind == call_kind::size) {
      roles.push_back(before_count_read ? role::count_size : role::repair_size);
    } else if (call.kind == call_kind::read_at && after_size) {
      roles.push_back(call.position == 4 ? role::count_read : role::repair_read);
    } else if (call.kind == call_kind::read_at && repair_read_after(log, i) != 0) {
      roles.push_back(role::repair_neighbours);
    } else if (call.kind == call_kind::read_at) {
      roles.push_back(role::view_read);
    } else if (call.kind == call_kind::write_at) {
      roles.push_back(call.position == 4 ? role::count_write : role::repair_write);
    } else {
      EXPECT_EQ(call_kind::flush, call.kind);
      roles.push_back(role::flush);
    }
  }
  return roles;
}

// The record (from 1) that a call at this position of the records concerns.
std::uint32_t record_at(const bytes& table, std::int64_t position) {
  return static_cast<std::uint32_t>((position - header_u16(table, 8)) / header_u16(table, 10) + 1);
}

// The record (from 1) at which the failed read of a view, the n-th call of the log, stops the
// scan: the one that holds its position, or the first when the view begins before the records,
// at the start of the piece that holds the header. A piece that is read a second time is the
// last one, viewed again at the end in case the file grew: every record has been handled then.
std::uint32_t view_record_at(const bytes& table, const std::vector<testing_host::host_call>& log,
                             const std::vector<role>& roles, long n) {
  const auto& call = log[static_cast<std::size_t>(n - 1)];
  for (std::size_t earlier = 0; earlier + 1 < static_cast<std::size_t>(n); ++earlier) {
    if (roles[earlier] == role::view_read && log[earlier].position == call.position) {
      return fixtures::complete_records(table) + 1;
    }
  }
  return call.position < header_u16(table, 8) ? 1 : record_at(table, call.position);
}

// Every call of an undisturbed run fails in turn. The run then ends with status 2 and nothing
// checked when the loading fails, and otherwise with status 4, one line on standard error that
// names what failed, and the report of the undisturbed run as far as the run went, where no
// repair is announced that did not land; the table meets the write guarantee.
TEST(Robustness, ScrubtabUnderFailingHostCalls) {
  for (const auto& input : representative_tables()) {
    for (bool writing : {false, true}) {
      const outcome clean = run_on(input.table, writing, 0);
      ASSERT_FALSE(clean.host.call_log.empty()) << input.what;
      EXPECT_EQ("", clean.host.err) << input.what;
      const auto roles = roles_of(input.table, clean.host.call_log, writing);
      for (long n = 1; n <= clean.host.calls; ++n) {
        const std::string label = std::string(input.what) + (writing ? ", writing on" : ", writing off") +
                                  ", call " + std::to_string(n) + " failing";
        const outcome failed = run_on(input.table, writing, n);
        const auto& call = clean.host.call_log[static_cast<std::size_t>(n - 1)];
        std::string out = clean.host.out;
        std::string err;
        int status = scrubtab::exit_system_failed;
        switch (roles[static_cast<std::size_t>(n - 1)]) {
          case role::loading:
            status = scrubtab::exit_not_handled;
            out = "";
            err = "T.DBF: Input/output error\n";
            break;
          case role::view_read: {
            const std::uint32_t record = view_record_at(input.table, clean.host.call_log, roles, n);
            out = fixtures::report_until(clean.host.out, record, false);
            err = "T.DBF: Record " + std::to_string(record) + ": cannot read: Input/output error\n";
            break;
          }
          case role::repair_size:
          case role::repair_write: {
            // The size has no position; the re-read after it is the marker's.
            const auto& marker = call.kind == testing_host::call_kind::size
                                     ? clean.host.call_log[static_cast<std::size_t>(n)]
                                     : call;
            const std::uint32_t record = record_at(input.table, marker.position);
            out = fixtures::uncorrected_from(clean.host.out, record, true);
            err =
                "T.DBF: Record " + std::to_string(record) + ": cannot write the repair: Input/output error\n";
            break;
          }
          case role::repair_neighbours:
          case role::repair_read: {
            // The markers beside a repair are read before its size and its re-read, which names it.
            const auto& marker =
                roles[static_cast<std::size_t>(n - 1)] == role::repair_read
                    ? call
                    : clean.host
                          .call_log[repair_read_after(clean.host.call_log, static_cast<std::size_t>(n - 1))];
            const std::uint32_t record = record_at(input.table, marker.position);
            out = fixtures::uncorrected_from(fixtures::report_until(clean.host.out, record, true), record,
                                             false);
            err = "T.DBF: Record " + std::to_string(record) + ": cannot read: Input/output error\n";
            break;
          }
          case role::count_size:
          case role::count_read:
          case role::count_write:
            out = fixtures::uncorrected_from(clean.host.out, UINT32_MAX, true);
            err = "T.DBF: cannot write the record count: Input/output error\n";
            break;
          case role::flush:
            err = "T.DBF: cannot flush to disk: Input/output error\n";
            break;
        }
        EXPECT_EQ(status, failed.status) << label;
        EXPECT_EQ(out, failed.host.out) << label;
        EXPECT_EQ(err, failed.host.err) << label;
        const bytes& after = failed.host.file("t.dbf");
        EXPECT_EQ("", fixtures::unlanded_correction(failed.host.out, after)) << label;
        EXPECT_EQ("", fixtures::write_guarantee_breach(input.table, after, writing)) << label;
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
      const std::string label =
          std::string(input.what) + ", stopped after " + std::to_string(stop) + " writes";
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
