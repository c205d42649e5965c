#include "platform/host_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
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
  dir.write("file", "not a directory");
  const std::string root = dir.path().string();
  const struct {
    std::string dos_path;
    std::string expected;
  } cases[] = {
      {root + "/DATA\\CUST.DBF", root + "/Data/Cust.Dbf"},
      {root + "\\data\\\\cust.dbf", root + "/Data/Cust.Dbf"},
      {root + "/BOTH/a.DbF", root + "/both/A.DBF"},                // the first in byte order
      {root + "/BOTH/a.dbf", root + "/both/a.dbf"},                // as written, when it exists
      {root + "\\Data//Cust.Dbf", root + "/Data/Cust.Dbf"},        // as written: separators joined
      {root + "/data/NOSUCH/X.DBF", root + "/Data/NOSUCH/X.DBF"},  // the rest kept as written
      {root + "/FILE/X.DBF", root + "/file/X.DBF"},                // below a file: nothing to match
      {root + "/data/", root + "/Data/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, platform::resolve_path(c.dos_path)) << c.dos_path;
}

// The listing holds the regular files, and links to them, by their names as stored; a name is
// opened inside the directory as it was listed, so a `\` in it is part of the name.
TEST(PosixHost, ListsADirectoryOnceAndOpensItsFilesByTheirNames) {
  scratch_dir dir;
  dir.write("Old/orders.dbf", "orders");
  dir.write("Old/.hidden.Dbf", "");
  dir.write("Old/notes.txt", "");
  dir.write("Old/x\\y.dbf", "backslash");
  dir.write("Old/x/y.dbf", "below");
  fs::create_directories(dir.path() / "Old/folder.dbf");
  fs::create_directory_symlink(dir.path() / "Old/folder.dbf", dir.path() / "Old/dirlink.dbf");
  fs::create_symlink(dir.path() / "Old/orders.dbf", dir.path() / "Old/link.dbf");
  fs::create_symlink(dir.path() / "Old/missing.dbf", dir.path() / "Old/dangling.dbf");
  ASSERT_EQ(0, mkfifo((dir.path() / "Old/pipe.dbf").c_str(), 0644));
  platform::posix_host host;
  const auto listed = host.open_directory(dir.path().string() + "/OLD\\");
  ASSERT_EQ(platform::host_directory::outcome::listed, listed->result());
  auto names = listed->names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{".hidden.Dbf", "link.dbf", "notes.txt", "orders.dbf", "x\\y.dbf"}),
            names);

  auto file = listed->open("x\\y.dbf", platform::open_mode::read_only);
  ASSERT_NE(nullptr, file);
  char bytes[16] = {};
  EXPECT_EQ(9, file->read(bytes, sizeof bytes));
  EXPECT_EQ("backslash", std::string(bytes));
  EXPECT_EQ(nullptr, listed->open("folder.dbf", platform::open_mode::read_only));
  testing::internal::CaptureStderr();
  host.print_error("FOLDER.DBF");
  EXPECT_EQ("FOLDER.DBF: Is a directory\n", testing::internal::GetCapturedStderr());
}

TEST(PosixHost, DirectoryThatDoesNotExistIsMissing) {
  scratch_dir dir;
  dir.write("file.dbf", "");
  platform::posix_host host;
  for (const std::string path : {"/nosuch\\", "/NOSUCH/deeper/", "/file.dbf/", "/FILE.DBF\\"}) {
    const auto missing = host.open_directory(dir.path().string() + path);
    EXPECT_EQ(platform::host_directory::outcome::missing, missing->result()) << path;
    EXPECT_TRUE(missing->names().empty()) << path;
  }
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
