#include "pairscan/listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <map>

#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

TEST(DirPath, Normalise) {
  const struct {
    std::string argument;
    std::string expected;
  } cases[] = {
      {"c:\\data", "C:\\DATA\\"},
      {"C:\\DATA\\", "C:\\DATA\\"},
      {"c:", "C:"},
      {"data", "DATA\\"},
      {".", ".\\"},
      {"data/", "DATA/\\"},
      {"", "\\"},
      {"old\\v1.2", "OLD\\V1.2\\"},
      {"caf\xc3\xa9", "CAF\xc3\xa9\\"},
      {std::string(300, 'q'), std::string(300, 'Q') + "\\"},  // never cut
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, pairscan::normalise_dir_path(c.argument)) << c.argument;
}

TEST(Switches, Parse) {
  const struct {
    std::vector<std::string> words;
    bool accepted;
    bool files, fields, memvars;
  } cases[] = {
      {{}, true, true, true, true},
      {{"-f"}, true, false, true, true},
      {{"-D"}, true, true, false, true},
      {{"-m"}, true, true, true, false},
      {{"+Fields"}, true, true, true, true},
      {{"-Fields", "-dbf"}, true, false, false, true},
      {{"-f", "+f"}, true, true, true, true},
      {{"+f", "-f"}, true, false, true, true},
      {{"-f", "-d", "-m"}, true, false, false, false},
      {{"-M", "+m", "-m"}, true, true, true, false},
      {{"+x"}, false, true, true, true},
      {{"f"}, false, true, true, true},
      {{"+"}, false, true, true, true},
      {{"-"}, false, true, true, true},
      {{""}, false, true, true, true},
      {{"*f"}, false, true, true, true},
      {{"-f", "+x"}, false, false, true, true},  // applied up to the rejected word
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += "[" + w + "]";
    pairscan::switches settings;
    EXPECT_EQ(c.accepted, pairscan::parse_switches(c.words, settings)) << words;
    EXPECT_EQ(c.files, settings.show_files) << words;
    EXPECT_EQ(c.fields, settings.show_fields) << words;
    EXPECT_EQ(c.memvars, settings.show_memvars) << words;
  }
}

TEST(ListDirectory, SortsUpperCasedNamesAndKeepsNamesOnDisk) {
  testing_host::memory_host host;
  for (const char* name :
       {"old/b.mem", "old/x.Mem", "old/Ab.dbf", "old/abc.DBF", "old/.hidden.dbf", "old/x.dbf",
        "old/notes.txt", "old/sub/y.dbf", "old/a.b.mem", "old/a.mem.dbf", "old/caf\xc3\xa9.dbf",
        "old/long name with spaces.dbf", "old/dbf", "old/x.dbfx", "new/n.dbf"}) {
    host.add(name, {});
  }
  const pairscan::directory side = pairscan::list_directory(host, "old");
  EXPECT_EQ("OLD\\", side.dir_path);
  EXPECT_FALSE(side.failed());

  using pairscan::file_kind;
  const struct {
    const char* name;
    const char* disk_name;
    file_kind kind;
  } expected[] = {
      {".HIDDEN.DBF", ".hidden.dbf", file_kind::table},
      {"A.B.MEM", "a.b.mem", file_kind::memfile},
      {"A.MEM.DBF", "a.mem.dbf", file_kind::table},  // the extension after the last dot counts
      {"AB.DBF", "Ab.dbf", file_kind::table},
      {"ABC.DBF", "abc.DBF", file_kind::table},
      {"B.MEM", "b.mem", file_kind::memfile},
      {"CAF\xc3\xa9.DBF", "caf\xc3\xa9.dbf", file_kind::table},
      {"LONG NAME WITH SPACES.DBF", "long name with spaces.dbf", file_kind::table},
      {"X.DBF", "x.dbf", file_kind::table},
      {"X.MEM", "x.Mem", file_kind::memfile},
  };
  ASSERT_EQ(std::size(expected), side.names.size());
  for (std::size_t i = 0; i < side.names.size(); ++i) {
    EXPECT_EQ(expected[i].name, side.names[i].name) << i;
    EXPECT_EQ(expected[i].disk_name, side.names[i].disk_name) << i;
    EXPECT_EQ(expected[i].kind, side.names[i].kind) << i;
  }
}

TEST(ListDirectory, NamesDifferingOnlyInCaseSortByTheirNamesOnDisk) {
  testing_host::memory_host host;
  for (const char* name : {"d/orders.dbf", "d/ORDERS.DBF", "d/Orders.dbf"}) host.add(name, {});
  const pairscan::directory side = pairscan::list_directory(host, "d");
  ASSERT_EQ(3u, side.names.size());
  EXPECT_EQ("ORDERS.DBF", side.names[0].disk_name);
  EXPECT_EQ("Orders.dbf", side.names[1].disk_name);
  EXPECT_EQ("orders.dbf", side.names[2].disk_name);
  for (const auto& entry : side.names) EXPECT_EQ("ORDERS.DBF", entry.name);
}

TEST(MergeNames, SecondNameDifferingOnlyInCaseExistsOnlyThere) {
  testing_host::memory_host host;
  host.add("a/orders.dbf", fixtures::table_builder().field("LOWER", 'C', 1).build());
  host.add("a/ORDERS.DBF", fixtures::table_builder().field("UPPER", 'C', 1).build());
  host.add("b/Orders.dbf", fixtures::table_builder().field("UPPER", 'C', 1).build());
  pairscan::merge_names(host, pairscan::list_directory(host, "a"), pairscan::list_directory(host, "b"), {});
  EXPECT_EQ("ORDERS.DBF exists only in A\\\n\n", host.out);
}

TEST(ListDirectory, MissingOrUnreadableDirectoryListsNothing) {
  testing_host::memory_host host;
  host.add("old/a.dbf", {});
  host.add("locked/b.dbf", {});
  host.listing_errors["LOCKED\\"] = "Permission denied";
  const pairscan::directory missing = pairscan::list_directory(host, "nosuch");
  EXPECT_EQ("NOSUCH\\", missing.dir_path);
  EXPECT_TRUE(missing.names.empty());
  EXPECT_FALSE(missing.failed());
  const pairscan::directory locked = pairscan::list_directory(host, "locked");
  EXPECT_TRUE(locked.names.empty());
  EXPECT_TRUE(locked.failed());
}

// Far more names than a fixed table of 511 would hold, in both directories, come out in order.
TEST(MergeNames, ManyNamesInNameOrder) {
  testing_host::memory_host host;
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%04d.%s", i, i % 3 == 0 ? "mem" : "dbf");
    char upper[16];
    std::snprintf(upper, sizeof upper, "T%04d.%s", i, i % 3 == 0 ? "MEM" : "DBF");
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
    testing_host::memory_host host;
    add_two_directories(host);
    pairscan::merge_names(host, pairscan::list_directory(host, "old"), pairscan::list_directory(host, "new"),
                          c.settings);
    EXPECT_EQ(c.expected, host.out) << c.settings.show_files << c.settings.show_fields
                                    << c.settings.show_memvars;
  }
}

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

TEST(Usage, SixLines) {
  testing_host::memory_host host;
  pairscan::print_usage(host);
  EXPECT_EQ(
      "pairscan v1.21\n"
      "\n"
      "Usage: pairscan path1 path2 [flags]\n"
      "\n"
      "  flags and defaults:  (+ enables, - disables)\n"
      "\n"
      "    +f  show files (DBFs & MEMs) existing in one directory, but not the other\n"
      "    +d  show field differences between DBFs\n"
      "    +m  show memvar differences between MEMs\n",
      host.out);
}

}  // namespace
