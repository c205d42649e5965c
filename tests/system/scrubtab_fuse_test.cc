// scrubtab on a table with an unreadable range, through a FUSE file system of the suite's own
// (eio_fs): the mapped scan meets a page that cannot be read. That is a read failure, never the
// end of the table and never a page of zeros: the run stops with status 4 and the record it could
// not read, reports no damage that is not in the table, and writes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/eio_mount.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

namespace fs = std::filesystem;
using system_test::eio_mount;

// A clean table of 100,000 records of 100 bytes after a header of 97, about 10 MB: five pieces.
std::string clean_table() {
  auto table = fixtures::table_builder().field("NAME", 'C', 60).field("QTY", 'N', 39);
  for (int k = 0; k < 100000; ++k)
    table.record(fixtures::left("ITEM " + std::to_string(k), 60) + fixtures::right("1", 39));
  const auto bytes = table.build();
  return std::string(bytes.begin(), bytes.end());
}

TEST(ScrubtabFuse, UnreadablePageIsAReadFailure) {
  const fixtures::scratch_dir folder;
  const std::string table = clean_table();
  folder.write("backing/T.DBF", table);
  // 8 KiB from byte 5,000,000, inside record 50,000 (from 1), in the third piece.
  constexpr long first_bad_byte = 5000000;
  const eio_mount mount(folder.path() / "backing", folder.path() / "mnt", "T.DBF", first_bad_byte, 8192);
  if (!mount.mounted()) {
    if (std::getenv("CI") != nullptr) FAIL() << mount.why_not();
    GTEST_SKIP() << mount.why_not();
  }
  for (const char* writing : {"-w", "+w"}) {
    system_test::run_options options;
    options.folder = (folder.path() / "mnt").string();
    const auto result = system_test::run(system_test::scrubtab_program(), {"t", writing}, options);
    EXPECT_EQ(4, result.status) << writing;
    EXPECT_EQ("", result.out) << writing << ": damage reported that is not in the table";
    // The record named is the first one not read: where the unreadable page begins, or a little
    // before it when the system reads ahead in larger pieces, never after it.
    const std::string prefix = "T.DBF: Record ";
    const std::string suffix = ": cannot read: Input/output error\n";
    ASSERT_EQ(0u, result.err.rfind(prefix, 0)) << result.err;
    ASSERT_GT(result.err.size(), prefix.size() + suffix.size()) << result.err;
    EXPECT_EQ(suffix, result.err.substr(result.err.size() - suffix.size())) << result.err;
    const long record = std::stol(result.err.substr(prefix.size()));
    EXPECT_LE(record, (first_bad_byte - 97) / 100 + 1) << writing;
    EXPECT_GE(record, (first_bad_byte - 97 - 1024 * 1024) / 100) << writing;
    EXPECT_TRUE(system_test::file_content((folder.path() / "backing/T.DBF").string()) == table)
        << writing << ": the table changed";
  }
}

// 200,000 records of 10 bytes after a header of 161, some 2 MB, a bad marker or a bad Numeric
// byte in every 97th: records this short are screened some 26,000 at a time, and the unreadable
// range lies in the middle of such a batch.
constexpr std::size_t short_header = 161;
constexpr std::size_t short_records = 200000;

bool damaged_record(std::size_t k) { return k % 97 == 50; }
bool bad_marker(std::size_t k) { return k % 194 == 50; }

std::string short_table() {
  auto table = fixtures::table_builder()
                   .field("KEY", 'C', 4)
                   .field("COUNT", 'N', 3)
                   .field("OK", 'L', 1)
                   .field("MARK", 'C', 1);
  for (std::size_t k = 0; k < short_records; ++k) {
    if (!damaged_record(k)) {
      table.record("AB12 45T.");
    } else if (bad_marker(k)) {
      table.record("AB12 45T.", '?');
    } else {
      table.record("AB12 x5T.");
    }
  }
  const auto bytes = table.build();
  return std::string(bytes.begin(), bytes.end());
}

// The report of the records before record `stop` (from 1).
std::string short_report(std::size_t stop, bool writing) {
  std::string report;
  for (std::size_t k = 0; k + 1 < stop; ++k) {
    if (!damaged_record(k)) continue;
    report += "T.DBF: Record " + std::to_string(k + 1) + ": ";
    if (bad_marker(k)) {
      report += std::string("deleted() marker contains invalid character: 63.  ") +
                (writing ? "Corrected.\n" : "No action taken.\n");
    } else {
      report += "Field COUNT contains illegal character 120.\n";
    }
  }
  return report;
}

// The mapped screen of a large batch meets the unreadable page part-way: the records of that
// batch before the page are still checked, once each, and with writing on their markers are
// repaired; nothing at or after the page is reported or written.
TEST(ScrubtabFuse, UnreadablePageInTheMiddleOfABatch) {
  const fixtures::scratch_dir folder;
  const std::string table = short_table();
  folder.write("backing/T.DBF", table);
  // 4 KiB from byte 1,500,000: inside record 149,984 (from 1), which the sixth batch of the first
  // piece screens, from record 131,071 on.
  constexpr long first_bad_byte = 1500000;
  const eio_mount mount(folder.path() / "backing", folder.path() / "mnt", "T.DBF", first_bad_byte, 4096);
  if (!mount.mounted()) {
    if (std::getenv("CI") != nullptr) FAIL() << mount.why_not();
    GTEST_SKIP() << mount.why_not();
  }
  const std::size_t bad_record = (first_bad_byte - short_header) / 10 + 1;
  for (const bool writing : {false, true}) {
    system_test::run_options options;
    options.folder = (folder.path() / "mnt").string();
    const auto result =
        system_test::run(system_test::scrubtab_program(), {"t", writing ? "+w" : "-w"}, options);
    EXPECT_EQ(4, result.status) << writing;
    const std::string prefix = "T.DBF: Record ";
    const std::string suffix = ": cannot read: Input/output error\n";
    ASSERT_EQ(0u, result.err.rfind(prefix, 0)) << result.err;
    ASSERT_GT(result.err.size(), prefix.size() + suffix.size()) << result.err;
    EXPECT_EQ(suffix, result.err.substr(result.err.size() - suffix.size())) << result.err;
    // The record named is the first one not read: the one that holds the unreadable page's first
    // byte, in the same batch.
    const std::size_t stop = std::stoul(result.err.substr(prefix.size()));
    EXPECT_LE(stop, bad_record) << writing;
    EXPECT_GT(stop, bad_record - 4096 / 10 - 1) << writing;
    EXPECT_EQ(short_report(stop, writing), result.out) << writing;
    std::string expected = table;
    for (std::size_t k = 0; writing && k + 1 < stop; ++k) {
      if (bad_marker(k)) expected[short_header + k * 10] = ' ';
    }
    EXPECT_TRUE(system_test::file_content((folder.path() / "backing/T.DBF").string()) == expected)
        << writing << ": other bytes changed than the markers before the unreadable page";
  }
}

}  // namespace
