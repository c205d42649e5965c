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

TEST(PosixHost, OpenReportsTheSystemsReason) {
  scratch_dir dir;
  platform::posix_host host;
  EXPECT_EQ(nullptr, host.open(dir.path().string() + "/NOSUCH.DBF", platform::open_mode::read_shared));
  EXPECT_EQ(nullptr, host.open(dir.path().string(), platform::open_mode::read_shared));  // a directory
  testing::internal::CaptureStderr();
  host.print_error("X.DBF");
  EXPECT_EQ("X.DBF: Is a directory\n", testing::internal::GetCapturedStderr());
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
  EXPECT_EQ(9u, file->view(9991, 100).bytes.size());
  EXPECT_EQ(0u, file->view(10000, 100).bytes.size());
  EXPECT_FALSE(file->shrunk_to().has_value());
}

TEST(PosixHost, FileShortenedUnderAViewReadsZerosAndSaysSo) {
  scratch_dir dir;
  const long page = sysconf(_SC_PAGESIZE);
  dir.write("t.dbf", std::string(static_cast<std::size_t>(page * 4), 'x'));
  platform::posix_host host;
  auto file = host.open(dir.path().string() + "/t.dbf", platform::open_mode::read_shared);
  ASSERT_NE(nullptr, file);
  const auto bytes = file->view(0, static_cast<std::size_t>(page * 4)).bytes;
  ASSERT_EQ(static_cast<std::size_t>(page * 4), bytes.size());
  ASSERT_EQ(0, truncate((dir.path() / "t.dbf").c_str(), page));
  EXPECT_EQ('x', bytes[static_cast<std::size_t>(page - 1)]);
  EXPECT_EQ(0, bytes[static_cast<std::size_t>(page * 3)]);  // past the new end: no crash
  EXPECT_EQ(page, file->shrunk_to().value_or(-1));
}

}  // namespace
