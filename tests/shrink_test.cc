// A table that another program shortens while scrubtab scans it, on the real file system: the
// scan ends at the new length as at the end of the file, whether the scan meets the cut as a
// fault in a mapped page or as the zeros that follow the new end within its page, and it reports
// no record that the file no longer holds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/host_posix.h"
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

  std::unique_ptr<platform::host_file> open(const std::string& name, platform::open_mode mode) override {
    auto file = platform::posix_host::open(name, mode);
    return file ? std::make_unique<cutting_file>(std::move(file), *this) : nullptr;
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

}  // namespace
