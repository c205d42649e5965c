// scrubtab +w while another program uses the table, made deterministic: the report goes to a
// pipe the test holds nearly full, so scrubtab stops at a point the lengths of its lines fix
// (it writes its report out before each write to the table, so that no repair goes unreported);
// the test then changes the table as an application would, and lets it go on. Every byte of the
// table is checked afterwards: a repair writes only the marker and only while it still holds the
// bad byte, the file never grows, and the count is written only while it is true.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/held_output.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

using fixtures::bytes;
using fixtures::table_builder;

constexpr std::size_t header_size = 97;  // two fields
constexpr std::size_t record_size = 12;

std::size_t marker_at(std::size_t record) { return header_size + (record - 1) * record_size; }

std::string field_bytes(std::size_t record) {
  return fixtures::left("C" + std::to_string(record), 6) + "    1";
}

// `records` records of CODE C 6 and QTY N 5; the records `bad` names have its markers, the
// others a blank.
bytes table_of(std::size_t records, const std::map<std::size_t, char>& bad, std::uint32_t count) {
  auto table = table_builder().field("CODE", 'C', 6).field("QTY", 'N', 5);
  for (std::size_t r = 1; r <= records; ++r) {
    const auto marker = bad.find(r);
    table.record(field_bytes(r), marker == bad.end() ? ' ' : marker->second);
  }
  return table.record_count(count).build();
}

// The bad marker 63 on every odd record up to `last`: each is a repair, since the records next
// to it are sound (a run of bad markers is never repaired).
std::map<std::size_t, char> odd_records_bad(std::size_t last, char value = '?') {
  std::map<std::size_t, char> bad;
  for (std::size_t r = 1; r <= last; r += 2) bad[r] = value;
  return bad;
}

std::string marker_start(std::size_t record, unsigned value) {
  return "T.DBF: Record " + std::to_string(record) +
         ": deleted() marker contains invalid character: " + std::to_string(value) + ".  ";
}

std::string marker_line(std::size_t record, unsigned value, const char* ending = "Corrected.") {
  return marker_start(record, value) + ending + "\n";
}

std::string count_report(const char* ending, std::size_t reported, std::size_t actual) {
  return std::string("T.DBF: Record count in header is incorrect: ") + ending + "\n     Header reported " +
         std::to_string(reported) + "\n     Actual count is " + std::to_string(actual) +
         "\n(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n";
}

// The record whose repair blocks on a pipe with `room` bytes free, when every odd record has the
// bad marker 63: before each repair the report so far is written out, the lines of the records
// before and the start of its own.
std::size_t blocking_repair(std::size_t room) {
  std::size_t written = 0;
  for (std::size_t r = 1;; r += 2) {
    if (written + marker_start(r, '?').size() > room) return r;
    written += marker_line(r, '?').size();
  }
}

bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(file), {});
}

void write_at(const std::string& path, std::size_t at, const std::string& text) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Starts scrubtab +w on T.DBF holding `original` with its report on a pipe that has `room`
// bytes free, waits until it blocks on its report, lets `meanwhile` act on the table, then lets
// scrubtab finish.
system_test::run_result run_blocked(const fixtures::scratch_dir& folder, const bytes& original,
                                    std::size_t room,
                                    const std::function<void(const std::string& table)>& meanwhile) {
  const std::string table = (folder.path() / "T.DBF").string();
  folder.write("T.DBF", std::string(original.begin(), original.end()));
  system_test::run_options options;
  options.folder = folder.path().string();
  system_test::held_output held(system_test::scrubtab_program(), {"t", "+w"}, options, room);
  EXPECT_TRUE(held.wait_until_blocked()) << "scrubtab never blocked on its report";
  meanwhile(table);
  return held.finish();
}

constexpr std::size_t room_for_some_repairs = 2000;

