// The built pairscan on directories of many pairs, whose files it opens ahead on several threads
// when it may use more than one processor: what it writes, standard output and standard error
// in the one stream they share, is what it writes on one processor, files it cannot open and
// invalid MEM files included.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fixtures::bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs the program's threads, and those of the programs it starts, on the processors of `mask`
// while it lives.
class processors {
 public:
  // Pid 0 means the calling thread, and a child forked from it keeps the mask across exec. The old
  // mask has to be read before the new one is set, because the destructor puts it back.
  explicit processors(const cpu_set_t& mask) {
    sched_getaffinity(0, sizeof before_, &before_);
    sched_setaffinity(0, sizeof mask, &mask);
  }
  ~processors() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

TEST(PairscanReadAhead, ManyPairsGiveTheReportOfOneProcessor) {
  cpu_set_t all;
  CPU_ZERO(&all);
  // Asks what this process may use, not what the machine has: a restricted process can be left
  // with a single processor on a large machine.
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor: nothing is opened ahead";
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the lowest processor in the allowed mask instead of assuming number 0, which the mask
  // may leave out.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }

  const fixtures::scratch_dir dir;
  const std::string folder = dir.path().string();
  // The runs below give up root, so the program is copied to a place that an ordinary user can
  // reach. The call also opens the folder itself to that user.
  const std::string pairscan = system_test::copy_for_every_user(system_test::pairscan_program(), folder);
  std::vector<fs::path> locked;
  for (int i = 0; i < 400; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "f%03d", i);
    const std::string a = std::string("old/") + stem;
    const std::string b = std::string("new/") + stem;
    // Of the 400 names each remainder gets 50: five kinds of special case, and remainders 5 to 7
    // make 150 identical pairs.
    switch (i % 8) {
      case 0:
        dir.write(a + ".dbf", text_of(fixtures::table_builder().field("NAME", 'C', 10).build()));
        dir.write(b + ".dbf", text_of(fixtures::table_builder().field("NAME", 'C', 12).build()));
        break;
      case 1:
        dir.write(a + ".mem", text_of(fixtures::memfile_builder().character("WHO", "abc").build()));
        dir.write(b + ".mem", text_of(fixtures::memfile_builder().character("WHO", "abcdef").build()));
        break;
      case 2:
        dir.write(a + ".dbf", text_of(fixtures::table_builder().field("CODE", 'N', 5).build()));
        dir.write(b + ".dbf", text_of(fixtures::table_builder().field("CODE", 'N', 6).build()));
        // Locks alternate between the sides: 2 and 18 leave remainder 2 by 16 and lock the old
        // file, 10 and 26 leave 10 and lock the new one. The messages expected for F002 and F010
        // come from this.
        locked.push_back(dir.path() / ((i % 16 == 2 ? a : b) + ".dbf"));
        break;
      case 3:
        dir.write(a + ".mem", text_of(fixtures::memfile_builder().entry("BAD", 'Q', 1, 1).build()));
        dir.write(b + ".mem", text_of(fixtures::memfile_builder().number("TOTAL").build()));
        break;
      case 4:
        dir.write(a + ".dbf", text_of(fixtures::table_builder().field("ONLY", 'L', 1).build()));
        break;
      default: {
        auto table = fixtures::table_builder().field("SAME", 'D', 8);
        for (int k = 0; k < 500; ++k) table.record("20260101");
        dir.write(a + ".dbf", text_of(table.build()));
        dir.write(b + ".dbf", text_of(table.build()));
        break;
      }
    }
  }
  // Mode none does not stop root, which is why the runs ask for as_ordinary_user.
  for (const fs::path& path : locked) fs::permissions(path, fs::perms::none);

  std::string reports[2];
  int statuses[2] = {};
  for (int run = 0; run < 2; ++run) {
    // Lives until the end of the loop body, so the first run's single processor is undone before
    // the second run sets its own mask.
    const processors chosen(run == 0 ? one : all);
    const std::string report = (dir.path() / ("report" + std::to_string(run))).string();
    system_test::run_options options;
    options.folder = folder;
    options.as_ordinary_user = true;
    options.output_file = report;
    options.error_file = report;
    // The report is opened once for each stream, giving two separate file offsets. Without
    // appending, the streams would overwrite each other instead of landing in the order written.
    options.append_output = true;
    statuses[run] = system_test::run(pairscan, {"old", "new"}, options).status;
    reports[run] = system_test::file_content(report);
  }
  // Shows that the failures really occurred, since two reports lacking them would also compare
  // equal.
  EXPECT_NE(std::string::npos, reports[0].find("Unable to open OLD\\F002.DBF.\n"));
  EXPECT_NE(std::string::npos, reports[0].find("Unable to open NEW\\F010.DBF.\n"));
  EXPECT_NE(std::string::npos, reports[0].find("Invalid .MEM file\n"));
  EXPECT_EQ(statuses[0], statuses[1]);
  EXPECT_TRUE(reports[0] == reports[1]) << "on one processor:\n" << reports[0] << "\non all:\n" << reports[1];
}

}  // namespace
