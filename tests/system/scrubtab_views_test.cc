// scrubtab's views of a table on the real file system: each view maps one whole piece of the
// file (here of 2 MiB, so that a small table has several), from a multiple of the piece's length,
// so the system can map its large pieces of the page cache at once; a record that begins in one
// piece and ends in the next is read on its own and checked and repaired like any other. The
// report and the repairs are the same when the file cannot be mapped and is read instead, and
// when the pieces are screened on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/host_posix.h"
#include "scrubtab/scan.h"
#include "scrubtab/scrubtab.h"
#include "tests/delegating_file.h"
#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

using fixtures::bytes;

constexpr std::size_t piece = 2 * 1024 * 1024;

// Records of 3,000 bytes: eleven C fields of 250 bytes and an N field of 249. Header 417.
constexpr std::size_t header_size = 32 + 12 * 32 + 1;
constexpr std::size_t record_size = 3000;
constexpr std::size_t record_total = 2500;  // some 7.5 MB: four pieces, the last one short

std::size_t record_start(std::size_t k) { return header_size + k * record_size; }

// The damage around each end of a piece: the record that lies across it has a bad byte at its
// very end, in the next piece, and the record before it a bad byte at its own end, the last byte
// before the piece ends. At every other end the record across has a bad marker too; at the others
// the records on either side of it do. A repair needs sound markers next to it, so no two bad
// markers are neighbours.
struct damage {
  std::size_t record;  // from 0
  bool marker;
  bool last_byte;
};

std::vector<damage> damage_around_piece_ends() {
  std::vector<damage> damaged;
  bool marker_across = true;
  for (std::size_t end = piece; end < record_start(record_total); end += piece) {
    const std::size_t across = (end - header_size) / record_size;
    EXPECT_LT(record_start(across), end);
    EXPECT_GT(record_start(across + 1), end);
    damaged.push_back({across - 1, !marker_across, true});
    damaged.push_back({across, marker_across, true});
    if (!marker_across) damaged.push_back({across + 1, true, false});
    marker_across = !marker_across;
  }
  return damaged;
}

bytes damaged_table() {
  auto table = fixtures::table_builder();
  for (int f = 0; f < 11; ++f) table.field("NAME" + std::to_string(f), 'C', 250);
  table.field("AMOUNT", 'N', 249);
  const std::string fields = std::string(2750, 'a') + fixtures::right("12.50", 249);
  for (std::size_t k = 0; k < record_total; ++k) table.record(fields);
  bytes built = table.build();
  for (const damage& d : damage_around_piece_ends()) {
    if (d.marker) built[record_start(d.record)] = '?';
    if (d.last_byte) built[record_start(d.record) + record_size - 1] = 'x';
  }
  return built;
}

// The report on the table as named `path`, with writing on or off.
std::string expected_report(const std::string& path, bool writing) {
  std::string report;
  for (const damage& d : damage_around_piece_ends()) {
    const std::string record = path + ": Record " + std::to_string(d.record + 1) + ": ";
    if (d.marker) {
      report += record + "deleted() marker contains invalid character: 63.  " +
                (writing ? "Corrected.\n" : "No action taken.\n");
    }
    if (d.last_byte) report += record + "Field AMOUNT contains illegal character 120.\n";
  }
  return report;
}

// The POSIX host, with the report kept and every view the scan asks for logged.
class viewing_host : public platform::posix_host {
 public:
  struct view_call {
    std::int64_t offset;
    std::size_t count;
    std::size_t delivered;
    bool mapped;
  };
  std::vector<view_call> views;
  std::string out;
  std::function<void()> after_first_view;  // acts as another program would, once

  platform::opened open(const std::string& name, platform::open_mode mode) override {
    platform::opened opened = platform::posix_host::open(name, mode);
    if (opened.file) opened.file = std::make_unique<viewing_file>(std::move(opened.file), *this);
    return opened;
  }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
  void vprint(const char* format, std::va_list args) override {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    out += line;
  }

 private:
  class viewing_file : public fixtures::delegating_file {
   public:
    viewing_file(std::unique_ptr<platform::host_file> inner, viewing_host& host)
        : delegating_file(std::move(inner)), host_(host) {}
    platform::file_view view(std::int64_t offset, std::size_t count) override {
      const auto result = delegating_file::view(offset, count);
      host_.views.push_back({offset, count, result.bytes.size(), result.mapped});
      if (host_.views.size() == 1 && host_.after_first_view) host_.after_first_view();
      return result;
    }

