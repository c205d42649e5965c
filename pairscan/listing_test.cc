/*
 * Checks how a directory argument becomes the printed path, and how the files found there are
 * filtered, upper-cased, sorted and given a kind. The listings come from an in-memory host that
 * finds a directory by its upper-cased path, whatever the case of the names it was given.
 */
#include "pairscan/listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <map>

#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

// Only "\" and ":" at the end stop the added "\", so "data/" becomes "DATA/\". Bytes outside a to
// z pass unchanged, which keeps the two bytes of the accented letter intact.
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

// Five of the fifteen files must be left out: notes.txt and x.dbfx by extension, dbf for having no
// dot, y.dbf for lying in a subdirectory and n.dbf for being in another directory. A dot sorts
// before the letters, so A.B.MEM precedes AB.DBF.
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

// All three upper-case to the same name, so the stored name decides. Without that second key
// std::sort could leave them in any order; capitals sort before small letters in bytes.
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

TEST(ListDirectory, MissingOrUnreadableDirectoryListsNothing) {
  testing_host::memory_host host;
  host.add("old/a.dbf", {});
  host.add("locked/b.dbf", {});
  // The key is the normalised path, the one the listing asks the host for.
  host.listing_errors["LOCKED\\"] = "Permission denied";
  const pairscan::directory missing = pairscan::list_directory(host, "nosuch");
  EXPECT_EQ("NOSUCH\\", missing.dir_path);
  EXPECT_TRUE(missing.names.empty());
  EXPECT_FALSE(missing.failed());
  // This directory does hold a table, so the empty listing comes from the error, and failed()
  // tells it from a missing directory.
  const pairscan::directory locked = pairscan::list_directory(host, "locked");
  EXPECT_TRUE(locked.names.empty());
  EXPECT_TRUE(locked.failed());
}

}  // namespace
