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
  host.fail_call = 4;  // open, header read, descriptor read, close
  EXPECT_EQ(tabshape::exit_close_failed, tabshape::run(host, {"tabshape", "qty"}));
  EXPECT_EQ(
      "Name: QTY.DBF\n"
      "0 records of size 6 plus header size 65 for a total of 65 bytes.\n\n"
      "     Field Name  Type         Width\n\n"
      "  1  QTY         Numeric        5  1\n",
      host.out);
}

TEST(Tabshape, FailingReadListsZeroBytes) {
  testing_host::memory_host host;
  host.add("qty.dbf", one_field_table());
  host.fail_call = 2;  // the header read
  EXPECT_EQ(tabshape::exit_listed, tabshape::run(host, {"tabshape", "qty"}));
  EXPECT_EQ(
      "Name: QTY.DBF\n"
      "0 records of size 0 plus header size 0 for a total of 0 bytes.\n\n"
      "     Field Name  Type         Width\n\n",
      host.out);
}

TEST(Tabshape, FailingOpenPrintsTheSystemsReason) {
  testing_host::memory_host host;
  host.add("qty.dbf", one_field_table());
  host.fail_call = 1;
  EXPECT_EQ(tabshape::exit_open_failed, tabshape::run(host, {"tabshape", "qty"}));
  EXPECT_EQ("", host.out);
  EXPECT_EQ("QTY.DBF: Input/output error\n", host.err);
}

}  // namespace
