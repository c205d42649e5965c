// A table past 4 GiB on the real file system: a sparse file whose records lie on both sides of
// the 32-bit offset range, scanned through the POSIX host's mapped views. Holes read as zeros, so
// every record that was not written has the deletion marker 0 and gets one line of the report.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/host.h"
#include "platform/host_posix.h"
#include "scrubtab/scrubtab.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The POSIX host's files with the output kept for the test, and no SCRUBTAB from the test's own
// environment.
class capturing_host : public platform::host {
 public:
  std::string out;
  std::string err;

  platform::opened open(const std::string& path, platform::open_mode mode) override {
    platform::opened opened = system_.open(path, mode);
    if (!opened.file) err += "open failed\n";
    return opened;
  }
  std::unique_ptr<platform::host_directory> open_directory(const std::string& path) override {
    return system_.open_directory(path);
  }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
  void vprint(const char* format, std::va_list args) override {
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, args);
    if (length > 0) out.append(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
  }
  bool output_failed() override { return false; }
  bool finish_output() override { return true; }
  platform::failure output_failure() override { return {}; }
  void print_error(const std::string& prefix, const platform::failure&) override { err += prefix + "\n"; }
  void print_warning(const std::string& line) override { err += line + "\n"; }

 private:
  platform::posix_host system_;
};

using fixtures::scratch_dir;

// 80,000 records of 59,000 bytes after a header of 32 bytes without fields: 4,720,000,032 bytes
// of records, and one 0x1A after them. Record k starts at 32 + k * 59,000, so record 72,796 (from
// 0) straddles 4 GiB and every later one lies wholly past it.
constexpr std::uint64_t header_size = 32;
constexpr std::uint64_t record_size = 59000;
constexpr std::uint64_t record_total = 80000;
constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;

void put(std::fstream& file, std::uint64_t at, const std::string& bytes) {
  file.seekp(static_cast<std::streamoff>(at));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string upper(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

TEST(LargeTable, RecordsPastFourGibAreScannedAtTheirPositions) {
  scratch_dir dir;
  const fs::path table = dir.path() / "big.dbf";
  const std::uint64_t file_size = header_size + record_total * record_size + 1;
  {
    std::ofstream create(table, std::ios::binary);
  }
  fs::resize_file(table, file_size);
  // Live records around the boundary and beyond it; two of them with markers of their own.
  std::set<std::uint64_t> live;
  std::fstream file(table, std::ios::binary | std::ios::in | std::ios::out);
  std::string header(32, '\0');
  header[0] = 3;
  header[4] = 7;  // a record count of 7
  header[8] = static_cast<char>(header_size);
  header[10] = static_cast<char>(record_size & 0xFF);
  header[11] = static_cast<char>(record_size >> 8);
  put(file, 0, header);
  for (std::uint64_t k = 72790; k <= 72805; ++k) {
    put(file, header_size + k * record_size, std::string(record_size, ' '));
    live.insert(k);
  }
  put(file, header_size + 72800 * record_size, "A");
  put(file, header_size + 79999 * record_size, "Z");
  put(file, header_size + record_total * record_size, "\x1a");
  file.close();
  ASSERT_TRUE(file) << "the table could not be written";
  ASSERT_GT(header_size + 72797 * record_size, four_gib);
  ASSERT_LT(header_size + 72796 * record_size, four_gib);

  struct stat info {};
  ASSERT_EQ(0, stat(table.c_str(), &info));
  ASSERT_EQ(static_cast<off_t>(file_size), info.st_size);
  if (static_cast<std::uint64_t>(info.st_blocks) * 512 > 64 * 1024 * 1024) {
    GTEST_SKIP() << "the file system under /tmp does not keep sparse files sparse";
  }

  const std::string path = upper(table.string());
  std::string expected;
  for (std::uint64_t k = 0; k < record_total; ++k) {
    const std::uint64_t number = k + 1;
    if (k == 72800) {
      expected += path + ": Record 72801: deleted() marker contains invalid character: 65.  No action taken.\n";
    } else if (k == 79999) {
      expected += path + ": Record 80000: deleted() marker contains invalid character: 90.  No action taken.\n";
    } else if (live.count(k) == 0) {
      expected += path + ": Record " + std::to_string(number) +
                  ": deleted() marker contains invalid character: 0.  No action taken.\n";
    }
  }
  expected += path + ": Record count in header is incorrect: No action taken.\n";
  expected += "     Header reported 7\n";
  expected += "     Actual count is 80000\n";
  expected += "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n";

  capturing_host host;
  EXPECT_EQ(scrubtab::exit_problems_found, scrubtab::run(host, {"scrubtab", table.string()}));
  EXPECT_EQ("", host.err);
  EXPECT_EQ(expected.size(), host.out.size());
  EXPECT_TRUE(expected == host.out) << "the report differs from the expected one";
  EXPECT_NE(std::string::npos, host.out.find(": Record 72801: deleted() marker contains invalid character: 65."));
  EXPECT_EQ(std::string::npos, host.out.find(": Record 72797: "));  // the live record that straddles 4 GiB
}

}  // namespace
