// Input tables of the tabshape golden cases.
#include "tests/fixtures.h"

namespace fixtures {
namespace {

const std::string cases = "tests/golden/tabshape/";

bytes customer_table() {
  auto table = table_builder().field("NAME", 'C', 20).field("BALANCE", 'N', 10, 2).field("PAID", 'L', 1);
  for (int i = 0; i < 6; ++i) table.record(left("Customer " + std::to_string(i + 1), 20) + right("1.00", 10) + "T");
  return table.build();
}

}  // namespace

void add_tabshape_fixtures(catalogue& files) {
  files.push_back({cases + "listing/input/customer.dbf", customer_table()});
  files.push_back({cases + "upper_case_name/input/CUSTOMER.DBF", customer_table()});
  files.push_back({cases + "mixed_case_directory/input/Data/Cust.Dbf", customer_table()});
  // A table that is hidden during the run (the case's hidden file), and a directory with a
  // table's name, which holds a table so that it exists in the repository.
  files.push_back({cases + "hidden_table/input/.secret.dbf", customer_table()});
  files.push_back({cases + "directory/input/stock.dbf/ITEMS.DBF", customer_table()});
  // A table named --help, reached as ./--help.
  files.push_back({cases + "table_named_help/input/--help.dbf", customer_table()});

  // The layout of field lines: a name of exactly 10 characters, one of 11 bytes without a NUL, a
  // lower-case type, an unknown type, a width of 200, and decimals on a numeric field only.
  files.push_back({cases + "field_lines/input/fields.dbf", table_builder()
                                                              .field("TENLETTERS", 'C', 200)
                                                              .field("ELEVENBYTES", 'N', 10, 2)
                                                              .field("LOWER", 'n', 12, 3)
                                                              .field("PICTURE", 'G', 10, 4)
                                                              .field("ID", 'N', 255, 255)
                                                              .field("WHEN", 'D', 8)
                                                              .field("MEMO", 'M', 10)
                                                              .build()});

  // The JSON listing: a name holding a quote, a backslash, a control byte and a byte above 0x7F,
  // one of 11 bytes without a NUL, type bytes that are not letters (0 and 0xC7), and decimals
  // as stored on fields that are not Numeric; the first byte of a FoxPro table with memo.
  auto odd = table_builder()
                 .field(std::string("A\"B\\C\x01\xE9", 7), 'C', 12, 3)
                 .field("ELEVENBYTES", 'N', 10, 2)
                 .field("ZERO", '\0', 4, 0)
                 .field("HIGH", '\xC7', 255, 255)
                 .field("WHEN", 'D', 8, 1)
                 .record_count(70000)
                 .build();
  odd[0] = 0xF5;
  files.push_back({cases + "json/input/odd.dbf", odd});
  files.push_back({cases + "json_no_fields/input/empty.dbf",
                   table_builder().field("UNSEEN", 'C', 10).header_size(63).record_size(40000).build()});

  // A header size of 63 (no descriptors although one is stored), no records, and a record size
  // above 32,767 that a signed 16-bit number would show as negative.
  files.push_back({cases + "no_fields/input/empty.dbf",
                   table_builder().field("UNSEEN", 'C', 10).header_size(63).record_size(40000).build()});

  // A header size below 32 and a total past 4 GiB, which wraps in 32 bits.
  files.push_back({cases + "wrapping_total/input/huge.dbf",
                   table_builder().header_size(31).record_size(40000).record_count(200000).trailer("").build()});

  // A header that announces three descriptors, cut off inside the second one.
  auto cut = table_builder().field("FIRST", 'C', 5).field("SECOND", 'N', 7, 1).field("THIRD", 'L', 1).build();
  cut.resize(32 + 32 + 14);
  files.push_back({cases + "short_file/input/cut.dbf", cut});
}

}  // namespace fixtures
