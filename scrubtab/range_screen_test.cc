#include "scrubtab/range_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scrubtab/scan.h"
#include "scrubtab/scrubtab.h"
#include "tests/fixtures.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::table_builder;

// The scan of this process takes `tuning` while it lives, and the programs' own afterwards.
struct tuned_scan {
  explicit tuned_scan(scrubtab::scan_tuning tuning) { scrubtab::tune_scan(tuning); }
  ~tuned_scan() { scrubtab::tune_scan({}); }
};

struct outcome {
  int status;
  std::string out;
  std::string err;
  fixtures::bytes after;
};

outcome scrub(const fixtures::bytes& table, const char* options, scrubtab::scan_tuning tuning,
              std::int64_t unreadable_byte) {
  const tuned_scan tuned(tuning);
  testing_host::memory_host host;
  host.add("T.DBF", table);
  host.unreadable_byte = unreadable_byte;
  const int status = scrubtab::run(host, {"scrubtab", "t", options});
  return {status, host.out, host.err, host.file("T.DBF")};
}

// 3,000 records of 20 bytes: a bad marker in every 97th, a bad digit in every 131st, a deleted
// record with a bad digit in every 211th (whose fields -d then examines), and a count one short.
fixtures::bytes many_problems() {
  auto table = table_builder().field("NAME", 'C', 12).field("QTY", 'N', 7);
  for (int k = 0; k < 3000; ++k) {
    const char marker = k % 97 == 5 ? '?' : k % 211 == 7 ? '*' : ' ';
    const std::string qty = k % 131 == 3 || k % 211 == 7 ? "   12x4" : "   1234";
    table.record("name" + std::to_string(10000 + k) + "   " + qty, marker);
  }
  return table.record_count(2999).build();
}

// Records of 3,000 bytes, longer than the smaller views: some pieces hold no record's start.
fixtures::bytes long_records() {
  auto table = table_builder().field("TEXT", 'C', 250).field("MORE", 'C', 250);
  for (int f = 0; f < 10; ++f) table.field("F" + std::to_string(f), 'C', 250);
  for (int k = 0; k < 40; ++k) {
    std::string fields(2999, 'a');
    if (k % 7 == 2) fields[2998] = '\x01';
    table.record(fields, k % 5 == 1 ? '!' : ' ');
  }
  return table.build();
}

// The report, the status and the bytes the table is left with are those of the scan on one
// thread, whatever the number of threads, the length of the pieces they share out, the options,
// and wherever a byte of the table cannot be read.
TEST(RangeScreen, SameRunOnAnyNumberOfThreads) {
  const struct {
    const char* what;
    fixtures::bytes table;
    std::vector<std::int64_t> unreadable;  // byte positions; -1 for none
  } cases[] = {
      {"the damaged sample", fixtures::damaged_customer_table(), {-1, 129 + 32 * 4 + 3}},
      {"many problems", many_problems(), {-1, 97 + 20 * 1500, 97 + 20 * 2999 + 19}},
      {"long records", long_records(), {-1, 417 + 3000 * 20 + 1000}},
  };
  for (const auto& c : cases) {
    for (const char* options : {"-w", "+w", "+w-d", "-c"}) {
      for (const std::int64_t unreadable : c.unreadable) {
        const outcome one = scrub(c.table, options, {.threads = 1, .view_bytes = 4096}, unreadable);
        if (unreadable >= 0 && options[0] == '-') {  // with writing on, the loading may meet it first
          EXPECT_EQ(4, one.status) << c.what;
          EXPECT_NE(std::string::npos, one.err.find(": cannot read: Input/output error\n")) << c.what;
        }
        for (const unsigned threads : {2u, 3u, 8u}) {
          for (const std::size_t view_bytes : {64u, 1000u, 4096u, 16u * 1024 * 1024}) {
            const std::string label = std::string(c.what) + ", " + options + ", " + std::to_string(threads) +
                                      " threads, views of " + std::to_string(view_bytes) + ", unreadable " +
                                      std::to_string(unreadable);
            const outcome many =
                scrub(c.table, options, {.threads = threads, .view_bytes = view_bytes}, unreadable);
            EXPECT_EQ(one.status, many.status) << label;
            EXPECT_EQ(one.out, many.out) << label;
            EXPECT_EQ(one.err, many.err) << label;
            EXPECT_TRUE(one.after == many.after) << label;
          }
        }
      }
    }
  }
}

// The ranges cover every record once, in order, each piece's records being those that begin in
// it, and mark the records that hold a problem; a range in which a byte cannot be read ends at
// the record that holds it, with the reason.
TEST(RangeScreen, RangesCoverTheRecordsInOrder) {
  const fixtures::bytes table = many_problems();  // header 97, records of 20
  const std::vector<scrubtab::screened_field> fields = {{1, 12, 'C'}, {13, 7, 'N'}};
  const scrubtab::record_screen screen(fields, 20);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t k = 0; k < 3000; ++k) {
    if (k % 97 == 5 || k % 131 == 3 || k % 211 == 7) expected.push_back(k);
  }
  for (const std::int64_t unreadable : {std::int64_t{-1}, std::int64_t{97 + 20 * 2000 + 7}}) {
    for (const std::size_t threads : {1u, 4u}) {
      const std::string label =
          std::to_string(threads) + " threads, unreadable " + std::to_string(unreadable);
      testing_host::memory_host host;
      host.add("T.DBF", table);
      host.unreadable_byte = unreadable;
      auto file = host.open("T.DBF", platform::open_mode::read_only).file;
      std::vector<std::unique_ptr<platform::host_file>> readers;
      for (std::size_t t = 0; t < threads; ++t) readers.push_back(file->reader());
      scrubtab::range_screen ranges(std::move(readers), screen, 97, 20, 3000, 4096);
      EXPECT_EQ(threads, ranges.threads()) << label;
      std::uint64_t next = 0;
      std::vector<std::uint64_t> marked;
      for (std::size_t r = 0; r < ranges.ranges(); ++r) {
        const scrubtab::range_findings& found = ranges.findings(r);
        EXPECT_EQ(next, found.first) << label << ", range " << r;
        EXPECT_GE(97 + found.first * 20, r * 4096) << label << ", range " << r;
        if (found.first > 0) {
          EXPECT_LT(97 + (found.first - 1) * 20, r * 4096) << label << ", range " << r;
        }
        next = found.end;
        for (std::uint64_t k = found.first; k < found.reached; ++k) {
          const std::uint64_t i = k - found.first;
          if (!found.marked.empty() && (found.marked[i / 64] >> (i % 64) & 1) != 0) marked.push_back(k);
        }
        const bool holds_unreadable = unreadable >= 0 && found.first <= 2000 && 2000 < found.end;
        EXPECT_EQ(holds_unreadable ? 2000u : found.end, found.reached) << label << ", range " << r;
        EXPECT_EQ(holds_unreadable, found.failed) << label << ", range " << r;
        if (holds_unreadable) {
          EXPECT_EQ("Input/output error", found.why.reason) << label;
        }
      }
      EXPECT_EQ(3000u, next) << label;
      std::vector<std::uint64_t> wanted = expected;
      if (unreadable >= 0) {
        // The range that holds record 2000 reads no record from there on.
        const std::uint64_t range_end = ((97 + 2000 * 20) / 4096 + 1) * 4096;
        std::erase_if(wanted, [&](std::uint64_t k) { return k >= 2000 && 97 + k * 20 < range_end; });
      }
      EXPECT_EQ(wanted, marked) << label;
    }
  }
}

}  // namespace
