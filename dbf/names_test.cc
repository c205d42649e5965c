/*
 * Runs each names function over a table of inputs and expected results, and adds the input to the
 * failure message so that the failing row can be told apart. The rows dwell on separators,
 * repeated dots, bytes above 127 and empty text.
 */
#include "dbf/names.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramName, Derive) {
  // A slash or a drive colon does not separate, so both stay in the result, while a path that ends
  // in a backslash leaves an empty name.
  const struct {
    const char* own_path;
    const char* expected;
  } cases[] = {
      {"C:\\UTIL\\LISTER.EXE", "LISTER"},
      {"C:\\A.B\\LISTER", "LISTER"},
      {"C:\\UTIL\\TAB.V2.EXE", "TAB"},
      {"C:\\UTIL\\", ""},
      {"lister.exe", "lister"},
      {"sub/lister", "sub/lister"},
      {"sub/lister.exe", "sub/lister"},
      {"c:lister.exe", "c:lister"},
      {"\\build\\tabshape", "tabshape"},
      {".\\build\\Tab\x81shape.exe", "Tab\x81shape"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, dbf::derive_program_name(c.own_path)) << c.own_path;
}

TEST(AsciiUpper, OnlyTheLettersAToZ) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"abc xyz", "ABC XYZ"},
      {"`az{", "`AZ{"},  // the bytes next to a and z stay
      {"@AZ[", "@AZ["},
      {"caf\xc3\xa9 \xe9\xff", "CAF\xc3\xa9 \xe9\xff"},  // no byte above 127 changes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, dbf::ascii_upper(c.text)) << c.text;
}

TEST(TablePath, Normalise) {
  const std::string fifty_five(55, 'a');
  // The name "cust." gets no suffix because its last component already holds a dot. A hex escape
  // takes in every hex digit after it, so a letter from a to f placed right behind \x80 would
  // change the byte.
  const struct {
    std::string argument;
    std::string expected;
  } cases[] = {
      {"cust", "CUST.DBF"},
      {"Cust.dbf", "CUST.DBF"},
      {"c:\\data.old\\cust", "C:\\DATA.OLD\\CUST.DBF"},
      {"data/cust", "DATA/CUST.DBF"},
      {"data.old/Cust", "DATA.OLD/CUST.DBF"},
      {"cust.", "CUST."},
      {"c:cust", "C:CUST.DBF"},
      {"cust.txt", "CUST.TXT"},
      {"CUST.dBf", "CUST.DBF"},
      {"", ".DBF"},
      {"caf\xe9\x80z", "CAF\xe9\x80Z.DBF"},
      {fifty_five, std::string(55, 'A') + ".DBF"},
      {std::string(200, 'x'), std::string(200, 'X') + ".DBF"},  // never cut
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, dbf::normalise_table_path(c.argument)) << c.argument;
}

TEST(InfoRequest, OnlyTheSoleArgumentAsks) {
  using dbf::info_request;
  // The match is exact, so another case, a single dash or a trailing space gives none. The last
  // row passes an empty list, which must be turned away before args[1] is read.
  const struct {
    std::vector<std::string> args;
    info_request expected;
  } cases[] = {
      {{"tabshape", "--help"}, info_request::help},
      {{"tabshape", "--version"}, info_request::version},
      {{"tabshape", "--help", "x"}, info_request::none},
      {{"pairscan", "old", "--version"}, info_request::none},
      {{"tabshape", "--HELP"}, info_request::none},
      {{"tabshape", "-help"}, info_request::none},
      {{"tabshape", "--help "}, info_request::none},
      {{"tabshape", "./--help"}, info_request::none},
      {{"tabshape"}, info_request::none},
      {{}, info_request::none},
  };
  for (const auto& c : cases) {
    // The brackets make a trailing space, as in "--help ", visible in the failure message.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(c.expected, dbf::sole_info_request(c.args)) << shown;
  }
}

}  // namespace
