#include "pairscan/pair.h"

#include <gtest/gtest.h>

namespace {

TEST(NameOrder, BytewiseUnsigned) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"AB.DBF", "ABC.DBF", -1},  // the dot sorts below the letter C
      {"X.DBF", "X.MEM", -1},
      {"X.MEM", "X.DBF", 1},
      {"ORDERS.DBF", "ORDERS.DBF", 0},
      {"AB", "ABC", -1},  // a name that ends first sorts first
      {"ABC", "AB", 1},
      {"", "A", -1},
      {"", "", 0},
      {"Z.DBF", "\xc3\x89.DBF", -1},  // bytes above 127 sort after the letters
      {"\xff\xff", "\xff", 1},
      {"NAME", "Name", -1},
  };
  for (const auto& c : cases) {
    const int order = pairscan::name_order(c.a, c.b);
    EXPECT_EQ(c.expected, order < 0 ? -1 : order > 0 ? 1 : 0) << c.a << " against " << c.b;
  }
}

}  // namespace
