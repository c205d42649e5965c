/*
 * Runs merge_names over two directories of a memory host and compares everything it printed with
 * the exact text expected. Each test adds its files first, then lists both directories, since the
 * walk works from the listings. Output shows names in upper case whatever their case in the host,
 * so the tests can tell matching by shown name from opening by stored name.
 */
#include "pairscan/walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "pairscan/listing.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

// Both files of `a` are shown as ORDERS.DBF, and `b` has a single file to pair with them. The
// field names tell which one was paired: UPPER equals the field in `b` and prints nothing, whereas
// pairing the LOWER file would have added a difference report.
TEST(MergeNames, SecondNameDifferingOnlyInCaseExistsOnlyThere) {
  testing_host::memory_host host;
  host.add("a/orders.dbf", fixtures::table_builder().field("LOWER", 'C', 1).build());
  host.add("a/ORDERS.DBF", fixtures::table_builder().field("UPPER", 'C', 1).build());
  host.add("b/Orders.dbf", fixtures::table_builder().field("UPPER", 'C', 1).build());
  pairscan::merge_names(host, pairscan::list_directory(host, "a"), pairscan::list_directory(host, "b"), {});
  EXPECT_EQ("ORDERS.DBF exists only in A\\\n\n", host.out);
}

// Far more names than a fixed table of 511 would hold, in both directories, come out in order.
TEST(MergeNames, ManyNamesInNameOrder) {
  testing_host::memory_host host;
  std::string expected;
  // Four padded digits make name order the same as counting order (t0002 before t0010), so
  // `expected` can be built in the loop as the files are added.
  for (int i = 0; i < 1500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%04d.%s", i, i % 3 == 0 ? "mem" : "dbf");
    char upper[16];
    std::snprintf(upper, sizeof upper, "T%04d.%s", i, i % 3 == 0 ? "MEM" : "DBF");
    // Even numbers go to `a` and odd ones to `b`; no name has a partner, so the empty contents are
    // not compared.
    if (i % 2 == 0) {
      host.add(std::string("a/") + name, {});
      expected += std::string(upper) + " exists only in A\\\n\n";
    } else {
      host.add(std::string("b/") + name, {});
      expected += std::string(upper) + " exists only in B\\\n\n";
    }
  }
  pairscan::merge_names(host, pairscan::list_directory(host, "a"), pairscan::list_directory(host, "b"), {});
  EXPECT_EQ(expected, host.out);
}

// Both tables of a directory pair differ, and so do both MEM files, so that every switch shows.
void add_two_directories(testing_host::memory_host& host) {
  using fixtures::memfile_builder;
  using fixtures::table_builder;
  host.add("old/cust.dbf", table_builder().field("NAME", 'C', 20).build());
  host.add("old/Orders.dbf", table_builder().field("AMOUNT", 'N', 8, 2).build());
  host.add("old/setup.mem", memfile_builder().number("MCOUNT").build());
  // This X is a table and the one in `new` is a MEM file; their extensions differ, so they are not
  // a pair.
  host.add("old/x.dbf", table_builder().field("X", 'C', 1).build());
  host.add("new/ORDERS.DBF", table_builder().field("AMOUNT", 'N', 10, 2).build());
  host.add("new/parts.dbf", table_builder().field("PARTNO", 'C', 8).build());
  host.add("new/SETUP.MEM", memfile_builder().character("MCOUNT", "7").build());
  host.add("new/x.mem", memfile_builder().logical("X").build());
}

TEST(MergeNames, SwitchesChooseWhatIsPrinted) {
  const std::string cust = "CUST.DBF exists only in OLD\\\n\n";
  const std::string orders =
      "Differences between OLD\\ORDERS.DBF and NEW\\ORDERS.DBF:\n"
      "==================== | ====================\n"
      "AMOUNT     Num   8 2 | AMOUNT     Num  10 2\n"
      "\n";
  const std::string parts = "PARTS.DBF exists only in NEW\\\n\n";
  const std::string setup =
      "Differences between OLD\\SETUP.MEM and NEW\\SETUP.MEM:\n"
      "==================== | ====================\n"
      "MCOUNT     Num       | MCOUNT     Char  1  \n"
      "\n";
  const std::string x = "X.DBF exists only in OLD\\\n\nX.MEM exists only in NEW\\\n\n";

  // The flags are show_files, show_fields and show_memvars, in that order: {true, false, true}
  // loses only `orders`, the one pair of tables.
  const struct {
    pairscan::switches settings;
    std::string expected;
  } cases[] = {
      {{true, true, true}, cust + orders + parts + setup + x},
      {{false, true, true}, orders + setup},
      {{true, false, true}, cust + parts + setup + x},
      {{true, true, false}, cust + orders + parts + x},
      {{true, false, false}, cust + parts + x},
      {{false, false, true}, setup},
  };
  for (const auto& c : cases) {
    // A new host for each case keeps the output of one from running into the next.
    testing_host::memory_host host;
    add_two_directories(host);
    pairscan::merge_names(host, pairscan::list_directory(host, "old"), pairscan::list_directory(host, "new"),
                          c.settings);
    EXPECT_EQ(c.expected, host.out) << c.settings.show_files << c.settings.show_fields
                                    << c.settings.show_memvars;
  }
}

// The two tables share no field, so a row from each side shows that both files were opened and
// read.
TEST(MergeNames, PairsAreOpenedByTheirNamesOnDisk) {
  testing_host::memory_host host;
  host.add("Old/Orders.Dbf", fixtures::table_builder().field("A", 'C', 1).build());
  host.add("new/orders.dbf", fixtures::table_builder().field("B", 'C', 1).build());
  pairscan::merge_names(host, pairscan::list_directory(host, "old"), pairscan::list_directory(host, "NEW"),
                        {});
  EXPECT_EQ(
      "Differences between OLD\\ORDERS.DBF and NEW\\ORDERS.DBF:\n"
      "==================== | ====================\n"
      "A          Char  1   |      ----------\n"
      "     ----------      | B          Char  1  \n"
      "\n",
      host.out);
}

}  // namespace
