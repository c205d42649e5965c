// scrubtab +w beside a real xBase application (the runtime in ../shared/harbour, built once per
// machine), which holds the locks that applications take: a record it holds is not repaired, a
// table it holds whole or has open exclusively is not written, and a count written while it
// appends loses no record. The application is tests/system/lock_app.prg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/held_output.h"
#include "tests/system/program_run.h"
#include "tests/system/xbase_app.h"
#include "tests/table_builder.h"

namespace {

namespace fs = std::filesystem;
using fixtures::table_builder;

#define NEED_LOCK_APP(app, folder)                                                                \
  std::string why_not;                                                                            \
  const std::string app = system_test::xbase_app("tests/system/lock_app.prg", (folder), why_not); \
  if (app.empty()) {                                                                              \
    if (!system_test::xbase_runtime_absent(why_not)) FAIL() << why_not;                           \
    GTEST_SKIP() << why_not;                                                                      \
  }

// A table of 10 records of NAME C 20, records 3 and 7 with isolated bad markers.
fixtures::bytes cust_table() {
  table_builder builder;
  builder.field("NAME", 'C', 20);
  for (int k = 1; k <= 10; ++k) builder.record(fixtures::left("rec " + std::to_string(k), 20));
  auto table = builder.build();
  table[table_builder::record_start(table, 2)] = '?';
  table[table_builder::record_start(table, 6)] = '?';
  return table;
}

// The application started in `folder` with `args`, until the test lets it go.
class running_app {
 public:
  running_app(const std::string& app, const fs::path& folder, const std::vector<std::string>& args)
      : folder_(folder) {
    system_test::run_options options;
    options.host_program = true;
    options.folder = folder.string();
    pid_ = system_test::start(app, args, options, -1, -1);
  }
  ~running_app() { go(); }
  running_app(const running_app&) = delete;
  running_app& operator=(const running_app&) = delete;

  // What the application wrote into READY once it held what it takes, within 30 seconds.
  std::string ready() const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      const std::string said = system_test::file_content((folder_ / "READY").string());
      if (!said.empty()) return said;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }

