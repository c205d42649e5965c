// Input tables of the scrubtab golden cases, and the tables expected after the writing runs.
#include "tests/fixtures.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace fixtures {
namespace {

const std::string cases = "tests/golden/scrubtab/";

// In the damaged sample: the record count at offset 4, and the deletion marker of record 3 at
// 129 + 2 * 32.
bytes repaired_damaged_table() {
  auto table = damaged_customer_table();
  table[4] = 7;
  table[193] = ' ';
  return table;
}

bytes marker_repaired_damaged_table() {
  auto table = damaged_customer_table();
  table[193] = ' ';
  return table;
}

// The six field tests, each failed by one field, between fields that pass; then a clean record
// and records whose fields hold bytes their types do not accept.
bytes field_checks_table() {
  return table_builder()
      .field("KIND", 'c', 3)
      .field("NOTE", 'C', 6, 1)
      .field("WHEN", 'D', 10, 2)
      .field("FLAG", 'L', 2)
      .field("DAY", 'D', 6)
      .field("MEMO", 'M', 4)
      .field("AMOUNT", 'N', 7, 4)
      .field("OK", 'L', 1)
      .record("xyz" + left("Notes", 6) + "19991231  " + "T " + "991231" + "\x01\x02\x03\x04" +
              right("-1.5", 7) + "Y")
      .record("\x01\x02\x03" + left("ab\x80", 6) + "1999/12/31" + "t " + "12345x" +
              std::string("\xff\xfe\x00\x01", 4) + right("+1", 7) + "y")
      .record("   " + std::string("\0ok   ", 6) + right("", 10) + "  " + right("", 6) + "    " +
              std::string("12\0    ", 7) + "?")
      .build();
}

// One Logical field of width 2 per way of storing a name, so that each name is shown once.
bytes names_table() {
  return table_builder()
      .field("CODE", 'L', 2)  // the other seven bytes NUL
      .field("CODE       ", 'L', 2)
      .field("ABCDEFGHIJK", 'L', 2)
      .field("           ", 'L', 2)
      .field(" X         ", 'L', 2)
      .build();
}

bytes deleted_table() {
  return table_builder()
      .field("CODE", 'C', 4)
      .field("QTY", 'N', 3)
      .record("A-01 12")
      .record(
          "B\x01"
          "02 1x",
          '*')
      .record("C-03  7")
      .build();
}

bytes trailing_bytes_table() {
  return table_builder()
      .field("CODE", 'C', 4)
      .field("QTY", 'N', 3)
      .record("A-01 12")
      .record("B-02  3", '*')
      .trailer(std::string(" Z-0", 4) + "\x1a")
      .build();
}

// Records of one byte: the 0x1A after them is a record of its own.
bytes one_byte_records_table() { return table_builder().record("").record("", '*').record_count(2).build(); }

bytes orders_table() {
  return table_builder()
      .field("ORDERNO", 'N', 5)
      .field("SHIPPED", 'D', 8)
      .record(right("1", 5) + "20240105")
      .record(right("2", 5) + "        ", '#')
      .record(right("3", 5) + "20240212")
      .build();
}

bytes orders_repaired() {
  auto table = orders_table();
  table[table_builder::record_start(table, 1)] = ' ';
  return table;
}

// Records of 8 bytes while the fields need 1 + 5 + 10 + 1: NOTE ends with the record after two
// of its bytes, and FLAG lies wholly past it.
bytes short_records_table() {
  return table_builder()
      .field("QTY", 'N', 5)
      .field("NOTE", 'C', 10)
      .field("FLAG", 'L', 1)
      .record_size(8)
      .record(right("12", 5) + "ab")
      .record(right("34", 5) + "a\x01")
      .record(right("5x", 5) + "  ")
      .build();
}

// A header that ends beyond the end of the file: no record can be read.
bytes header_beyond_file_table() {
  auto table = table_builder().field("CODE", 'C', 5).header_size(80).record("abcde").record("fghij").build();
  table.resize(66);
  return table;
}

// A table whose first byte, 2, marks the dBase II layout, with a bad marker in record 2 and a
// count one short: with writing on, neither is written.
bytes dbase_ii_table() {
  auto table = table_builder()
                   .field("ITEM", 'C', 8)
                   .field("QTY", 'N', 4)
                   .record(left("BOLT", 8) + right("12", 4))
                   .record(left("NUT", 8) + right("40", 4), '#')
                   .record(left("WASHER", 8) + right("7", 4))
                   .record_count(2)
                   .build();
  table[0] = 2;
  return table;
}

// The memo cases: a table of `version` with a CODE and the given pointer fields, and its memo
// file beside it.
struct memo_pair {
  bytes table;
  bytes memo;
};

void put_u32_at(bytes& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// dBase III: four memos at blocks 1 to 4; the header says block 4 is the next free one, and the
// memos at 3 and 4 have lost their 0x1A 0x1A, so the one at 3 runs to the end of the file. A
// pointer of "0" holds no memo, and a left-justified one points where it says.
memo_pair dbase_iii_memo_pair() {
  built_memo memo = build_memo(memo_kind::dbase_iii, 512, {"first", "second", "third", "fourth"});
  put_u32_at(memo.file, 0, 4);
  for (std::size_t at : {3 * 512 + 5, 3 * 512 + 6, 4 * 512 + 6, 4 * 512 + 7}) memo.file[at] = ' ';
  auto table = table_builder()
                   .field("CODE", 'C', 2)
                   .field("NOTES", 'M', 10)
                   .record("a1" + memo_pointer(1))
                   .record("a2" + memo_pointer(2))
                   .record("a3" + right("", 10))
                   .record("a4" + right("12x", 10))
                   .record("a5" + memo_pointer(0))
                   .record("a6" + memo_pointer(9))
                   .record("a7" + memo_pointer(4))
                   .record("a8" + memo_pointer(1))
                   .record("a9" + right("zz", 10), '*')  // deleted: not examined
                   .record("b1" + memo_pointer(3))
                   .record("b2" + left("1", 10))
                   .build();
  table[0] = 0x83;
  return {table, memo.file};
}

// dBase IV, the block size 0 in the header (512): the mark of the memo at block 2 is gone, the
// length of the one at 3 reaches past the end; bytes 0-3, the head of the freed blocks, say 1.
memo_pair dbase_iv_memo_pair() {
  built_memo memo = build_memo(memo_kind::dbase_iv, 0, {"one", "two", "three"});
  put_u32_at(memo.file, 0, 1);
  memo.file[2 * 512] = 0;
  put_u32_at(memo.file, 3 * 512 + 4, 600);
  auto table = table_builder()
                   .field("CODE", 'C', 2)
                   .field("NOTES", 'M', 10)
                   .field("PICTURE", 'B', 10)
                   .record("a1" + memo_pointer(1) + right("", 10))
                   .record("a2" + memo_pointer(2) + right("", 10))
                   .record("a3" + memo_pointer(3) + memo_pointer(1))
                   .build();
  table[0] = 0x8B;
  return {table, memo.file};
}

// FoxPro of the 0x30 family, 64-byte blocks, so the header holds blocks 0 to 7; 4-byte pointers
// in an M and a W field. The length of the memo at 8 has grown to reach into block 10, where the
// next memo starts; the one at 12 is said to be longer than the file; the next free block is set
// back to 13, where the last memo lies.
memo_pair foxpro_memo_pair() {
  built_memo memo =
      build_memo(memo_kind::foxpro, 64, {std::string(70, 'x'), "ten", "eleven", "twelve", "13"});
  memo.file[3] = 13;
  memo.file[8 * 64 + 7] = 150;
  memo.file[12 * 64 + 7] = 200;
  auto table = table_builder()
                   .field("CODE", 'C', 2)
                   .field("NOTES", 'M', 4)
                   .field("PHOTO", 'W', 4)
                   .record("a1" + memo_pointer(8, 4) + memo_pointer(0, 4))
                   .record("a2" + memo_pointer(10, 4) + memo_pointer(10, 4))
                   .record("a3" + memo_pointer(5, 4) + memo_pointer(40, 4))
                   .record("a4" + memo_pointer(12, 4) + memo_pointer(13, 4))
                   .record("a5" + memo_pointer(11, 4) + memo_pointer(0, 4))
                   .build();
  table[0] = 0x30;
  return {table, memo.file};
}

// A FoxPro memo file whose header gives the block size 0.
bytes foxpro_memo_without_block_size() {
  built_memo memo = build_memo(memo_kind::foxpro, 64, {"text"});
  memo.file[7] = 0;
  return memo.file;
}

bytes foxpro_table(std::uint8_t version, const std::vector<std::string>& records) {
  table_builder builder;
  builder.field("CODE", 'C', 2).field("NOTES", 'M', 10);
  for (const auto& record : records) builder.record(record);
  auto table = builder.build();
  table[0] = version;
  return table;
}

void add_memo_fixtures(catalogue& files) {
  const memo_pair iii = dbase_iii_memo_pair();
  files.push_back({cases + "memo_dbase_iii/input/Notes.dbf", iii.table});
  files.push_back({cases + "memo_dbase_iii/input/notes.dbt", iii.memo});
  const memo_pair iv = dbase_iv_memo_pair();
  files.push_back({cases + "memo_dbase_iv/input/PARTS.DBF", iv.table});
  files.push_back({cases + "memo_dbase_iv/input/PARTS.DBT", iv.memo});
  const memo_pair fox = foxpro_memo_pair();
  files.push_back({cases + "memo_foxpro/input/stock.dbf", fox.table});
  files.push_back({cases + "memo_foxpro/input/Stock.Fpt", fox.memo});
  files.push_back({cases + "memo_missing/input/EMPTY.DBF", foxpro_table(0xF5, {})});
  files.push_back(
      {cases + "memo_invalid_header/input/LOG.DBF", foxpro_table(0xF5, {"a1" + memo_pointer(8)})});
  files.push_back({cases + "memo_invalid_header/input/LOG.FPT", foxpro_memo_without_block_size()});
  // Without pointer fields no memo file is looked for.
  files.push_back({cases + "memo_no_pointers/input/CUSTOMER.DBF",
                   table_builder().field("NAME", 'C', 8).field("SIZE", 'M', 8).record("Ann").build()});
}

}  // namespace

void add_scrubtab_fixtures(catalogue& files) {
  files.push_back({cases + "option_before_name/input/DAMAGED.DBF", damaged_customer_table()});
  files.push_back({cases + "rejected_word/input/Damaged.DBF", damaged_customer_table()});

  files.push_back({cases + "report/input/customer.dbf", damaged_customer_table()});
  files.push_back({cases + "repair/input/CUSTOMER.DBF", damaged_customer_table()});
  files.push_back({cases + "repair/after/CUSTOMER.DBF", repaired_damaged_table()});
  files.push_back({cases + "repaired_again/input/Customer.Dbf", repaired_damaged_table()});
  files.push_back({cases + "environment/input/Damaged.dbf", damaged_customer_table()});
  files.push_back({cases + "environment/after/Damaged.dbf", repaired_damaged_table()});
  files.push_back({cases + "no_messages/input/damaged.dbf", damaged_customer_table()});
  files.push_back({cases + "no_messages/after/damaged.dbf", marker_repaired_damaged_table()});

  files.push_back({cases + "field_checks/input/fields.dbf", field_checks_table()});
  files.push_back({cases + "names/input/NAMES.DBF", names_table()});
  files.push_back({cases + "set_deleted_off/input/Stock.DBF", deleted_table()});
  files.push_back({cases + "trailing_bytes/input/parts.dbf", trailing_bytes_table()});
  files.push_back({cases + "no_records/input/EMPTY.DBF", table_builder().field("CODE", 'C', 4).build()});
  files.push_back({cases + "record_size_one/input/flags.dbf", one_byte_records_table()});
  files.push_back(
      {cases + "record_size_zero/input/ZERO.dbf",
       table_builder().field("CODE", 'C', 5).record_size(0).record_count(4).trailer("abc\x1a").build()});
  files.push_back({cases + "header_below_32/input/tiny.dbf", table_builder().header_size(31).build()});
  files.push_back({cases + "record_size_60000/input/BIG.DBF",
                   table_builder().field("NAME", 'C', 200).field("PAID", 'L', 3).record_size(60000).build()});
  files.push_back({cases + "fields_past_record/input/Short.dbf", short_records_table()});
  files.push_back({cases + "header_beyond_file/input/cut.DBF", header_beyond_file_table()});
  files.push_back({cases + "directory/input/data/ORDERS.dbf", orders_table()});
  files.push_back({cases + "directory/after/data/ORDERS.dbf", orders_repaired()});
  files.push_back({cases + "dbase_ii/input/LEDGER.DBF", dbase_ii_table()});
  add_memo_fixtures(files);
}

}  // namespace fixtures
