// pairscan and tabshape on the real file system when the system fails them: directories that
// cannot be read, reads that fail part-way through a table or MEM file, output that cannot be
// written. A failure is never reported as a comparison or a listing: it is a line on standard
// error and a failure status. Also the directories the programs reach: the path as printed, found
// without regard to case only where it does not exist as printed, each read once per run.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

namespace fs = std::filesystem;

using fixtures::memfile_builder;
using fixtures::scratch_dir;
using fixtures::table_builder;
using system_test::run_options;

std::string text(const fixtures::bytes& bytes) { return {bytes.begin(), bytes.end()}; }

std::string one_field(const char* name, char type = 'C', std::uint8_t width = 1) {
  return text(table_builder().field(name, type, width).build());
}

// Two directories whose every pair differs, so that each pair prints a report of its own: two
// tables, two MEM files (one with a value long enough that reading it seeks), and a table found
// on one side only. The directories are in lower case on disk, so reaching them as printed
// (D1\, D2\) reads their parent.
void write_pairs(const scratch_dir& dir) {
  dir.write("d1/t1.dbf", text(table_builder().field("A", 'C', 1).field("B", 'N', 5, 2).build()));
  dir.write("d2/t1.dbf", text(table_builder().field("A", 'C', 2).field("B", 'N', 5, 2).build()));
  dir.write("d1/t2.dbf", one_field("OLD"));
  dir.write("d2/T2.DBF", one_field("NEW"));
  dir.write("d1/m1.mem", text(memfile_builder().number("X").build()));
  dir.write("d2/m1.mem", text(memfile_builder().date("X").build()));
  dir.write("d1/m2.mem",
            text(memfile_builder().character("LONG", std::string(65534, 'x')).logical("L").build()));
  dir.write("d2/m2.mem",
            text(memfile_builder().character("LONG", std::string(65000, 'x')).logical("L").build()));
  dir.write("d1/only.dbf", one_field("ONLY"));
}

// `report` without the difference report of the pair `name`.
std::string without_pair(std::string report, const std::string& name) {
  const std::size_t start = report.find("Differences between D1\\" + name + " and");
  if (start == std::string::npos) return report;
  const std::size_t end = report.find("\n\n", start);
  return report.erase(start, end + 2 - start);
}

// The kinds of call the shim counts that these programs make, or might make, reading files and
// directories.
const char* const swept_kinds[] = {"read", "pread", "lseek", "mmap", "opendir", "readdir", "close"};

// Each counted call of an undisturbed run fails in turn with EIO. A listing that fails prints
// nothing on standard output and names the directory; a read or seek that fails names the file
// and leaves out only its pair's report, the rest of the walk goes on; a close that fails loses
// nothing. Every failure ends with status 4 and exactly one line on standard error.
TEST(PairscanOnTheRealSystem, EveryFailingReadIsToldAndNeverCompared) {
  scratch_dir dir;
  write_pairs(dir);
  run_options options;
  options.folder = dir.path().string();
  options.fault_log = (dir.path() / "log").string();
  const auto clean = system_test::run(system_test::pairscan_program(), {"d1", "d2"}, options);
  ASSERT_EQ(0, clean.status) << clean.err;
  ASSERT_EQ("", clean.err);
  for (const char* pair : {"M1.MEM", "M2.MEM", "T1.DBF", "T2.DBF"}) {
    ASSERT_NE(clean.out, without_pair(clean.out, pair)) << pair;  // every pair prints a report
  }

  std::map<std::string, long> made;
  for (const char* kind : swept_kinds) made[kind] = system_test::logged_calls(options.fault_log, kind);
  for (const char* kind : {"read", "lseek", "opendir", "readdir", "close"}) ASSERT_GT(made[kind], 0) << kind;
  options.fault_log.clear();
  for (const auto& [kind, count] : made) {
    for (long n = 1; n <= count; ++n) {
      options.faults = kind + ":" + std::to_string(n) + ":EIO";
      const auto result = system_test::run(system_test::pairscan_program(), {"d1", "d2"}, options);
      if (kind == "close") {
        EXPECT_EQ(0, result.status) << options.faults;
        EXPECT_EQ(clean.out, result.out) << options.faults;
        EXPECT_EQ("", result.err) << options.faults;
        continue;
      }
      EXPECT_EQ(4, result.status) << options.faults;
      const std::string suffix = ": Input/output error\n";
      ASSERT_GT(result.err.size(), suffix.size()) << options.faults;
      ASSERT_EQ(suffix, result.err.substr(result.err.size() - suffix.size())) << options.faults << result.err;
      const std::string path = result.err.substr(0, result.err.size() - suffix.size());
      EXPECT_EQ(std::string::npos, path.find('\n')) << options.faults << ": more than one line";
      if (path == "D1\\" || path == "D2\\") {
        EXPECT_EQ("", result.out) << options.faults;
      } else {
        ASSERT_TRUE(path.rfind("D1\\", 0) == 0 || path.rfind("D2\\", 0) == 0) << options.faults << path;
        const std::string name = path.substr(3);
        EXPECT_EQ(without_pair(clean.out, name), result.out) << options.faults;
        EXPECT_NE(clean.out, result.out) << options.faults << ": the failing pair's report is left out";
      }
    }
  }
}

