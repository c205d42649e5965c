// A table that another program shortens while scrubtab scans it, on the real file system: the
// scan ends at the new length as at the end of the file, whether the scan meets the cut as a
// fault in a mapped page or as the zeros that follow the new end within its page, and it reports
// no record that the file no longer holds. And two tables read through mapped views at once, one
// of them shortened meanwhile: the cut ends the reading of that table alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/host_posix.h"
#include "scrubtab/record_source.h"
#include "scrubtab/scrubtab.h"
#include "tests/delegating_file.h"
#include "tests/scratch_dir.h"
#include "tests/table_builder.h"

namespace {

// Delegates to the POSIX host, and cuts the table to `cut_to` bytes right after the first view
// of it has been made, before the scan has looked at the view's bytes.
class cutting_host : public platform::posix_host {
 public:
  std::string path;
  off_t cut_to = 0;
  std::string out;

  platform::opened open(const std::string& name, platform::open_mode mode) override {
    platform::opened opened = platform::posix_host::open(name, mode);
    if (opened.file) opened.file = std::make_unique<cutting_file>(std::move(opened.file), *this);
    return opened;
  }
  void vprint(const char* format, std::va_list args) override {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    out += line;
  }

 private:
  class cutting_file : public fixtures::delegating_file {
   public:
    cutting_file(std::unique_ptr<platform::host_file> inner, cutting_host& host)
        : delegating_file(std::move(inner)), host_(host) {}
    platform::file_view view(std::int64_t offset, std::size_t count) override {
      const auto result = delegating_file::view(offset, count);
      if (!cut_) {
        cut_ = true;
        EXPECT_TRUE(result.mapped);
        EXPECT_EQ(0, truncate(host_.path.c_str(), host_.cut_to));
      }
      return result;
    }

   private:
    cutting_host& host_;
    bool cut_ = false;
  };
};

TEST(Shrinking, ScanEndsAtTheNewLength) {
  const fixtures::scratch_dir folder;
  auto table = fixtures::table_builder().field("NAME", 'C', 60).field("QTY", 'N', 39);
  for (int i = 0; i < 40000; ++i) table.record(fixtures::left("ITEM", 60) + fixtures::right("1", 39));
  const auto bytes = table.build();  // 4 MB of 100-byte records after a 97-byte header: one view
  const struct {
    const char* what;
    int whole_records;
  } cases[] = {
      {"cut early: the scan meets a page past the new end", 5000},
      {"cut in the view's last page: the rest of it reads as zero", 39990},
  };
  for (const auto& c : cases) {
    cutting_host host;
    host.path = folder.path().string() + "/cut.dbf";
    std::ofstream(host.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    host.cut_to = 97 + 100 * c.whole_records + 50;  // and half of the next record

    const int status = scrubtab::run(host, {"scrubtab", host.path});
    EXPECT_EQ(scrubtab::exit_problems_found, status) << c.what;
    std::string name = host.path;  // as printed: upper-cased
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(name +
                  ": Record count in header is incorrect: No action taken.\n"
                  "     Header reported 40000\n"
                  "     Actual count is " +
                  std::to_string(c.whole_records) +
                  "\n"
                  "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
              host.out)
        << c.what;
  }
}

// Record k of these tables holds the byte k % 251 + 1 at each of its 100 positions.
std::uint8_t record_byte(std::uint64_t k) { return static_cast<std::uint8_t>(k % 251 + 1); }

TEST(Shrinking, TwoMappedTablesOneCutWhileBothAreRead) {
  constexpr int records = 40000;       // 4 MB after a 97-byte header: two views of 2 MiB each
  constexpr std::size_t batch = 1000;  // records per visit
  constexpr int left = 5000;           // whole records of the cut table, and half of the next
  std::string table(97, '#');
  for (int k = 0; k < records; ++k) table.append(100, static_cast<char>(record_byte(k)));

  for (int cut : {0, 1}) {  // which of the two, in the order they are opened
    const fixtures::scratch_dir folder;
    platform::posix_host host;
    struct reading {
      std::unique_ptr<platform::host_file> file;
      std::unique_ptr<scrubtab::record_source> source;
      std::uint64_t taken = 0;
      bool ended = false;
      int visits_read_again = 0;
      std::uint64_t wrong_bytes = 0;
    };
    std::array<reading, 2> tables;
    for (int i = 0; i < 2; ++i) {
      const std::string path = (folder.path() / ("t" + std::to_string(i) + ".dbf")).string();
      std::ofstream(path, std::ios::binary).write(table.data(), static_cast<std::streamsize>(table.size()));
      tables[i].file = host.open(path, platform::open_mode::read_shared).file;
      ASSERT_NE(nullptr, tables[i].file);
      tables[i].source = std::make_unique<scrubtab::record_source>(*tables[i].file, 97, 100);
    }
    // A visit of each, taking the records it read whole and right; one that ends in read_again
    // leaves them to the next.
    auto step = [&](reading& t) {
      const scrubtab::record_run run = t.source->records(t.taken, batch);
      if (run.empty()) {
        t.ended = true;
        return;
      }
      std::uint64_t wrong = 0;
      auto check = [&](const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count * 100; ++i) wrong += bytes[i] != record_byte(run.first + i / 100);
      };
      if (t.source->visit_records(run, check) == scrubtab::visit_end::read_again) {
        ++t.visits_read_again;
        return;
      }
      t.wrong_bytes += wrong;
      t.taken += run.count;
    };
    step(tables[0]);
    step(tables[1]);  // both are mapped now
    const std::string cut_path = (folder.path() / ("t" + std::to_string(cut) + ".dbf")).string();
    ASSERT_EQ(0, truncate(cut_path.c_str(), 97 + 100 * left + 50));
    while (!tables[0].ended || !tables[1].ended) {
      for (reading& t : tables) {
        if (!t.ended) step(t);
      }
    }
    for (int i = 0; i < 2; ++i) {
      const reading& t = tables[i];
      const std::string what = "table " + std::to_string(i) + ", table " + std::to_string(cut) + " cut";
      EXPECT_EQ(i == cut ? left : records, static_cast<int>(t.taken)) << what;
      // The cut table's visit meets a page past its new end, and the records from there are read
      // anew; the other table's visits all run to their end.
      EXPECT_EQ(i == cut ? 1 : 0, t.visits_read_again) << what;
      EXPECT_EQ(0u, t.wrong_bytes) << what;
      EXPECT_FALSE(t.source->failed()) << what;
    }
  }
}

}  // namespace
