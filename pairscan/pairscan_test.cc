/*
 * Runs the whole program through run() on a host in memory and checks its exit status, standard
 * output and standard error together. One table covers command lines on a healthy system, the
 * other failures to list, read or write. To make a chosen read fail, the second test first runs a
 * copy of the host and looks up that read's place among all calls.
 */
#include "pairscan/pairscan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

// Expected in full for a usage error, which gives status 1 as long as the text can be written.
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

// CUST.DBF is in old alone, while SETUP.MEM is in both with equal contents and names in different
// letter case. A run with every flag on therefore prints one "exists only" line and no
// differences.
void add_directories(testing_host::memory_host& host) {
  host.add("old/cust.dbf", fixtures::table_builder().field("NAME", 'C', 20).build());
  host.add("old/setup.mem", fixtures::memfile_builder().number("MCOUNT").build());
  host.add("new/SETUP.MEM", fixtures::memfile_builder().number("MCOUNT").build());
}

// Only the sign and the first letter of a flag count, in either case: "-Dd" acts as "-d" and
// "+Fields" as "+f". An empty argument is a bad flag. A directory that does not exist is compared
// as an empty one, with status 0.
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
    // The brackets make an empty argument visible in a failure message, as [].
    for (const auto& a : c.args) line += "[" + a + "]";
    testing_host::memory_host host;
    add_directories(host);
    EXPECT_EQ(c.status, pairscan::run(host, c.args)) << line;
    EXPECT_EQ(c.out, host.out) << line;
    EXPECT_EQ("", host.err) << line;
  }
}

// Failures of the system are never reported as a comparison: a directory that cannot be read
// gets a line on standard error and nothing on standard output, a file whose read fails is named
// there while the walk goes on, and the run ends with status 4.
TEST(Run, SystemFailures) {
  // Makes a table of one field, so that the field's name alone decides whether two tables differ.
  const auto table = [](const char* field) { return fixtures::table_builder().field(field, 'C', 1).build(); };
  // The cases also fix the order of checks in run(): a bad flag wins over a directory that cannot
  // be read, and that wins over "nothing to do".
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> listing_errors;
    long fail_read;  // the read call that fails, counted among reads only (0: none)
    // How much output is accepted before writing fails. With 40, the 25 characters of the
    // "Comparing" line and its blank line fit, then 15 of the heading. A failed write turns even
    // the usage status 1 into 4.
    std::size_t output_room;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"the second directory cannot be read",
       {"PAIRSCAN", "old", "new"},
       {{"new", "Permission denied"}},
       0,
       SIZE_MAX,
       4,
       "",
       "NEW\\: Permission denied\n"},
      {"neither can be read, each with its reason",
       {"PAIRSCAN", "old", "new"},
       {{"new\\", "Permission denied"}, {"OLD", "Input/output error"}},
       0,
       SIZE_MAX,
       4,
       "",
       "OLD\\: Input/output error\nNEW\\: Permission denied\n"},
      {"a bad flag still gives only the usage text",
       {"PAIRSCAN", "old", "new", "+x"},
       {{"new", "Permission denied"}},
       0,
       SIZE_MAX,
       1,
       usage_text,
       ""},
      {"every flag off",
       {"PAIRSCAN", "old", "new", "-f", "-d", "-m"},
       {{"old", "Permission denied"}},
       0,
       SIZE_MAX,
       4,
       "",
       "OLD\\: Permission denied\n"},
      {"the first pair's first read fails; the walk goes on",
       {"PAIRSCAN", "old", "new"},
       {},
       1,
       SIZE_MAX,
       4,
       "Comparing OLD\\ and NEW\\\n\n"
       "Differences between OLD\\B.DBF and NEW\\B.DBF:\n"
       "==================== | ====================\n"
       "X          Char  1   |      ----------\n"
       "     ----------      | Y          Char  1  \n\n"
       "C.DBF exists only in OLD\\\n\n",
       "OLD\\A.DBF: Input/output error\n"},
      {"the report cannot be written",
       {"PAIRSCAN", "old", "new"},
       {},
       0,
       40,
       4,
       "Comparing OLD\\ and NEW\\\n\nDifferences bet",
       "pairscan: write error: No space left on device\n"},
      {"nor can the usage text",
       {"PAIRSCAN"},
       {},
       0,
       10,
       4,
       "pairscan v",
       "pairscan: write error: No space left on device\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    // A is equal on both sides, B differs and C is in old alone. When the read of A fails, the
    // report on B and the line for C show that the walk went on.
    host.add("old/a.dbf", table("A"));
    host.add("new/A.DBF", table("A"));
    host.add("old/b.dbf", table("X"));
    host.add("new/b.dbf", table("Y"));
    host.add("old/c.dbf", table("C"));
    host.listing_errors = c.listing_errors;
    host.output_room = c.output_room;
    if (c.fail_read > 0) {
      // Copied before any run, so the rehearsal starts from the same files and settings and leaves
      // the output and call count of the real host untouched.
      testing_host::memory_host clean = host;
      pairscan::run(clean, c.args);
      long reads = 0;
      for (std::size_t i = 0; i < clean.call_log.size() && host.fail_call == 0; ++i) {
        if (clean.call_log[i].kind == testing_host::call_kind::read && ++reads == c.fail_read) {
          // fail_call counts calls of every kind from 1, while the log is indexed from 0.
          host.fail_call = static_cast<long>(i) + 1;
        }
      }
      // 0 means that no call fails, so without this check a case whose read was not found would
      // run as a healthy one.
      ASSERT_NE(0, host.fail_call) << c.what;
    }
    EXPECT_EQ(c.status, pairscan::run(host, c.args)) << c.what;
    EXPECT_EQ(c.out, host.out) << c.what;
    EXPECT_EQ(c.err, host.err) << c.what;
  }
}

}  // namespace
