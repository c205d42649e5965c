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

catalogue all_fixtures();

}  // namespace fixtures
