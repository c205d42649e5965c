#include "pairscan/pairscan.h"

#include <gtest/gtest.h>

#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

const char* const usage_text =
    "pairscan v1.21\n"
    "\n"
    "Usage: pairscan path1 path2 [flags]\n"
    "\n"
    "  flags and defaults:  (+ enables, - disables)\n"
    "\n"
    "    +f  show files (DBFs & MEMs) existing in one directory, but not the other\n"
    "    +d  show field differences between DBFs\n"
    "    +m  show memvar differences between MEMs\n";

void add_directories(testing_host::memory_host& host) {
  host.add("old/cust.dbf", fixtures::table_builder().field("NAME", 'C', 20).build());
  host.add("old/setup.mem", fixtures::memfile_builder().number("MCOUNT").build());
  host.add("new/SETUP.MEM", fixtures::memfile_builder().number("MCOUNT").build());
}

TEST(Run, CommandLines) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"PAIRSCAN"}, 1, usage_text},
      {{"PAIRSCAN", "old"}, 1, usage_text},
      {{"PAIRSCAN", "old", "new", "+x"}, 1, usage_text},
      {{"PAIRSCAN", "old", "new", "f"}, 1, usage_text},
      {{"PAIRSCAN", "old", "new", "+"}, 1, usage_text},
      {{"PAIRSCAN", "old", "new", "-f", ""}, 1, usage_text},
      {{"PAIRSCAN", "old", "new", "-f", "-d", "-m"}, 0, "All options disabled; nothing to do!\n"},
      {{"PAIRSCAN", "old", "new", "-F", "-m", "-Dd"}, 0, "All options disabled; nothing to do!\n"},
      {{"PAIRSCAN", "old", "new"}, 0, "Comparing OLD\\ and NEW\\\n\nCUST.DBF exists only in OLD\\\n\n"},
      {{"PAIRSCAN", "old", "new", "-f"}, 0, "Comparing OLD\\ and NEW\\\n\n"},
      {{"PAIRSCAN", "new", "old", "+Fields", "-Dbf"},
       0,
       "Comparing NEW\\ and OLD\\\n\nCUST.DBF exists only in OLD\\\n\n"},
      {{"PAIRSCAN", "old", "old"}, 0, "Comparing OLD\\ and OLD\\\n\n"},
      {{"PAIRSCAN", "new", "nosuch"},
       0,
       "Comparing NEW\\ and NOSUCH\\\n\nSETUP.MEM exists only in NEW\\\n\n"},
      {{"PAIRSCAN", "empty", "nosuch\\"}, 0, "Comparing EMPTY\\ and NOSUCH\\\n\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    testing_host::memory_host host;
    add_directories(host);
    EXPECT_EQ(c.status, pairscan::run(host, c.args)) << line;
    EXPECT_EQ(c.out, host.out) << line;
    EXPECT_EQ("", host.err) << line;
  }
}

}  // namespace
