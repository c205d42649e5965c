// What the golden cases cannot reach through a real file: failing host calls.
#include "tabshape/tabshape.h"

#include <gtest/gtest.h>

#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

fixtures::bytes one_field_table() { return fixtures::table_builder().field("QTY", 'N', 5, 1).build(); }

TEST(Tabshape, FailingCloseEndsWith255AfterTheListing) {
  testing_host::memory_host host;
  host.add("qty.dbf", one_field_table());
  host.fail_call = 3;  // open, the one read of the structure, close
  EXPECT_EQ(tabshape::exit_close_failed, tabshape::run(host, {"tabshape", "qty"}));
  EXPECT_EQ(
      "Name: QTY.DBF\n"
      "0 records of size 6 plus header size 65 for a total of 65 bytes.\n\n"
      "     Field Name  Type         Width\n\n"
      "  1  QTY         Numeric        5  1\n",
      host.out);
}

// The structure is read before anything is printed: a read that fails lists nothing, while a file
// that ends inside its descriptors is listed with zeros for the bytes it lacks.
TEST(Tabshape, FailingReadListsNothing) {
  auto cut = fixtures::table_builder().field("FIRST", 'C', 5).field("SECOND", 'L', 1).build();
  cut.resize(32 + 32 + 12);  // the second descriptor's name and type
  const struct {
    const char* what;
    long fail_call;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"no read fails", 0, tabshape::exit_listed,
       "Name: CUT.DBF\n"
       "0 records of size 7 plus header size 97 for a total of 97 bytes.\n\n"
       "     Field Name  Type         Width\n\n"
       "  1  FIRST       Character      5\n"
       "  2  SECOND      Logical        0\n",
       ""},
      {"the first read fails", 2, tabshape::exit_read_failed, "", "CUT.DBF: Input/output error\n"},
      {"the read after the bytes the file holds fails", 3, tabshape::exit_read_failed, "",
       "CUT.DBF: Input/output error\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("cut.dbf", cut);
    host.fail_call = c.fail_call;
    EXPECT_EQ(c.status, tabshape::run(host, {"tabshape", "cut"})) << c.what;
    EXPECT_EQ(c.out, host.out) << c.what;
    EXPECT_EQ(c.err, host.err) << c.what;
  }
}

TEST(Tabshape, FailingOpenPrintsTheSystemsReason) {
  testing_host::memory_host host;
  host.add("qty.dbf", one_field_table());
  host.fail_call = 1;
  EXPECT_EQ(tabshape::exit_open_failed, tabshape::run(host, {"tabshape", "qty"}));
  EXPECT_EQ("", host.out);
  EXPECT_EQ("QTY.DBF: Input/output error\n", host.err);
}

// Output that cannot be written whole is a failure, named after the program as its usage line is.
TEST(Tabshape, OutputThatCannotBeWritten) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"C:\\UTIL\\LISTER.EXE", "qty"}, "LISTER: write error: No space left on device\n"},
      {{"tabshape"}, "tabshape: write error: No space left on device\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("qty.dbf", one_field_table());
    host.output_room = 20;
    EXPECT_EQ(1, tabshape::run(host, c.args)) << c.args[0];
    EXPECT_EQ(c.err, host.err) << c.args[0];
  }
}

}  // namespace
