#include "pairscan/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pairscan/pairscan.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::memfile_builder;
using fixtures::table_builder;

// The read-ahead of this process takes `threads` while it lives, and the program's own choice
// afterwards.
struct tuned_read_ahead {
  explicit tuned_read_ahead(unsigned threads) { pairscan::tune_read_ahead(threads); }
  ~tuned_read_ahead() { pairscan::tune_read_ahead(0); }
};

// Two directories of 300 names with every kind of pair: the same and differing tables and MEM
// files, files on one side only, tables and MEM files longer than their first read (2,000
// fields, 2,500 variables), files that cannot be opened or read on either side, and invalid MEM
// files.
testing_host::memory_host two_directories() {
  testing_host::memory_host host;
  auto wide = table_builder();
  auto other_wide = table_builder();
  for (int f = 0; f < 2000; ++f) {
    wide.field("F" + std::to_string(f), 'C', 1);
    other_wide.field("F" + std::to_string(f), 'C', f % 500 == 7 ? 2 : 1);
  }
  const auto wide_table = wide.build();
  // MEM files longer than their first read.
  auto long_memfile = memfile_builder();
  auto other_long_memfile = memfile_builder();
  for (int v = 0; v < 2500; ++v) {
    long_memfile.character("V" + std::to_string(v), "value");
    other_long_memfile.character("V" + std::to_string(v), v % 700 == 3 ? "other value" : "value");
  }
  for (int i = 0; i < 300; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "f%03d", i);
    const std::string a = std::string("a/") + stem;
    const std::string b = std::string("b/") + stem;
    switch (i % 10) {
      case 0:
        host.add(a + ".dbf", table_builder().field("NAME", 'C', 10).build());
        host.add(b + ".dbf", table_builder().field("NAME", 'C', 12).build());
        break;
      case 1:
        host.add(a + ".mem", memfile_builder().number("TOTAL").character("WHO", "abc").build());
        host.add(b + ".mem", memfile_builder().number("TOTAL").character("WHO", "abcdef").build());
        break;
      case 2:
        host.add(a + ".dbf", wide_table);
        host.add(b + ".dbf", other_wide.build());
        break;
      case 3:
        host.add(a + ".dbf", table_builder().field("CODE", 'N', 5).build());
        host.unopenable_files[a + ".dbf"] = "Permission denied";
        host.add(b + ".dbf", table_builder().field("CODE", 'N', 6).build());
        break;
      case 4:
        host.add(a + ".mem", memfile_builder().logical("FLAG").build());
        host.add(b + ".mem", memfile_builder().date("WHEN").build());
        host.unreadable_files[b + ".mem"] = "Input/output error";
        break;
      case 5:
        host.add(a + ".mem", memfile_builder().entry("BAD", 'Q', 1, 1).build());
        host.add(b + ".mem", memfile_builder().number("TOTAL").build());
        break;
      case 6:
        host.add(a + ".dbf", table_builder().field("ONLY", 'L', 1).build());
        break;
      case 7:
        host.add(b + ".mem", memfile_builder().number("ONLY").build());
        host.add(a + "l.mem", long_memfile.build());
        host.add(b + "l.mem", other_long_memfile.build());
        break;
      case 8:
        host.add(a + ".dbf", wide_table);
        host.unreadable_files[a + ".dbf"] = "Input/output error";
        host.add(b + ".dbf", wide_table);
        break;
      default:
        host.add(a + ".dbf", table_builder().field("SAME", 'D', 8).build());
        host.add(b + ".dbf", table_builder().field("SAME", 'D', 8).build());
        host.unopenable_files[b + ".dbf"] = "No such file or directory";
        break;
    }
  }
  return host;
}

// What pairscan prints and ends with is the same whether the files are opened ahead on threads
// or not, with every switch, and when standard output fills part-way.
TEST(ReadAhead, SameReportOnAnyNumberOfThreads) {
  for (const char* switches : {"", "-f", "-d", "-m"}) {
    for (const std::size_t room : {SIZE_MAX, std::size_t{5000}}) {
      std::string out;
      std::string err;
      int status = 0;
      for (const unsigned threads : {1u, 2u, 4u}) {
        const tuned_read_ahead tuned(threads);
        testing_host::memory_host host = two_directories();
        host.output_room = room;
        std::vector<std::string> args = {"pairscan", "a", "b"};
        if (*switches != '\0') args.push_back(switches);
        const int got = pairscan::run(host, args);
        const std::string label = std::string(switches) + ", room " + std::to_string(room) + ", " +
                                  std::to_string(threads) + " threads";
        if (threads == 1) {
          out = host.out;
          err = host.err;
          status = got;
          EXPECT_NE(std::string::npos, err.find("Input/output error")) << label;
          continue;
        }
        EXPECT_EQ(status, got) << label;
        EXPECT_EQ(out, host.out) << label;
        EXPECT_EQ(err, host.err) << label;
      }
    }
  }
}

}  // namespace