// The same for a table named in another letter case than its folder and name on disk: finding
// them reads two directories, and the structure is read before anything is printed.
TEST(TabshapeOnTheRealSystem, EveryFailingReadIsToldAndNothingListed) {
  scratch_dir dir;
  dir.write("Data/Cust.dbf", text(table_builder().field("NAME", 'C', 20).field("PAID", 'L', 1).build()));
  run_options options;
  options.folder = dir.path().string();
  options.fault_log = (dir.path() / "log").string();
  const auto clean = system_test::run(system_test::tabshape_program(), {"data/cust"}, options);
  ASSERT_EQ(0, clean.status) << clean.err;
  ASSERT_EQ(2, system_test::logged_calls(options.fault_log, "opendir"));

  std::map<std::string, long> made;
  for (const char* kind : swept_kinds) made[kind] = system_test::logged_calls(options.fault_log, kind);
  for (const char* kind : {"read", "readdir", "close"}) ASSERT_GT(made[kind], 0) << kind;
  options.fault_log.clear();
  for (const auto& [kind, count] : made) {
    for (long n = 1; n <= count; ++n) {
      options.faults = kind + ":" + std::to_string(n) + ":EIO";
      const auto result = system_test::run(system_test::tabshape_program(), {"data/cust"}, options);
      if (kind == "close") {
        EXPECT_EQ(255, result.status) << options.faults;
        EXPECT_EQ(clean.out, result.out) << options.faults;
        continue;
      }
      EXPECT_EQ(1, result.status) << options.faults;
      EXPECT_EQ("", result.out) << options.faults;
      EXPECT_EQ("DATA/CUST.DBF: Input/output error\n", result.err) << options.faults;
    }
  }
}

// Permissions restored before the scratch folder is removed, whoever removes it.
class opened_again {
 public:
  explicit opened_again(std::vector<fs::path> paths) : paths_(std::move(paths)) {}
  ~opened_again() {
    for (const auto& path : paths_) fs::permissions(path, fs::perms::owner_all);
  }

 private:
  std::vector<fs::path> paths_;
};

