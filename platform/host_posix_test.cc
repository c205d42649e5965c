// The directory search of the POSIX host on a real scratch directory: what it lists is what the
// directory comparer sees, and symbolic links and special entries cannot be made in memory.
#include "platform/host_posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PosixHost : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "host_posix_test.XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    fs::create_directories(root_ / "Data");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  void write(const std::string& name) { std::ofstream(root_ / "Data" / name) << "x"; }

  fs::path root_;
};

TEST_F(PosixHost, FindFilesListsRegularFilesAndLinksToThem) {
  for (const char* name : {"a.dbf", "B.DBF", ".hidden.dbf", "x.tar.Dbf", "a.dbfx", "dbf", "a.mem", ".dbf"})
    write(name);
  fs::create_directory(root_ / "Data" / "sub.dbf");
  fs::create_symlink("a.dbf", root_ / "Data" / "link.dbf");
  fs::create_symlink("nowhere.dbf", root_ / "Data" / "dangling.dbf");
  fs::create_symlink("sub.dbf", root_ / "Data" / "dirlink.dbf");

  platform::posix_host host;
  // The directory is named in another case and with a backslash, as a DOS path.
  std::vector<std::string> names = host.find_files(root_.string() + "/data\\", "DBF");
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{".dbf", ".hidden.dbf", "B.DBF", "a.dbf", "link.dbf", "x.tar.Dbf"}),
            names);

  EXPECT_EQ(std::vector<std::string>{"a.mem"}, host.find_files(root_.string() + "/Data/", "mem"));
  EXPECT_TRUE(host.find_files(root_.string() + "/nosuch/", "DBF").empty());
  EXPECT_NE(nullptr, host.open(root_.string() + "/DATA/link.dbf", platform::open_mode::read_only));
}

}  // namespace
