// Input directories of the pairscan golden cases. The names on disk are in lower, upper and
// mixed case; the program prints them upper-cased.
#include "tests/fixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace fixtures {
namespace {

const std::string cases = "tests/golden/pairscan/";

table_builder orders_old() {
  return table_builder().field("AMOUNT", 'N', 8, 2).field("CUSTNO", 'C', 6).field("NOTES", 'M', 10);
}

table_builder orders_new() {
  return table_builder().field("CUSTNO", 'C', 6).field("AMOUNT", 'N', 10, 2).field("PHONE", 'C', 14);
}

memfile_builder setup_old() {
  return memfile_builder().number("MCOUNT").logical("MFLAG").character("MNAME", "abc");
}

memfile_builder setup_new() {
  return memfile_builder().character("MCOUNT", "7").date("MDATE").character("MNAME", "abcde");
}

bytes one_field(const std::string& name, char type = 'C', std::uint8_t width = 1) {
  return table_builder().field(name, type, width).build();
}

bytes with_raw_name(bytes file, std::size_t at, const char (&raw)[12]) {
  std::memcpy(file.data() + at, raw, 11);
  return file;
}

bytes cut(bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

void add_examples(catalogue& files) {
  // Two directories whose pairs hold the same structures: only the one-sided files show. The old
  // directory's files are in lower case, the new one's in upper case, and the directory names
  // in mixed and upper case.
  const std::string listing = cases + "listing_example/input/";
  files.push_back({listing + "Old/cust.dbf", one_field("NAME", 'C', 20)});
  files.push_back({listing + "Old/orders.dbf", orders_old().build()});
  files.push_back({listing + "Old/setup.mem", setup_old().build()});
  files.push_back({listing + "NEW/ORDERS.DBF", orders_old().build()});
  files.push_back({listing + "NEW/PARTS.DBF", one_field("PARTNO", 'C', 8)});
  files.push_back({listing + "NEW/SETUP.MEM", setup_old().build()});

  const std::string fields = cases + "field_example/input/";
  files.push_back({fields + "old/Orders.Dbf", orders_old().build()});
  files.push_back({fields + "new/orders.dbf", orders_new().build()});

  const std::string memvars = cases + "memvar_example/input/";
  files.push_back({memvars + "apps/v1/SETUP.MEM", setup_old().build()});
  files.push_back({memvars + "apps/v2/Setup.Mem", setup_new().build()});
}

void add_listing_cases(catalogue& files) {
  // One-sided files and pairs interleaved in name order: hidden files, long names, several dots,
  // a table and a MEM file of the same base name, bytes above 127; a subdirectory and files of
  // other extensions are not listed.
  const std::string order = cases + "name_order/input/";
  files.push_back({order + "old/.Hidden.mem", memfile_builder().logical("MFLAG").build()});
  files.push_back({order + "old/ab.dbf", one_field("A")});
  files.push_back({order + "old/ABC.DBF", one_field("A")});
  files.push_back({order + "old/Long Name With Spaces.dbf", one_field("A")});
  files.push_back({order + "old/orders.v2.mem", memfile_builder().number("M").build()});
  files.push_back({order + "old/x.dbf", one_field("X")});
  files.push_back({order + "old/zz.dbf", one_field("Z")});
  files.push_back({order + "old/notes.txt", bytes{'n', 'o', 't', 'e', 's', '\n'}});
  files.push_back({order + "old/x.dbfx", one_field("X")});
  files.push_back({order + "old/sub.dbf/inner.dbf", one_field("I")});
  files.push_back({order + "new/.hidden.MEM", memfile_builder().number("MFLAG").build()});
  files.push_back({order + "new/ABC.dbf", one_field("A")});
  files.push_back({order + "new/orders.v2.dbf", one_field("O")});
  files.push_back({order + "new/X.MEM", memfile_builder().number("X").build()});
  files.push_back({order + "new/\xc3\xa9t\xc3\xa9.dbf", one_field("E")});

  // Flags: files shown, table pairs not compared, MEM pairs compared.
  const std::string flags = cases + "flag_words/input/";
  files.push_back({flags + "old/a.dbf", one_field("A")});
  files.push_back({flags + "old/t.dbf", one_field("T", 'C', 1)});
  files.push_back({flags + "old/s.mem", memfile_builder().number("M").build()});
  files.push_back({flags + "new/T.DBF", one_field("T", 'C', 2)});
  files.push_back({flags + "new/S.MEM", memfile_builder().date("M").build()});
  files.push_back({flags + "new/b.mem", memfile_builder().number("B").build()});

  // Names holding a backslash are listed and opened as the names they are: the backslash does not
  // separate there. No Windows name can hold one; Wine lists such a name but cannot open it, which
  // the case's Windows expectation shows.
  const std::string backslash = cases + "backslash_names/input/";
  files.push_back({backslash + "old/a\\b.dbf", one_field("A")});
  files.push_back({backslash + "old/a\\b.mem", memfile_builder().number("M").build()});
  files.push_back({backslash + "old/ok.dbf", one_field("A")});
  files.push_back({backslash + "new/A\\B.DBF", one_field("B")});
  files.push_back({backslash + "new/a\\b.mem", memfile_builder().date("M").build()});
  files.push_back({backslash + "new/OK.DBF", one_field("A")});

  const std::string same = cases + "same_directory/input/";
  files.push_back({same + "data/Orders.dbf", orders_old().build()});
  files.push_back({same + "data/setup.MEM", setup_old().build()});

  files.push_back({cases + "empty_and_missing/input/empty/readme.txt", bytes{'e', 'm', 'p', 't', 'y', '\n'}});

  // A directory named --help, compared like any other beside a second directory.
  files.push_back({cases + "help_beside_a_directory/input/--help/cust.dbf", one_field("NAME", 'C', 20)});
}

void add_field_cases(catalogue& files) {
  const std::string dir = cases + "field_edges/input/";

  // More than 127 fields on both sides.
  table_builder big_old;
  table_builder big_new;
  for (int i = 1; i <= 130; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%03d", i);
    big_old.field(name, 'C', 10);
    big_new.field(name, 'C', i == 130 ? 11 : 10);
  }
  big_new.field("F131", 'L', 1);
  files.push_back({dir + "old/big.dbf", big_old.build()});
  files.push_back({dir + "new/BIG.DBF", big_new.build()});

  // A header that announces three descriptors in a file that ends inside the second: the missing
  // bytes read as zero.
  const auto three = table_builder().field("FIRST", 'C', 5).field("SECOND", 'N', 7, 1).field("THIRD", 'L', 1);
  files.push_back({dir + "old/cut.dbf", cut(three.build(), 32 + 32 + 14)});
  files.push_back({dir + "new/Cut.dbf", three.build()});

  // A header size below 32 on one side: no fields.
  files.push_back({dir + "old/nofields.dbf", table_builder().header_size(31).build()});
  files.push_back({dir + "new/nofields.dbf", one_field("ONLY", 'D', 8)});

  // Names with junk after their NUL, equal up to it, and names of 11 bytes without a NUL.
  files.push_back({dir + "old/junk.dbf",
                   with_raw_name(table_builder().field("RACUM", 'N', 4).field("ELEVENBYTES", 'C', 2).build(),
                                 32, "RACUM\0\x08\x6f\x03\x00\x03")});
  files.push_back({dir + "new/junk.dbf",
                   with_raw_name(table_builder().field("RACUM", 'N', 4).field("ELEVENBYTEZ", 'C', 2).build(),
                                 32, "RACUM\0\x08\x7f\x03\x00\x03")});

  // The difference rules: decimals count for N only, type and width always; unknown types,
  // three-digit widths and names differing in case.
  files.push_back({dir + "old/types.dbf", table_builder()
                                              .field("PRICE", 'N', 9, 2)
                                              .field("CODE", 'C', 6, 1)
                                              .field("QTY", 'C', 10)
                                              .field("PIC", 'F', 10, 4)
                                              .field("TEXT", 'C', 200)
                                              .field("Name", 'C', 5)
                                              .field("SINCE", 'D', 8)
                                              .build()});
  files.push_back({dir + "new/types.dbf", table_builder()
                                              .field("SINCE", 'D', 8)
                                              .field("NAME", 'C', 5)
                                              .field("TEXT", 'C', 100)
                                              .field("PIC", 'F', 12, 4)
                                              .field("QTY", 'N', 10)
                                              .field("CODE", 'C', 6, 3)
                                              .field("PRICE", 'N', 9, 3)
                                              .build()});
}

void add_memvar_cases(catalogue& files) {
  const std::string dir = cases + "memvar_edges/input/";
  const auto two = [] { return memfile_builder().number("MCOUNT").character("MNAME", "abc"); };

  files.push_back(
      {dir + "old/bit7.mem",
       memfile_builder().entry("MN", 'N', 0, 8).entry("MD", 'D', 0, 8).entry("MC", 'C', 3, 3).build()});
  files.push_back(
      {dir + "new/bit7.mem", memfile_builder().number("MN").date("MD").character("MC", "ab").build()});

  files.push_back({dir + "old/empty.mem", bytes{}});
  files.push_back({dir + "new/empty.mem", two().build()});

  files.push_back(
      {dir + "old/invalid.mem", memfile_builder().number("MCOUNT").entry("MX", 'X', 0, 8).build()});
  files.push_back({dir + "new/invalid.mem", two().build()});

  files.push_back({dir + "old/junk.mem", with_raw_name(two().build(), 0, "MCOUNT\0\x08\x6f\x03\x00")});
  files.push_back({dir + "new/junk.mem", with_raw_name(two().build(), 0, "MCOUNT\0\x3a\x7f\x03\x00")});

  // More than 255 variables on both sides.
  memfile_builder many_old;
  memfile_builder many_new;
  for (int i = 0; i < 300; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "V%03d", i);
    many_old.character(name, "x");
    many_new.character(name, i == 150 ? "xy" : "x");
  }
  files.push_back({dir + "old/many.mem", many_old.build()});
  files.push_back({dir + "new/MANY.MEM", many_new.build()});

  files.push_back({dir + "old/onebyte.mem", memfile_builder().logical("MFLAG").build()});
  files.push_back({dir + "new/onebyte.mem", bytes{0x1a}});

  files.push_back({dir + "old/short.mem", two().build()});
  files.push_back({dir + "new/short.mem", cut(two().build(), 40 + 32 + 2)});

  files.push_back({dir + "old/stray.mem", two().build()});
  files.push_back({dir + "new/stray.mem", two().trailer("\x1a\x1a").build()});

  files.push_back({dir + "old/zero.mem", memfile_builder().entry("MX", 'C' | 0x80, 0, 0).build()});
  files.push_back({dir + "new/zero.mem", two().build()});
}

}  // namespace

void add_pairscan_fixtures(catalogue& files) {
  add_examples(files);
  add_listing_cases(files);
  add_field_cases(files);
  add_memvar_cases(files);
}

}  // namespace fixtures