// Directories that cannot be read, for a user to whom permissions apply. One that may be entered
// but not read (mode 0311) still gives its entries to a path that names them as they are, but
// not to a match without regard to case, which must read it.
TEST(ProgramsOnTheRealSystem, UnreadableDirectoriesAreFailuresWithTheirReason) {
  scratch_dir dir;
  const std::string folder = dir.path().string();
  const std::string pairscan = system_test::copy_for_every_user(system_test::pairscan_program(), folder);
  const std::string tabshape = system_test::copy_for_every_user(system_test::tabshape_program(), folder);
  const std::string scrubtab = system_test::copy_for_every_user(system_test::scrubtab_program(), folder);
  dir.write("d1/a.dbf", one_field("A"));
  dir.write("d3/a.dbf", one_field("A"));
  dir.write("d4/a.dbf", one_field("A"));
  dir.write("locked/SUB/a.dbf", one_field("B"));
  dir.write("locked/low/a.dbf", one_field("B"));
  dir.write("locked/CUST.DBF", one_field("NAME"));
  dir.write("locked/cust2.dbf", one_field("NAME"));
  fs::permissions(dir.path() / "d3", fs::perms::none);
  fs::permissions(dir.path() / "d4", fs::perms::none);
  // Entered but not read, by anyone (the program may run as the folder's owner).
  fs::permissions(dir.path() / "locked", fs::perms::owner_write | fs::perms::owner_exec |
                                             fs::perms::group_exec | fs::perms::others_exec);
  const opened_again restore({dir.path() / "d3", dir.path() / "d4", dir.path() / "locked"});

  const std::string listed_sub =
      "Comparing D1\\ and LOCKED/SUB\\\n\n"
      "Differences between D1\\A.DBF and LOCKED/SUB\\A.DBF:\n"
      "==================== | ====================\n"
      "A          Char  1   |      ----------\n"
      "     ----------      | B          Char  1  \n\n";
  const std::string listed_cust =
      "Name: LOCKED/CUST.DBF\n"
      "0 records of size 2 plus header size 65 for a total of 65 bytes.\n\n"
      "     Field Name  Type         Width\n\n"
      "  1  NAME        Character      1\n";
  const struct {
    const std::string& program;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {pairscan, {"d1", "d3"}, 4, "", "D3\\: Permission denied\n"},
      {pairscan, {"d3", "d4"}, 4, "", "D3\\: Permission denied\nD4\\: Permission denied\n"},
      {pairscan, {"d1", "d3", "+x"}, 1, "", ""},  // the usage text alone, checked below
      {pairscan, {"d1", "locked/sub"}, 0, listed_sub, ""},
      {pairscan, {"d1", "locked/low"}, 4, "", "LOCKED/LOW\\: Permission denied\n"},
      {tabshape, {"locked/cust"}, 0, listed_cust, ""},
      {tabshape, {"locked/cust2"}, 1, "", "LOCKED/CUST2.DBF: Permission denied\n"},
      {scrubtab, {"locked/cust2"}, 2, "", "LOCKED/CUST2.DBF: Permission denied\n"},
  };
  run_options options;
  options.folder = folder;
  options.as_ordinary_user = true;
  for (const auto& c : cases) {
    std::string line = c.program;
    for (const auto& a : c.args) line += " " + a;
    const auto result = system_test::run(c.program, c.args, options);
    EXPECT_EQ(c.status, result.status) << line;
    if (c.args.size() == 3) {
      EXPECT_EQ(0u, result.out.rfind("pairscan v1.21\n", 0)) << line;
    } else {
      EXPECT_EQ(c.out, result.out) << line;
    }
    EXPECT_EQ(c.err, result.err) << line;
  }
}

// A name holding a backslash is one name on this system, and is opened as that name.
TEST(PairscanOnTheRealSystem, NamesHoldingABackslashAreOpenedAsListed) {
  scratch_dir dir;
  dir.write("old/x\\y.dbf", one_field("A"));
  dir.write("old/x/y.dbf", one_field("DECOY"));
  dir.write("new/X\\Y.DBF", one_field("B"));
  run_options options;
  options.folder = dir.path().string();
  const auto result = system_test::run(system_test::pairscan_program(), {"old", "new"}, options);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "Comparing OLD\\ and NEW\\\n\n"
      "Differences between OLD\\X\\Y.DBF and NEW\\X\\Y.DBF:\n"
      "==================== | ====================\n"
      "A          Char  1   |      ----------\n"
      "     ----------      | B          Char  1  \n\n",
      result.out);
  EXPECT_EQ("", result.err);
}

// With DATA/ and data/ side by side, the directory printed is the directory read: DATA, as the
// argument upper-cased names it, whichever case the argument was typed in. Below it, too, names
// are looked for in DATA only, so what only data/ holds is not found.
TEST(ProgramsOnTheRealSystem, DirectoriesDifferingOnlyInCase) {
  scratch_dir dir;
  dir.write("DATA/A.DBF", one_field("UPPER"));
  dir.write("data/b.dbf", one_field("LOWER"));
  dir.write("data/Only/c.dbf", one_field("DEEP"));
  const struct {
    const std::string program;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {system_test::pairscan_program(),
       {"data", "nosuch"},
       0,
       "Comparing DATA\\ and NOSUCH\\\n\nA.DBF exists only in DATA\\\n\n",
       ""},
      {system_test::pairscan_program(), {"DATA", "data"}, 0, "Comparing DATA\\ and DATA\\\n\n", ""},
      {system_test::tabshape_program(), {"data/b"}, 1, "", "DATA/B.DBF: No such file or directory\n"},
      {system_test::pairscan_program(),
       {"data/only", "nosuch"},
       0,
       "Comparing DATA/ONLY\\ and NOSUCH\\\n\n",
       ""},
  };
  run_options options;
  options.folder = dir.path().string();
  for (const auto& c : cases) {
    const auto result = system_test::run(c.program, c.args, options);
    EXPECT_EQ(c.status, result.status) << c.args[0];
    EXPECT_EQ(c.out, result.out) << c.args[0];
    EXPECT_EQ(c.err, result.err) << c.args[0];
  }
}

