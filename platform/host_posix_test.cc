#include "platform/host_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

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

  auto file = listed->open("x\\y.dbf", platform::open_mode::read_only).file;
  ASSERT_NE(nullptr, file);
  char bytes[16] = {};
  EXPECT_EQ(9, file->read(bytes, sizeof bytes));
  EXPECT_EQ("backslash", std::string(bytes));
  const platform::opened folder = listed->open("folder.dbf", platform::open_mode::read_only);
  EXPECT_EQ(nullptr, folder.file);
  testing::internal::CaptureStderr();
  host.print_error("FOLDER.DBF", folder.why);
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

// The line print_error() prints for the failure `why`.
std::string printed_reason(platform::posix_host& host, const platform::failure& why) {
  testing::internal::CaptureStderr();
  host.print_error("X.DBF", why);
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
      const platform::opened opened = host.open((dir.path() / c.name).string(), mode);
      EXPECT_EQ(c.reason[0] == '\0', opened.file != nullptr) << c.name;
      if (opened.file == nullptr) {
        EXPECT_EQ(c.reason, printed_reason(host, opened.why)) << c.name;
      }
    }
  }
}

TEST(PosixHost, PositionedReadsAndWrites) {
  scratch_dir dir;
  dir.write("t.dbf", "0123456789");
  platform::posix_host host;
  auto file = host.open((dir.path() / "t.dbf").string(), platform::open_mode::read_write).file;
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

  auto reading = host.open((dir.path() / "t.dbf").string(), platform::open_mode::read_shared).file;
  ASSERT_NE(nullptr, reading);
  EXPECT_EQ(0u, reading->write_at("x", 1, 0));  // opened read-only
  EXPECT_EQ("X.DBF: Bad file descriptor\n", printed_reason(host, reading->last_failure()));
}

TEST(PosixHost, ViewsDeliverTheFilesBytes) {
  scratch_dir dir;
  std::string content(10000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  dir.write("t.dbf", content);
  platform::posix_host host;
  auto file = host.open(dir.path().string() + "/t.dbf", platform::open_mode::read_shared).file;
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
  auto file = host.open(dir.path().string() + "/t.dbf", platform::open_mode::read_shared).file;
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

// Two files mapped at once, one of them shortened under its view: each file guards its own view,
// so the byte past the new end ends the run over that file alone, whichever of the two was mapped
// last and whether or not the run over the other one is under way around it.
TEST(PosixHost, EachMappedFileIsGuardedOnItsOwn) {
  const long page = sysconf(_SC_PAGESIZE);
  const auto bytes = static_cast<std::size_t>(page * 4);
  const struct {
    const char* what;
    int shortened;  // 0 or 1: which file, in the order the files are viewed
    bool nested;    // the run over file 1 is made inside the run over file 0
  } cases[] = {
      {"the file mapped first is shortened", 0, false},
      {"the file mapped last is shortened", 1, false},
      {"the outer run's file is shortened", 0, true},
      {"the inner run's file is shortened", 1, true},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    platform::posix_host host;
    std::unique_ptr<platform::host_file> files[2];
    std::span<const std::uint8_t> views[2];
    for (int i = 0; i < 2; ++i) {
      const std::string name = i == 0 ? "a.dbf" : "b.dbf";
      dir.write(name, std::string(bytes, static_cast<char>('a' + i)));
      files[i] = host.open((dir.path() / name).string(), platform::open_mode::read_shared).file;
      ASSERT_NE(nullptr, files[i]) << c.what;
      const auto view = files[i]->view(0, bytes);
      ASSERT_TRUE(view.mapped) << c.what;
      views[i] = view.bytes;
    }
    const std::string cut = c.shortened == 0 ? "a.dbf" : "b.dbf";
    ASSERT_EQ(0, truncate((dir.path() / cut).c_str(), page)) << c.what;

    std::size_t touched[2] = {0, 0};
    bool ran[2] = {false, false};
    auto touch = [&](int i) {
      for (; touched[i] < bytes; ++touched[i]) {
        if (views[i][touched[i]] != 'a' + i) break;
      }
    };
    auto touch_1 = [&] { touch(1); };
    auto touch_0 = [&] {
      if (c.nested) ran[1] = platform::guarded(*files[1], touch_1);
      touch(0);
    };
    ran[0] = platform::guarded(*files[0], touch_0);
    if (!c.nested) ran[1] = platform::guarded(*files[1], touch_1);

    for (int i = 0; i < 2; ++i) {
      const bool cut_here = i == c.shortened;
      EXPECT_EQ(!cut_here, ran[i]) << c.what << ", file " << i;
      EXPECT_EQ(cut_here ? static_cast<std::size_t>(page) : bytes, touched[i]) << c.what << ", file " << i;
    }
    // The shortened file now reads its bytes; the other keeps its mapping.
    EXPECT_FALSE(files[c.shortened]->view(0, bytes).mapped) << c.what;
    EXPECT_EQ(static_cast<std::size_t>(page), files[c.shortened]->view(0, bytes).bytes.size()) << c.what;
    EXPECT_TRUE(files[1 - c.shortened]->view(0, bytes).mapped) << c.what;
  }
}

}  // namespace

namespace {

// The processors a cgroup quota allows, read from files laid out as the system lays them out:
// cgroup v2's cpu.max, v1's cpu controller (alone or with cpuacct), each group limited by the
// groups above it too, and no quota where the files say none or are not there.
TEST(PosixHost, ProcessorsTheCgroupQuotaAllows) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    unsigned expected;
  } cases[] = {
      {"no cgroup file", {}, 0},
      {"v2 without a quota",
       {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "max 100000\n"}},
       0},
      {"v2 quota of 1.5",
       {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
       2},
      {"v2 parent's quota the smaller",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"sys/fs/cgroup/a/b/cpu.max", "800000 100000\n"},
        {"sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
       3},
      {"v2 at the root", {{"proc/self/cgroup", "0::/\n"}}, 0},
      {"v1 cpu,cpuacct quota of 2.5",
       {{"proc/self/cgroup", "12:memory:/x\n4:cpu,cpuacct:/x\n0::/\n"},
        {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "250000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 without a quota",
       {{"proc/self/cgroup", "1:cpu:/x\n"},
        {"sys/fs/cgroup/cpu/x/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/x/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 cpuset is no quota",
       {{"proc/self/cgroup", "3:cpuset:/x\n"}, {"sys/fs/cgroup/cpuset/x/cpu.cfs_quota_us", "100000\n"}},
       0},
      {"a quota below one processor is one",
       {{"proc/self/cgroup", "0::/slow\n"}, {"sys/fs/cgroup/slow/cpu.max", "20000 100000\n"}},
       1},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    EXPECT_EQ(c.expected, platform::cgroup_quota_processors(dir.path().string())) << c.what;
  }
}

}  // namespace
