/*
 * Checks type_word on the five known type bytes and on others that take its default.
 */
#include "pairscan/report.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(TypeWord, EveryTypeByte) {
  // Lower-case 'c' and 'n' show that the match is exact.
  const struct {
    std::uint8_t type;
    const char* expected;
  } cases[] = {{'C', " Char "}, {'D', " Date "}, {'L', " Log  "}, {'M', " Memo "}, {'N', " Num  "},
               {'F', " ?Bug?"}, {'c', " ?Bug?"}, {'n', " ?Bug?"}, {0, " ?Bug?"},   {0xC3, " ?Bug?"}};
  for (const auto& c : cases) EXPECT_STREQ(c.expected, pairscan::type_word(c.type)) << int{c.type};
}

}  // namespace
