/*
 * Joins the example files and the three programs' golden-case files into one catalogue.
 */
#include "tests/fixtures.h"

namespace fixtures {

catalogue all_fixtures() {
  catalogue files;
  add_example_fixtures(files);
  add_tabshape_fixtures(files);
  add_pairscan_fixtures(files);
  add_scrubtab_fixtures(files);
  return files;
}

}  // namespace fixtures