  // Lets it go on and waits for its end; what it wrote into RESULT.
  std::string go() {
    if (pid_ < 0) return "";
    std::ofstream(folder_ / "GO") << "go";
    system_test::wait_for(pid_);
    pid_ = -1;
    return system_test::file_content((folder_ / "RESULT").string());
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
};

system_test::run_result repair(const fs::path& folder) {
  system_test::run_options options;
  options.folder = folder.string();
  return system_test::run(system_test::scrubtab_program(), {"cust", "+w"}, options);
}

const char record_3_left[] =
    "CUST.DBF: Record 3: deleted() marker contains invalid character: 63.  No action taken.\n"
    "CUST.DBF: Record 7: deleted() marker contains invalid character: 63.  Corrected.\n";

// The application holds record 3 in each of its lock schemes, and with the FoxPro driver's own
// with its structural index open and without one: record 3 is left, record 7 repaired, and the
// application can lock record 3 again afterwards.
TEST(ScrubtabAppLocks, ARecordTheApplicationHoldsIsLeft) {
  const fixtures::scratch_dir folder;
  NEED_LOCK_APP(app, folder.path());
  const struct {
    const char* scheme;
    const char* driver;
    bool index;
  } cases[] = {{"1", "DBFNTX", false}, {"2", "DBFNTX", false}, {"3", "DBFNTX", false},
               {"4", "DBFNTX", false}, {"5", "DBFNTX", false}, {"6", "DBFNTX", false},
               {"0", "DBFCDX", true},  {"0", "DBFCDX", false}};
  for (const auto& c : cases) {
    const std::string label =
        std::string(c.driver) + " scheme " + c.scheme + (c.index ? " with its CDX" : "");
    for (const char* leftover : {"READY", "GO", "RESULT", "cust.cdx"}) fs::remove(folder.path() / leftover);
    const auto table = cust_table();
    folder.write("cust.dbf", std::string(table.begin(), table.end()));
    if (c.index) {
      system_test::run_options options;
      options.host_program = true;
      options.folder = folder.path().string();
      ASSERT_EQ(0, system_test::run(app, {"index", "cust", "0", "DBFCDX"}, options).status) << label;
      ASSERT_TRUE(fs::exists(folder.path() / "cust.cdx")) << label;
      fs::remove(folder.path() / "READY");
    }
    running_app running(app, folder.path(), {"rlock", "cust", c.scheme, c.driver});
    ASSERT_EQ("ready", running.ready()) << label;
    const auto result = repair(folder.path());
    EXPECT_EQ("relocked", running.go()) << label;
    EXPECT_EQ(3, result.status) << label;
    EXPECT_EQ(record_3_left, result.out) << label;
    EXPECT_EQ("CUST.DBF: Record 3 is locked by another program: not repaired\n", result.err) << label;
    const std::string after = system_test::file_content((folder.path() / "cust.dbf").string());
    EXPECT_EQ('?', after[table_builder::record_start(table, 2)]) << label;
    EXPECT_EQ(' ', after[table_builder::record_start(table, 6)]) << label;
  }
}

// The whole file locked (FLock()), or the table open exclusively: nothing is written.
TEST(ScrubtabAppLocks, ATableTheApplicationHoldsWholeIsNotWritten) {
  const fixtures::scratch_dir folder;
  NEED_LOCK_APP(app, folder.path());
  const struct {
    const char* action;
    const char* scheme;
    const char* err;
  } cases[] = {
      {"flock", "1",
       "CUST.DBF: Record 3 is locked by another program: not repaired\n"
       "CUST.DBF: Record 7 is locked by another program: not repaired\n"},
      {"flock", "3",
       "CUST.DBF: Record 3 is locked by another program: not repaired\n"
       "CUST.DBF: Record 7 is locked by another program: not repaired\n"},
      {"exclusive", "0", "CUST.DBF: another program has the table open exclusively: nothing is written\n"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.action) + " scheme " + c.scheme;
    for (const char* leftover : {"READY", "GO", "RESULT"}) fs::remove(folder.path() / leftover);
    const auto table = cust_table();
    folder.write("cust.dbf", std::string(table.begin(), table.end()));
    running_app running(app, folder.path(), {c.action, "cust", c.scheme, "DBFNTX"});
    ASSERT_EQ("ready", running.ready()) << label;
    const auto result = repair(folder.path());
    running.go();
    EXPECT_EQ(3, result.status) << label;
    EXPECT_EQ(c.err, result.err) << label;
    EXPECT_EQ(std::string(table.begin(), table.end()),
              system_test::file_content((folder.path() / "cust.dbf").string()))
        << label;
  }
}

// The application appends records while scrubtab repairs the stale count it starts from, again
// and again: afterwards the header counts every record the file holds, and every record is there.
TEST(ScrubtabAppLocks, ACountWrittenWhileTheApplicationAppendsLosesNoRecord) {
  const fixtures::scratch_dir folder;
  NEED_LOCK_APP(app, folder.path());
  for (int round = 0; round < 5; ++round) {
    fs::remove(folder.path() / "READY");
    table_builder builder;
    builder.field("NAME", 'C', 20);
    for (int k = 1; k <= 10; ++k) builder.record(fixtures::left("rec " + std::to_string(k), 20));
    builder.record_count(9);  // stale: one short
    const auto table = builder.build();
    folder.write("cust.dbf", std::string(table.begin(), table.end()));
    system_test::run_options options;
    options.host_program = true;
    options.folder = folder.path().string();
    const pid_t appending = system_test::start(app, {"append", "cust", "0", "DBFNTX"}, options, -1, -1);
    int runs = 0;
    while (system_test::file_content((folder.path() / "READY").string()).empty() && runs < 2000) {
      const auto result = repair(folder.path());
      ASSERT_NE(4, result.status) << result.err;
      ++runs;
    }
    ASSERT_EQ(0, system_test::wait_for(appending));
    repair(folder.path());  // the count once more, with nobody appending
    const std::string after = system_test::file_content((folder.path() / "cust.dbf").string());
    const std::size_t header = 32 + 32 + 1;
    const std::size_t records = (after.size() - header) / 21;  // the end-of-file mark left over
    const std::uint32_t count = static_cast<std::uint8_t>(after[4]) | static_cast<std::uint8_t>(after[5])
                                                                          << 8;
    EXPECT_EQ(210u, records) << "round " << round << ", " << runs << " runs";
    EXPECT_EQ(210u, count) << "round " << round << ", " << runs << " runs";
    for (int k = 1; k <= 200; ++k) {
      EXPECT_NE(std::string::npos, after.find(fixtures::left("added " + std::to_string(k), 20)))
          << "record added " << k << " is lost in round " << round;
    }
  }
}

// The schemes that the runtime does not take, by raw locks of the test's own process: the 64-bit
// scheme of another runtime and dBase IV's, for a record and for the header while appending.
TEST(ScrubtabAppLocks, TheOtherRuntimesSchemesByRawLocks) {
  const fixtures::scratch_dir folder;
  const struct {
    std::uint64_t byte;
    const char* out_end;
    const char* err;
  } cases[] = {
      {0x7FFFFFFF00000001 + 3, "", "CUST.DBF: Record 3 is locked by another program: not repaired\n"},
      {0xEFFFFFFE - 3, "", "CUST.DBF: Record 3 is locked by another program: not repaired\n"},
      {0xEFFFFFFF, "CUST.DBF: Record count in header is incorrect: No action taken.\n",
       "CUST.DBF: the header is locked by another program: the record count is not written\n"},
  };
  for (const auto& c : cases) {
    auto table = cust_table();
    table[table_builder::record_start(table, 2)] = c.out_end[0] == '\0' ? '?' : ' ';
    table[table_builder::record_start(table, 6)] = ' ';
    if (c.out_end[0] != '\0') table[4] = 9;  // a stale count, the markers sound
    folder.write("cust.dbf", std::string(table.begin(), table.end()));
    const int fd = ::open((folder.path() / "cust.dbf").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    hold.l_start = static_cast<off_t>(c.byte);
    hold.l_len = 1;
    ASSERT_EQ(0, ::fcntl(fd, F_SETLK, &hold)) << c.byte;
    const auto result = repair(folder.path());
    ::close(fd);
    EXPECT_EQ(3, result.status) << c.byte;
    EXPECT_EQ(c.err, result.err) << c.byte;
    if (c.out_end[0] != '\0') {
      EXPECT_EQ(0u, result.out.find(c.out_end)) << result.out;
    }
    EXPECT_EQ(std::string(table.begin(), table.end()),
              system_test::file_content((folder.path() / "cust.dbf").string()))
        << c.byte;
  }
}

// While scrubtab waits for the reader of a report on a full pipe, right before a repair, it holds
// no lock of the record: the application's lock of it is not refused meanwhile.
TEST(ScrubtabAppLocks, NoLockIsHeldWhileTheReportWaitsForItsReader) {
  const fixtures::scratch_dir folder;
  const auto table = cust_table();
  folder.write("cust.dbf", std::string(table.begin(), table.end()));
  system_test::run_options options;
  options.folder = folder.path().string();
  system_test::held_output held(system_test::scrubtab_program(), {"cust", "+w"}, options);
  ASSERT_TRUE(held.wait_until_blocked());
  // Record 3's line is written out before its repair: the program is blocked there.
  const int fd = ::open((folder.path() / "cust.dbf").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 1000000003;  // Clipper's lock of record 3
  probe.l_len = 1;
  ASSERT_EQ(0, ::fcntl(fd, F_GETLK, &probe));
  EXPECT_EQ(F_UNLCK, probe.l_type) << "a lock of record 3 is held while the report waits";
  ::close(fd);
  const auto result = held.finish();
  EXPECT_EQ(3, result.status);
}

}  // namespace