// A field of every record updated by another program while scrubtab blocks before a repair,
// and the record of that repair deleted: every record keeps the update (rewriting the whole
// record from the copy read before lost the update of the record whose report was being
// written), and the deleted record keeps its "*", since its marker no longer holds the bad byte.
TEST(ScrubtabConcurrency, UpdatesMeanwhileAreKept) {
  const std::size_t records = 2000;
  const bytes original = table_of(records, odd_records_bad(records), records);
  const std::size_t blocked = blocking_repair(room_for_some_repairs);
  const fixtures::scratch_dir folder;
  const auto result = run_blocked(folder, original, room_for_some_repairs, [&](const std::string& table) {
    for (std::size_t r = 1; r <= records; ++r) write_at(table, marker_at(r) + 7, "  777");
    write_at(table, marker_at(blocked), "*");
  });
  EXPECT_EQ(3, result.status);
  EXPECT_EQ("", result.err);
  std::string expected_out;
  for (std::size_t r = 1; r <= records; r += 2) {
    expected_out += marker_line(r, '?', r == blocked ? "No action taken." : "Corrected.");
  }
  EXPECT_EQ(expected_out, result.out);
  bytes expected = original;
  for (std::size_t r = 1; r <= records; ++r) {
    expected[marker_at(r)] = r == blocked ? '*' : ' ';
    for (std::size_t i = 0; i < 5; ++i) expected[marker_at(r) + 7 + i] = static_cast<std::uint8_t>("  777"[i]);
  }
  const bytes after = read_file((folder.path() / "T.DBF").string());
  ASSERT_EQ(expected.size(), after.size());
  for (std::size_t r = 1; r <= records; ++r) {
    const auto at = static_cast<std::ptrdiff_t>(marker_at(r));
    EXPECT_TRUE(std::equal(after.begin() + at, after.begin() + at + record_size, expected.begin() + at))
        << "record " << r;
  }
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + header_size, expected.begin())) << "the header";
}

// The table cut to 20 records while scrubtab blocks before a later repair: that repair finds its
// record gone and writes nothing, no record past the cut is reported, the file keeps the length
// the cut gave it, and the count is left alone.
TEST(ScrubtabConcurrency, TableCutMeanwhileIsNotRegrown) {
  const std::size_t records = 2000;
  const bytes original = table_of(records, odd_records_bad(records), records);
  const std::size_t blocked = blocking_repair(room_for_some_repairs);
  ASSERT_GT(blocked, 20u);
  const std::size_t cut = marker_at(21);
  const fixtures::scratch_dir folder;
  const auto result = run_blocked(folder, original, room_for_some_repairs, [&](const std::string& table) {
    ASSERT_EQ(0, truncate(table.c_str(), static_cast<off_t>(cut)));
  });
  EXPECT_EQ(3, result.status);
  EXPECT_EQ("", result.err);
  std::string expected_out;
  for (std::size_t r = 1; r < blocked; r += 2) expected_out += marker_line(r, '?');
  // The sound record after the blocked one, which the screen passed before the cut, is counted
  // too: the scan meets the cut at the next record it examines.
  expected_out +=
      marker_line(blocked, '?', "No action taken.") + count_report("No action taken.", records, blocked + 1);
  EXPECT_EQ(expected_out, result.out);
  bytes expected(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
  for (std::size_t r = 1; r <= 20; r += 2) expected[marker_at(r)] = ' ';
  EXPECT_EQ(expected, read_file((folder.path() / "T.DBF").string()));
}

// Records appended and the count rewritten by the application while scrubtab blocks on the
// start of its count line, after the scan: the file is no longer the size it had, and the count
// no longer holds what the scan began with, so the application's count stays. The markers are
// chosen so that the report before the count line is a little short of one page, which also
// makes a program that buffers the whole page block there.
TEST(ScrubtabConcurrency, CountRewrittenMeanwhileIsKept) {
  const std::size_t records = 120;
  auto values = odd_records_bad(101);  // 51 bad markers 63
  std::size_t report = 0;
  for (const auto& [r, value] : values) report += marker_line(r, static_cast<unsigned char>(value)).size();
  // Three-digit values lengthen a line by one byte each.
  for (auto& [r, value] : values) {
    if (report >= system_test::held_output::pipe_bytes - 30) break;
    value = static_cast<char>(200);
    ++report;
  }
  const std::string count_start = "T.DBF: Record count in header is incorrect: ";
  ASSERT_LT(report, system_test::held_output::pipe_bytes);
  ASSERT_GT(report + count_start.size(), system_test::held_output::pipe_bytes);
  const bytes original = table_of(records, values, records - 1);
  const std::string appended = " " + field_bytes(121) + " " + field_bytes(122) + "\x1a";
  const fixtures::scratch_dir folder;
  const auto result = run_blocked(folder, original, report + 10, [&](const std::string& table) {
    write_at(table, original.size() - 1, appended);    // over the old end-of-file byte
    write_at(table, 4, std::string("\x7a\0\0\0", 4));  // 122
  });
  EXPECT_EQ(3, result.status);
  EXPECT_EQ("", result.err);
  std::string expected_out;
  for (const auto& [r, value] : values) expected_out += marker_line(r, static_cast<unsigned char>(value));
  expected_out += count_report("No action taken.", records - 1, records);
  EXPECT_EQ(expected_out, result.out);
  bytes expected = original;
  expected.pop_back();
  expected.insert(expected.end(), appended.begin(), appended.end());
  expected[4] = 122;
  for (const auto& [r, value] : values) expected[marker_at(r)] = ' ';
  EXPECT_EQ(expected, read_file((folder.path() / "T.DBF").string()));
}

}  // namespace
