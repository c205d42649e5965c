#include "platform/host_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using fixtures::scratch_dir;

std::string file_content(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PosixHost, ResolvesComponentsWithoutRegardToCase) {
  scratch_dir dir;
  dir.write("Data/Cust.Dbf", "x");
  dir.write("both/a.dbf", "lower");
  dir.write("both/A.DBF", "upper");
  const std::string root = dir.path().string();
  EXPECT_EQ(root + "/Data/Cust.Dbf", platform::resolve_path(root + "/DATA\\CUST.DBF"));
  EXPECT_EQ(root + "/Data/Cust.Dbf", platform::resolve_path(root + "\\data\\\\cust.dbf"));
  EXPECT_EQ(root + "/both/A.DBF", platform::resolve_path(root + "/BOTH/a.DbF"));  // first in byte order
  EXPECT_EQ(root + "/both/a.dbf", platform::resolve_path(root + "/BOTH/a.dbf"));  // as written, when it exists
  EXPECT_EQ(root + "/Data/NOSUCH/X.DBF", platform::resolve_path(root + "/data/NOSUCH/X.DBF"));
}

TEST(PosixHost, FindsRegularFilesByTheirLastExtension) {
  scratch_dir dir;
  dir.write("d/orders.dbf", "");
  dir.write("d/PARTS.DBF", "");
  dir.write("d/.hidden.Dbf", "");
  dir.write("d/two.dots.dbf", "");
  dir.write("d/x.dbfx", "");
  dir.write("d/x.dbf.bak", "");
  dir.write("d/setup.mem", "");
  dir.write("d/.dbf", "");
  fs::create_directories(dir.path() / "d/folder.dbf");
  fs::create_directory_symlink(dir.path() / "d/folder.dbf", dir.path() / "d/dirlink.dbf");
  fs::create_symlink(dir.path() / "d/orders.dbf", dir.path() / "d/link.dbf");
  fs::create_symlink(dir.path() / "d/missing.dbf", dir.path() / "d/dangling.dbf");
  platform::posix_host host;
  auto names = host.find_files(dir.path().string() + "/D\\", "DBF");
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{".dbf", ".hidden.Dbf", "PARTS.DBF", "link.dbf", "orders.dbf", "two.dots.dbf"}), names);
  EXPECT_EQ(std::vector<std::string>{"setup.mem"}, host.find_files(dir.path().string() + "/d/", "mem"));
  EXPECT_TRUE(host.find_files(dir.path().string() + "/nosuch/", "dbf").empty());
}

// The reason print_error() gives for the last failed call of `host`.
std::string last_reason(platform::posix_host& host) {
  testing::internal::CaptureStderr();
  host.print_error("X.DBF");
  return testing::internal::GetCapturedStderr();
}

TEST(PosixHost, OpensRegularFilesOnly) {
  scratch_dir dir;
  dir.write("t.dbf", "table");
  ASSERT_EQ(0, mkfifo((dir.path() / "fifo.dbf").c_str(), 0644));
  fs::create_symlink("/dev/zero", dir.path() / "zero.dbf");
  fs::create_symlink(dir.path() / "t.dbf", dir.path() / "link.dbf");
  const struct {
    const char* name;
    const char* reason;  // "" when the open succeeds
  } cases[] = {
      {"t.dbf", ""},
      {"link.dbf", ""},  // a link to a regular file is one
      {"NOSUCH.DBF", "X.DBF: No such file or directory\n"},
      {"", "X.DBF: Is a directory\n"},              // the folder itself
      {"fifo.dbf", "X.DBF: Not a regular file\n"},  // refused without waiting for a writer
      {"zero.dbf", "X.DBF: Not a regular file\n"},
  };
  for (const auto& c : cases) {
    for (auto mode : {platform::open_mode::read_shared, platform::open_mode::read_write}) {
      platform::posix_host host;
      const auto file = host.open((dir.path() / c.name).string(), mode);
      EXPECT_EQ(c.reason[0] == '\0', file != nullptr) << c.name;
      if (file == nullptr) {
        EXPECT_EQ(c.reason, last_reason(host)) << c.name;
      }
    }
  }
}