   private:
    viewing_host& host_;
  };
};

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The scan in this process views pieces of `piece` bytes while it lives.
struct piece_views {
  piece_views() { scrubtab::tune_scan({.threads = 0, .view_bytes = piece}); }
  ~piece_views() { scrubtab::tune_scan({}); }
};

TEST(ScrubtabViews, EachViewMapsOneWholePieceAndRecordsAcrossPiecesAreChecked) {
  const piece_views views;
  const fixtures::scratch_dir folder;
  const bytes table = damaged_table();
  const std::string path = (folder.path() / "t.dbf").string();
  folder.write("t.dbf", std::string(table.begin(), table.end()));
  viewing_host host;
  EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", path}));
  EXPECT_EQ(expected_report(upper_case(path), false), host.out);
  // Every piece is viewed once, in order, and mapped whole, the last one as far as the file goes;
  // at its end the last piece is viewed again, in case the file grew meanwhile.
  const std::vector<std::size_t> pieces = {0, 1, 2, 3, 3};
  ASSERT_EQ(pieces.size(), host.views.size());
  for (std::size_t i = 0; i < host.views.size(); ++i) {
    const auto& view = host.views[i];
    EXPECT_EQ(static_cast<std::int64_t>(pieces[i] * piece), view.offset) << "view " << i;
    EXPECT_EQ(piece, view.count) << "view " << i;
    EXPECT_TRUE(view.mapped) << "view " << i;
    EXPECT_EQ(std::min(piece, table.size() - pieces[i] * piece), view.delivered) << "view " << i;
  }
}

// Records that an application appends while the scan reads the last piece are checked too, as a
// plain read to the end would find them; the count in the header then no longer matches.
TEST(ScrubtabViews, RecordsAppendedDuringTheScanAreChecked) {
  const piece_views views;
  const fixtures::scratch_dir folder;
  auto builder = fixtures::table_builder().field("CODE", 'C', 4);
  for (int k = 0; k < 1000; ++k) builder.record("A-01");
  const bytes table = builder.trailer("").build();
  const std::string path = (folder.path() / "t.dbf").string();
  folder.write("t.dbf", std::string(table.begin(), table.end()));
  viewing_host host;
  host.after_first_view = [&] {
    std::ofstream(path, std::ios::binary | std::ios::app) << " B-02?C-03";  // a bad marker in 1,002
  };
  EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", path}));
  const std::string name = upper_case(path);
  EXPECT_EQ(name + ": Record 1002: deleted() marker contains invalid character: 63.  No action taken.\n" +
                name +
                ": Record count in header is incorrect: No action taken.\n"
                "     Header reported 1000\n"
                "     Actual count is 1002\n"
                "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
            host.out);
}

// The built program repairs the markers of the records on either side of each piece's end and
// of those across it, and nothing else, whether it maps the table or reads it, and whether one
// thread screens the pieces or several do.
TEST(ScrubtabViews, RepairsAcrossPiecesOnTheRealFileSystem) {
  const bytes table = damaged_table();
  bytes repaired = table;
  for (const damage& d : damage_around_piece_ends()) {
    if (d.marker) repaired[record_start(d.record)] = ' ';
  }
  for (const char* threads : {"1", "3"}) {
    for (const char* faults : {"", "mmap:1+:ENOMEM"}) {
      const std::string label = std::string(threads) + " threads, faults " + faults;
      const fixtures::scratch_dir folder;
      folder.write("T.DBF", std::string(table.begin(), table.end()));
      system_test::run_options options;
      options.folder = folder.path().string();
      options.faults = faults;
      options.settings = {std::string("DBFTOOLS_SCAN_THREADS=") + threads,
                          "DBFTOOLS_SCAN_VIEW_BYTES=" + std::to_string(piece)};
      const std::string program = system_test::scrubtab_tuned_program();
      const auto read_only = system_test::run(program, {"t"}, options);
      EXPECT_EQ(3, read_only.status) << label;
      EXPECT_EQ(expected_report("T.DBF", false), read_only.out) << label;
      EXPECT_EQ("", read_only.err) << label;
      const auto writing = system_test::run(program, {"t", "+w"}, options);
      EXPECT_EQ(3, writing.status) << label;
      EXPECT_EQ(expected_report("T.DBF", true), writing.out) << label;
      EXPECT_EQ("", writing.err) << label;
      const std::string after = system_test::file_content((folder.path() / "T.DBF").string());
      EXPECT_TRUE(after == std::string(repaired.begin(), repaired.end())) << label << ": other bytes changed";
    }
  }
}

}  // namespace