// Each compared directory is listed once per run, and its files are opened through it: a folder
// reached without regard to case costs one read of its parent per run, not one per file, however
// many entries the parent holds and however many pairs there are.
TEST(PairscanOnTheRealSystem, EachDirectoryIsReadOncePerRun) {
  const struct {
    const char* what;
    const char* sub1;
    const char* sub2;
    int pairs;
    long opendirs;
  } cases[] = {
      {"as printed, few pairs", "OLD/SUB1", "OLD/SUB2", 5, 2},
      {"as printed, many pairs", "OLD/SUB1", "OLD/SUB2", 200, 2},
      {"in another case, few pairs", "OLD/sub1", "OLD/sub2", 5, 4},
      {"in another case, many pairs", "OLD/sub1", "OLD/sub2", 200, 4},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    for (int i = 0; i < 3000; ++i) dir.write("OLD/filler" + std::to_string(i), "");
    for (int i = 0; i < c.pairs; ++i) {
      dir.write(std::string(c.sub1) + "/t" + std::to_string(i) + ".dbf", one_field("A"));
      dir.write(std::string(c.sub2) + "/t" + std::to_string(i) + ".dbf", one_field("B"));
      dir.write(std::string(c.sub1) + "/m" + std::to_string(i) + ".mem",
                text(memfile_builder().number("M").build()));
      dir.write(std::string(c.sub2) + "/m" + std::to_string(i) + ".mem",
                text(memfile_builder().number("M").build()));
    }
    run_options options;
    options.folder = dir.path().string();
    options.fault_log = (dir.path() / "log").string();
    const auto result = system_test::run(system_test::pairscan_program(), {"old/sub1", "old/sub2"}, options);
    EXPECT_EQ(0, result.status) << c.what;
    EXPECT_EQ("", result.err) << c.what;
    const std::string rows = "Differences between OLD/SUB1\\T0.DBF and OLD/SUB2\\T0.DBF:\n";
    EXPECT_NE(std::string::npos, result.out.find(rows)) << c.what;
    EXPECT_EQ(c.opendirs, system_test::logged_calls(options.fault_log, "opendir")) << c.what;
  }
}

// Output that cannot be written is told on standard error, after the program's name, whether it
// fails at the end (a short report) or part-way (a long one, which then stops).
TEST(ProgramsOnTheRealSystem, OutputThatCannotBeWritten) {
  scratch_dir dir;
  dir.write("t.dbf", one_field("NAME"));
  for (int i = 0; i < 400; ++i) dir.write("many/table" + std::to_string(i) + ".dbf", one_field("A"));
  const std::string no_room = ": write error: No space left on device\n";
  const struct {
    const std::string program;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {system_test::tabshape_program(), {"t"}, 1, "tabshape" + no_room},
      {system_test::tabshape_program(), {}, 1, "tabshape" + no_room},
      {system_test::pairscan_program(), {"many", "nosuch"}, 4, "pairscan" + no_room},
      {system_test::pairscan_program(), {".", "nosuch"}, 4, "pairscan" + no_room},
      {system_test::pairscan_program(), {"."}, 4, "pairscan" + no_room},
  };
  run_options options;
  options.folder = dir.path().string();
  options.output_file = "/dev/full";
  for (const auto& c : cases) {
    const auto result = system_test::run(c.program, c.args, options);
    const std::string line = c.program + (c.args.empty() ? "" : " " + c.args[0]);
    EXPECT_EQ(c.status, result.status) << line;
    EXPECT_EQ(c.err, result.err) << line;
  }
}

}  // namespace
