// The sample data in examples/ that the README runs the programs on.
#include <string>

#include "tests/fixtures.h"
#include "tests/table_builder.h"

namespace fixtures {
namespace {

// Three descriptors give a header of 32 + 3 * 32 + 1 = 129 bytes, and a record takes 1 + 20 + 10 +
// 1 = 32 with its marker.
table_builder customer_structure() {
  return table_builder().field("NAME", 'C', 20).field("BALANCE", 'N', 10, 2).field("PAID", 'L', 1);
}

// The bytes of one customer record's fields.
std::string customer(const std::string& name, const std::string& balance, char paid) {
  // Order and widths must follow customer_structure: 20 + 10 + 1 = 31 bytes, the marker being
  // passed to record() apart. Text stands at the left of its field, numbers at the right.
  return left(name, 20) + right(balance, 10) + paid;
}

}  // namespace

// Seven records are added, then record_count(6) makes the header announce one less. The '\0' takes
// the place of the marker in the third record. In the fifth, the escape \x07 closes its literal on
// purpose of form: a hex digit or a letter from A to F right after it would be read as part of the
// escape.
bytes damaged_customer_table() {
  return customer_structure()
      .record(customer("Ada Lovelace", "12.50", 'T'))
      .record(customer("Charles Babbage", "340.00", 'F'))
      .record(customer("Grace Hopper", "0.00", 'T'), '\0')
      .record(customer("Alan Turing", "1024.75", 'T'))
      .record(customer("Ed\x07", "-7.25", 'F'))
      .record(customer("Barbara Liskov", "99.99", '?'))
      .record(customer("Niklaus Wirth", "512.00", 'N'))
      .record_count(6)
      .build();
}

// Appends to the catalogue and leaves what is already there. The paths mix upper and lower case in
// names and extensions.
void add_example_fixtures(catalogue& files) {
  // The fifth record carries '*', the marker of a deleted record, and the sixth has '?' in PAID, a
  // logical value not yet set.
  files.push_back({"examples/customer.dbf", customer_structure()
                                                .record(customer("Ada Lovelace", "12.50", 'T'))
                                                .record(customer("Charles Babbage", "340.00", 'F'))
                                                .record(customer("Grace Hopper", "0.00", 'T'))
                                                .record(customer("Alan Turing", "1024.75", 'T'))
                                                .record(customer("Edsger Dijkstra", "-7.25", 'F'), '*')
                                                .record(customer("Barbara Liskov", "99.99", '?'))
                                                .build()});

  // One field of each of the five types, in records of 1 + 8 + 9 + 1 + 8 + 10 = 37 bytes. The
  // literal in the middle fills two fields at once: "Y19980301" is Y for ACTIVE and 19980301 for
  // SINCE. A blank NOTES means the record has no memo.
  files.push_back({"examples/AllTypes.dbf", table_builder()
                                                .field("CODE", 'C', 8)
                                                .field("PRICE", 'N', 9, 2)
                                                .field("ACTIVE", 'L', 1)
                                                .field("SINCE", 'D', 8)
                                                .field("NOTES", 'M', 10)
                                                .record(left("A-100", 8) + right("149.90", 9) + "Y19980301" + right("1", 10))
                                                .record(left("B-200", 8) + right("12.00", 9) + "N20011115" + right("", 10))
                                                .record(left("C-300", 8) + right(".50", 9) + "T19870704" + right("2", 10))
                                                .build()});

  // The same bytes that fixtures.h offers to other code, so a change to that function changes this
  // file too.
  files.push_back({"examples/DAMAGED.DBF", damaged_customer_table()});

  // Two versions of one application's data folder: CUST.DBF only in the old one, PARTS.DBF only
  // in the new one, ORDERS.DBF and SETUP.MEM in both with different structures.
  files.push_back({"examples/old/cust.dbf", customer_structure().record(customer("Ada Lovelace", "12.50", 'T')).build()});
  // AMOUNT comes first here and is 8 wide; the new version puts CUSTNO first, widens AMOUNT to 10,
  // adds PHONE and drops NOTES. Each record's text has to follow its own field order.
  files.push_back({"examples/old/Orders.dbf", table_builder()
                                                  .field("AMOUNT", 'N', 8, 2)
                                                  .field("CUSTNO", 'C', 6)
                                                  .field("NOTES", 'M', 10)
                                                  .record(right("149.90", 8) + left("A00017", 6) + right("", 10))
                                                  .build()});
  // Against the new file, MCOUNT changes from number to character, MFLAG is only here, MDATE is
  // only there, and MNAME grows from 3 letters to 5.
  files.push_back({"examples/old/SETUP.MEM",
                   memfile_builder().number("MCOUNT").logical("MFLAG").character("MNAME", "abc").build()});
  files.push_back({"examples/new/ORDERS.DBF", table_builder()
                                                  .field("CUSTNO", 'C', 6)
                                                  .field("AMOUNT", 'N', 10, 2)
                                                  .field("PHONE", 'C', 14)
                                                  .record(left("A00017", 6) + right("149.90", 10) + left("555-0100", 14))
                                                  .build()});
  // No record is added, so this table has a structure but no rows.
  files.push_back({"examples/new/parts.dbf", table_builder().field("PARTNO", 'C', 8).field("QTY", 'N', 5).build()});
  files.push_back({"examples/new/setup.mem",
                   memfile_builder().character("MCOUNT", "7").date("MDATE").character("MNAME", "abcde").build()});
}

}  // namespace fixtures
