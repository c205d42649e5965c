// The built scrubtab on real files, with the fault shim failing each call of the undisturbed run
// in turn: every failure of the system is one line on standard error and status 4 (2 while the
// table is being loaded), the report shows no repair that did not land, and the table meets the
// write guarantee afterwards.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/scratch_dir.h"
#include "tests/scrubtab_reports.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"
#include "tests/write_guarantee.h"

namespace {

using fixtures::bytes;
using fixtures::table_builder;

std::string text_of(const bytes& table) { return std::string(table.begin(), table.end()); }
bytes bytes_of(const std::string& text) { return bytes(text.begin(), text.end()); }

struct representative {
  const char* what;
  bytes table;
};

// Each bad marker among them is one a writing run repairs, between sound ones.
std::vector<representative> representative_tables() {
  auto markers = table_builder().field("CODE", 'C', 3);
  for (char marker : {' ', '\0', ' ', 'x', '*', '\xff', ' ', '?', ' '}) markers.record("abc", marker);
  return {
      {"the damaged sample", fixtures::damaged_customer_table()},
      {"many bad markers", markers.build()},
      {"a count too high and record size 1", table_builder()
                                                 .record_size(1)
                                                 .record("", ' ')
                                                 .record("", 'x')
                                                 .record("", '*')
                                                 .record_count(9)
                                                 .trailer("")
                                                 .build()},
      {"a clean table", table_builder().field("CODE", 'C', 4).record("A-01").record("B-02", '*').build()},
  };
}

struct scrub_result {
  system_test::run_result run;
  bytes after;
};

// Runs scrubtab on a fresh T.DBF holding `table`, with the shim's `faults`, and logs the calls
// the shim counts to `log` when it is given.
scrub_result scrub(const bytes& table, bool writing, const std::string& faults, const std::string& log = "") {
  const fixtures::scratch_dir folder;
  folder.write("T.DBF", text_of(table));
  system_test::run_options options;
  options.folder = folder.path().string();
  options.faults = faults;
  options.fault_log = log;
  auto run = system_test::run(system_test::scrubtab_program(), {"t", writing ? "+w" : "-w"}, options);
  return {run, bytes_of(system_test::file_content((folder.path() / "T.DBF").string()))};
}

// The records whose marker line the report ends with "Corrected.", in order: the repairs, each
// of which reads its marker again and writes it.
std::vector<std::uint32_t> repaired_records(const std::string& out) {
  std::vector<std::uint32_t> records;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    if (line.find("deleted() marker") != std::string::npos && line.find("Corrected.") != std::string::npos) {
      records.push_back(fixtures::record_of_line(line));
    }
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return records;
}

struct expectation {
  int status;
  std::string out;
  std::string err;
};

// What a run prints when the call `number` of `kind` fails with `effect`, from what the
// undisturbed run printed. The calls the shim counts come in this order: the read of the header
// and, when there are fields, of the descriptors (with writing on, of the whole rest of the
// header, and then of the end of the file); the mapping of the view; with writing on, per repair
// the read of the markers beside it, the re-read of its own and its write, then the count's
// re-read and write, then the flush. A failed mapping is read instead, so the report stays, and
// so does a failed close of the table at the end of the run, after which nothing is read or
// written.
expectation expected_after(const bytes& table, const system_test::run_result& undisturbed, bool writing,
                           const std::string& kind, long number, const std::string& effect) {
  const std::size_t header_size = table.size() > 9 ? (table[8] | table[9] << 8) : 0;
  const long loading_reads = writing ? 1 + (header_size > 32 ? 1 : 0) + (table.size() > header_size ? 1 : 0)
                                     : 1 + (header_size >= 64 ? 1 : 0);
  const long reads_per_repair = writing ? 2 : 1;
  const auto repairs = repaired_records(undisturbed.out);
  const std::string reason = effect == "EIO" ? "Input/output error" : "No space left on device";
  if (kind == "mmap" || kind == "close") return {undisturbed.status, undisturbed.out, undisturbed.err};
  if (kind == "fdatasync") return {4, undisturbed.out, "T.DBF: cannot flush to disk: " + reason + "\n"};
  if (kind == "pread" && number <= loading_reads) return {2, "", "T.DBF: " + reason + "\n"};
  // The repairs' reads and writes come before the count's.
  const long repair = kind == "pread" ? (number - 1 - loading_reads) / reads_per_repair : number - 1;
  if (repair < static_cast<long>(repairs.size())) {
    const std::uint32_t record = repairs[static_cast<std::size_t>(repair)];
    const std::string about = "T.DBF: Record " + std::to_string(record);
    if (kind == "pread") {
      return {
          4, fixtures::uncorrected_from(fixtures::report_until(undisturbed.out, record, true), record, false),
          about + ": cannot read: " + reason + "\n"};
    }
    return {4, fixtures::uncorrected_from(undisturbed.out, record, true),
            about + ": cannot write the repair: " + reason + "\n"};
  }
  // The count: a short write of its four bytes is carried on to the end.
  if (kind == "pwrite" && effect == "short") return {undisturbed.status, undisturbed.out, undisturbed.err};
  return {4, fixtures::uncorrected_from(undisturbed.out, UINT32_MAX, true),
          "T.DBF: cannot write the record count: " + reason + "\n"};
}

TEST(ScrubtabFaults, EveryCallFailingInTurn) {
  const std::vector<std::string> kinds = {"read",      "pread", "write", "pwrite", "lseek",
                                          "fdatasync", "fsync", "mmap",  "close"};
  for (const auto& input : representative_tables()) {
    for (bool writing : {false, true}) {
      const std::string mode = writing ? ", writing on" : ", writing off";
      const fixtures::scratch_dir logs;
      const std::string log = (logs.path() / "calls").string();
      const auto undisturbed = scrub(input.table, writing, "", log);
      ASSERT_EQ("", undisturbed.run.err) << input.what << mode;
      std::map<std::string, long> calls;
      for (const auto& kind : kinds) calls[kind] = system_test::logged_calls(log, kind);
      // The scan reads by positioned reads and mappings, writes by positioned writes, and flushes
      // once when it wrote.
      for (const char* unused : {"read", "write", "lseek", "fsync"}) {
        EXPECT_EQ(0, calls[unused]) << input.what << mode << ": " << unused;
      }
      EXPECT_LE(1, calls["mmap"]) << input.what << mode;
      const bool wrote = undisturbed.run.out.find("Corrected.") != std::string::npos;
      EXPECT_EQ(wrote ? 1 : 0, calls["fdatasync"]) << input.what << mode;
      for (const auto& [kind, total] : calls) {
        const bool moves = kind == "pwrite";
        const std::vector<std::string> effects =
            moves ? std::vector<std::string>{"EIO", "ENOSPC", "short", "zero"}
                  : std::vector<std::string>{"EIO"};
        for (long n = 1; n <= total; ++n) {
          for (const auto& effect : effects) {
            const std::string rule = kind + ":" + std::to_string(n) + ":" + effect;
            const std::string label = std::string(input.what) + mode + ", " + rule;
            const auto failed = scrub(input.table, writing, rule);
            const auto expected = expected_after(input.table, undisturbed.run, writing, kind, n, effect);
            EXPECT_EQ(expected.status, failed.run.status) << label;
            EXPECT_EQ(expected.out, failed.run.out) << label;
            EXPECT_EQ(expected.err, failed.run.err) << label;
            EXPECT_EQ("", fixtures::unlanded_correction(failed.run.out, failed.after)) << label;
            EXPECT_EQ("", fixtures::write_guarantee_breach(input.table, failed.after, writing)) << label;
          }
        }
      }
    }
  }
}

// A disk that is full for every write: the first repair fails, no other is tried, and the count
// is left alone, so a full disk gives one line on standard error rather than one per record.
TEST(ScrubtabFaults, FullDiskGivesOneFailure) {
  auto markers = table_builder().field("CODE", 'C', 3);
  for (int k = 0; k < 500; ++k) markers.record("abc", k % 2 == 0 ? '?' : ' ');
  const bytes table = markers.record_count(600).build();
  const auto result = scrub(table, true, "pwrite:1+:ENOSPC");
  EXPECT_EQ(4, result.run.status);
  EXPECT_EQ("T.DBF: Record 1: cannot write the repair: No space left on device\n", result.run.err);
  EXPECT_EQ(std::string::npos, result.run.out.find("Corrected."));
  EXPECT_EQ(table, result.after);
}

// The count written in part: the two bytes that landed are written back as they were.
TEST(ScrubtabFaults, CountWrittenInPartIsWrittenBack) {
  const bytes table =
      table_builder().field("CODE", 'C', 3).record("abc").record("def").record_count(70000).build();
  const auto restored = scrub(table, true, "pwrite:1:short,pwrite:2:EIO");
  EXPECT_EQ(4, restored.run.status);
  EXPECT_NE(std::string::npos,
            restored.run.out.find("Record count in header is incorrect: No action taken.\n"));
  EXPECT_EQ("T.DBF: cannot write the record count: Input/output error\n", restored.run.err);
  EXPECT_EQ(table, restored.after);

  // The write back fails too: the line ends with neither word, and standard error tells what the
  // header reports now. 70,000 is 70 11 01 00; the two bytes of 2 that landed make 02 00 01 00.
  const auto in_part = scrub(table, true, "pwrite:1:short,pwrite:2+:EIO");
  EXPECT_EQ(4, in_part.run.status);
  EXPECT_NE(std::string::npos, in_part.run.out.find("Record count in header is incorrect: \n"));
  EXPECT_EQ(
      "T.DBF: cannot write the record count: Input/output error\n"
      "T.DBF: the record count was written only in part: the header now reports 65538\n",
      in_part.run.err);
  bytes expected = table;
  expected[4] = 2;
  expected[5] = 0;
  EXPECT_EQ(expected, in_part.after);
}

}  // namespace
