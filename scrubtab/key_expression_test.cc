// The key and FOR expressions of index files on one record: what each evaluates to, and which
// are not evaluated.
#include "scrubtab/key_expression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using scrubtab::key_value;

// A table of NAME C 10, QTY N 8.2, SEEN D, OK L and N I (4 bytes), and one record of it.
struct one_record {
  scrubtab::checked_table table;
  std::vector<std::uint8_t> record;

  explicit one_record(const std::string& seen = "20240229") {
    const struct {
      const char* name;
      std::uint8_t type;
      std::uint8_t width;
      std::uint8_t decimals;
    } fields[] = {
        {"NAME", 'C', 10, 0}, {"QTY", 'N', 8, 2}, {"SEEN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"N", 'I', 4, 0}};
    std::uint16_t offset = 1;
    for (const auto& f : fields) {
      scrubtab::field_slot slot{};
      std::strcpy(slot.name, f.name);
      slot.type = f.type;
      slot.record_offset = offset;
      slot.width = f.width;
      slot.decimals = f.decimals;
      table.field_table.push_back(slot);
      offset = static_cast<std::uint16_t>(offset + f.width);
    }
    table.header.record_size = offset;
    const std::string bytes = " Smith        12.50" + seen + "T";
    record.assign(bytes.begin(), bytes.end());
    for (const std::uint8_t b : {42, 0, 0, 0}) record.push_back(b);
  }

  key_value value_of(const std::string& text, bool str_ten = false) const {
    const scrubtab::key_expression e(text, table, "t");
    EXPECT_TRUE(e.evaluable()) << text;
    if (!e.evaluable()) return {};
    return e.evaluate(record.data(), 7, str_ten);
  }
  std::string text_of(const std::string& text, bool str_ten = false) const {
    const key_value v = value_of(text, str_ten);
    EXPECT_EQ(key_value::kind::text, v.type) << text;
    EXPECT_GE(v.width, 0) << text << " not evaluated on the record";
    return v.text;
  }
};

TEST(KeyExpression, TheKeysOfTextFunctionsFieldsAndOperators) {
  const one_record r;
  const struct {
    const char* expression;
    const char* key;
  } cases[] = {
      {"NAME", "Smith     "},
      {"nAmE", "Smith     "},
      {"t->NAME", "Smith     "},
      {"FIELD->name", "Smith     "},
      {"UPPER(NAME)", "SMITH     "},
      {"lower(name)", "smith     "},
      {"SUBS(NAME,2,3)", "mit"},
      {"SUBSTR(NAME,4)", "th     "},
      {"LEFT(NAME,2)+RIGHT(NAME,3)", "Sm   "},
      {"TRIM(NAME)+'|'", "Smith|"},
      {"PADR(ALLTRIM(NAME),8,'*')", "Smith***"},
      {"PADL(NAME,3)", "Smi"},
      {"PADL(QTY,7,\"0\")", "0012.50"},  // a number pads as its digits
      {"PADL(N,5,'0')", "00042"},
      {"NAME-'x'", "Smithx     "},  // the left text's trailing blanks go to the end
      {"STR(QTY,8,2)", "   12.50"},
      {"STR(QTY,4)", "  13"},  // rounded half away from zero
      {"STR(QTY*3,5,1)", " 37.5"},
      {"STR(N,5)", "   42"},
      {"STR(RECNO(),7)", "      7"},
      {"DTOS(SEEN)", "20240229"},
      {"DTOS(SEEN+1)", "20240301"},
      {"IIF(OK,'Y','N')", "Y"},
      {"IIF(QTY>20,'big','small')", "small"},
      {"STR(LEN(NAME),2)+STR(VAL('3.25')*2,5,2)", "10 6.50"},
      {"NAME+DTOS(SEEN)+STR(QTY,8,2)", "Smith     20240229   12.50"},
      {"[a]+'b'+\"c\"", "abc"},
      {"TRANSFORM(QTY,'999.99')", " 12.50"},  // a picture of nines is STR()
      {"TRAN(QTY*100,'999.99')", "***.**"},
      {"TRANSFORM(-QTY,'9999')", " -13"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, r.text_of(c.expression)) << c.expression;
}

TEST(KeyExpression, ConditionsAsForClausesUseThem) {
  const one_record r;
  const struct {
    const char* expression;
    bool kept;
  } cases[] = {
      {"QTY > 10 .AND. !DELETED()", true},
      {"QTY >= 12.5 .and. QTY <= 12.5", true},
      {"NAME = 'Sm'", true},
      {"NAME == 'Sm'", false},
      {"NAME <> 'Sm'", false},
      {"NAME # 'Jones'", true},
      {"'mit' $ NAME", true},
      {".NOT. OK", false},
      {"OK .OR. QTY < 0", true},
      {"EMPTY(NAME) .OR. EMPTY(SEEN)", false},
      {"SEEN > SEEN - 1", true},
      {"N = 42 .AND. (QTY - 2.5) = 10", true},
  };
  for (const auto& c : cases) {
    const key_value v = r.value_of(c.expression);
    EXPECT_EQ(key_value::kind::logical, v.type) << c.expression;
    EXPECT_EQ(c.kept, v.logical) << c.expression;
  }
  const one_record empty_date("        ");
  EXPECT_TRUE(empty_date.value_of("EMPTY(SEEN)").logical);
  EXPECT_EQ("        ", empty_date.text_of("DTOS(SEEN)"));
}

// STR() of a field without a width: the field's width in Clipper and the xBase runtimes, 10 in
// dBASE and FoxPro; of anything but a lone field it is not taken.
TEST(KeyExpression, StrWithoutAWidth) {
  const one_record r;
  const scrubtab::key_expression e("STR(QTY)", r.table, "t");
  EXPECT_TRUE(e.language_dependent());
  EXPECT_EQ("   12.50", r.text_of("STR(QTY)", false));
  EXPECT_EQ("        13", r.text_of("STR(QTY)", true));
  EXPECT_FALSE(scrubtab::key_expression("STR(QTY+1)", r.table, "t").evaluable());
  EXPECT_FALSE(scrubtab::key_expression("STR(QTY,8)", r.table, "t").language_dependent());
}

// What is not evaluated is not guessed at: functions of the user's or not known here, memory
// variables, another table's alias, abbreviations under four letters, broken syntax.
TEST(KeyExpression, WhatIsNotEvaluated) {
  const one_record r;
  for (const char* text : {"MYKEY(NAME)", "M_CODE", "OTHER->NAME", "SUB(NAME,2)", "NAME +", "(NAME", "'open",
                           "NAME NAME", "", "UPPER(NAME"}) {
    EXPECT_FALSE(scrubtab::key_expression(text, r.table, "t").evaluable()) << text;
  }
  // Nested deeper than a key needs: refused, the stack untouched.
  EXPECT_TRUE(scrubtab::key_expression(std::string(20, '(') + "NAME" + std::string(20, ')'), r.table, "t")
                  .evaluable());
  for (const std::string& deep : {std::string(480, '(') + "NAME" + std::string(480, ')'),
                                  std::string(480, '-') + "QTY", std::string(480, '!') + "OK"}) {
    EXPECT_FALSE(scrubtab::key_expression(deep, r.table, "t").evaluable());
  }
  // Parsed, but of types that do not go together: not evaluated on the record.
  for (const char* text : {"NAME+QTY", "UPPER(QTY)", "DTOS(NAME)", "QTY/0", "SUBSTR(NAME,0)",
                           "TRANSFORM(QTY,'@Z 999.99')", "TRANSFORM(NAME,'!!!')"}) {
    const scrubtab::key_expression e(text, r.table, "t");
    ASSERT_TRUE(e.evaluable()) << text;
    EXPECT_LT(e.evaluate(r.record.data(), 7, false).width, 0) << text;
  }
}

TEST(KeyExpression, NumbersAndDatesAsTheLanguagesWriteThem) {
  EXPECT_EQ("  3", scrubtab::str_of(2.5, 3, 0));
  EXPECT_EQ(" -3", scrubtab::str_of(-2.5, 3, 0));
  EXPECT_EQ("***", scrubtab::str_of(1234, 3, 0));
  EXPECT_EQ(" 0.00", scrubtab::str_of(-0.001, 5, 2));
  // On the decimal digits, not the double just below them.
  EXPECT_EQ(" 12.35", scrubtab::str_of(12.345, 6, 2));
  EXPECT_EQ("1.01", scrubtab::str_of(1.005, 4, 2));
  EXPECT_EQ("10.00", scrubtab::str_of(9.995, 5, 2));
  EXPECT_EQ("**", scrubtab::str_of(99.5, 2, 0));
  EXPECT_EQ("-1", scrubtab::str_of(-0.5, 2, 0));
  EXPECT_EQ(2451545, scrubtab::julian_of("20000101"));
  EXPECT_EQ("20000101", scrubtab::dtos_of(2451545));
  EXPECT_EQ("19000301", scrubtab::dtos_of(scrubtab::julian_of("19000228") + 1));  // 1900 no leap year
  EXPECT_EQ(0, scrubtab::julian_of("        "));
  EXPECT_EQ(0, scrubtab::julian_of("2024 101"));
  EXPECT_EQ("        ", scrubtab::dtos_of(0));
}

}  // namespace