TEST(PosixHost, PositionedReadsAndWrites) {
  scratch_dir dir;
  dir.write("t.dbf", "0123456789");
  platform::posix_host host;
  auto file = host.open((dir.path() / "t.dbf").string(), platform::open_mode::read_write);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(10, file->size());
  char bytes[8] = {};
  EXPECT_EQ(4, file->read_at(bytes, 4, 3));
  EXPECT_EQ("3456", std::string(bytes, 4));
  EXPECT_EQ(2, platform::read_fully_at(*file, bytes, 8, 8));  // the file ends after two
  EXPECT_EQ(0, file->read_at(bytes, 4, 10));
  EXPECT_EQ(0, file->read_at(bytes, 4, 1000));
  EXPECT_EQ(2u, file->write_at("ab", 2, 4));
  EXPECT_TRUE(file->flush_to_disk());
  EXPECT_EQ(10, file->size());
  EXPECT_EQ("0123ab6789", file_content(dir.path() / "t.dbf"));
  EXPECT_FALSE(file->streams_into_this().output);
  EXPECT_FALSE(file->streams_into_this().error);

  auto reading = host.open((dir.path() / "t.dbf").string(), platform::open_mode::read_shared);
  ASSERT_NE(nullptr, reading);
  EXPECT_EQ(0u, reading->write_at("x", 1, 0));  // opened read-only
  EXPECT_EQ("X.DBF: Bad file descriptor\n", last_reason(host));
}

TEST(PosixHost, ViewsDeliverTheFilesBytes) {
  scratch_dir dir;
  std::string content(10000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  dir.write("t.dbf", content);
  platform::posix_host host;
  auto file = host.open(dir.path().string() + "/t.dbf", platform::open_mode::read_shared);
  ASSERT_NE(nullptr, file);
  const auto middle = file->view(4097, 100).bytes;
  ASSERT_EQ(100u, middle.size());
  EXPECT_EQ(content.substr(4097, 100), std::string(middle.begin(), middle.end()));
  std::string seen;
  auto copy = [&] { seen.assign(middle.begin(), middle.end()); };
  EXPECT_TRUE(platform::guarded(*file, copy));
  EXPECT_EQ(content.substr(4097, 100), seen);
  EXPECT_EQ(9u, file->view(9991, 100).bytes.size());
  EXPECT_EQ(0u, file->view(10000, 100).bytes.size());
}

// A mapped byte that cannot be had (here: past the end of a file shortened under the view) ends
// the guarded work there; the view is gone, and the next views read the file, whose end they
// then deliver as an end.
TEST(PosixHost, GuardedWorkGivesUpAViewItCannotRead) {
  scratch_dir dir;
  const long page = sysconf(_SC_PAGESIZE);
  const auto bytes = static_cast<std::size_t>(page * 4);
  dir.write("t.dbf", std::string(bytes, 'x'));
  platform::posix_host host;
  auto file = host.open(dir.path().string() + "/t.dbf", platform::open_mode::read_shared);
  ASSERT_NE(nullptr, file);
  const auto view = file->view(0, bytes).bytes;
  ASSERT_EQ(bytes, view.size());
  ASSERT_EQ(0, truncate((dir.path() / "t.dbf").c_str(), page));
  std::size_t touched = 0;
  auto touch_every_byte = [&] {
    for (; touched < bytes; ++touched) {
      if (view[touched] != 'x') break;
    }
  };
  EXPECT_FALSE(platform::guarded(*file, touch_every_byte));
  EXPECT_EQ(static_cast<std::size_t>(page), touched);  // left at the first byte past the new end
  const auto after = file->view(0, bytes);
  EXPECT_FALSE(after.failed);
  EXPECT_EQ(static_cast<std::size_t>(page), after.bytes.size());
  // Guarded work on the views that follow runs to its end.
  auto nothing = [] {};
  EXPECT_TRUE(platform::guarded(*file, nothing));
}

}  // namespace
