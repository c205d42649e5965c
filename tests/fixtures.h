// The catalogue of every fixture file the project ships: the sample data in examples/ and the
// input files of the golden cases. The files are committed; make_fixtures writes them anew from
// this catalogue, and a test checks that the committed ones still match it.
#pragma once

#include <string>
#include <vector>

#include "tests/table_builder.h"

namespace fixtures {

struct fixture {
  std::string path;  // relative to the project's root
  bytes content;
};

using catalogue = std::vector<fixture>;

void add_example_fixtures(catalogue& files);
void add_tabshape_fixtures(catalogue& files);
void add_pairscan_fixtures(catalogue& files);
void add_scrubtab_fixtures(catalogue& files);

// The damaged sample table: the customer structure (NAME C 20, BALANCE N 10.2, PAID L 1) with a
// header that announces 6 records over 7, a deletion marker 0 in record 3, and a byte 7 after two
// letters of NAME in record 5. Header size 129, record size 32.
bytes damaged_customer_table();

catalogue all_fixtures();

}  // namespace fixtures
