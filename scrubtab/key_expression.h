// The key and FOR expressions of index files, evaluated on a table's records as the xBase languages
// evaluate them: field names (with the table's alias or FIELD-> before them), string and number
// literals, + and - on strings and numbers, the comparison and logical operators, and the
// functions UPPER, LOWER, LEFT, RIGHT, SUBSTR, PADR, PADL, STR, DTOS, DESCEND, IIF, EMPTY,
// DELETED, TRIM, RTRIM, LTRIM, ALLTRIM, LEN, VAL, RECNO and TRANSFORM (of a number, by a picture
// of nines), matched without regard to letter
// case and abbreviated to four letters at the least. An expression that uses anything else (a
// function of the user's, a memory variable, a setting) is not evaluated: it is not guessed at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scrubtab/loading.h"

namespace scrubtab {

// A value of an expression.
struct key_value {
  enum class kind { text, number, date, logical };
  kind type = kind::text;
  std::string text;         // text
  double number = 0;        // number
  int width = 10;           // number: the width STR() gives it without one
  int decimals = 0;         // number: the decimals STR() gives it without them
  std::int64_t julian = 0;  // date: the Julian day number, 0 for an empty date
  bool logical = false;     // logical
  bool integer = false;     // number: the value of an Integer (I) field
};

struct expression_node;

class key_expression {
 public:
  // Parses `text` against the fields of `table` (whose alias is `alias`, the table's name);
  // `evaluable()` tells whether it can be evaluated.
  key_expression(const std::string& text, const checked_table& table, const std::string& alias);
  ~key_expression();
  key_expression(key_expression&&) noexcept;
  key_expression& operator=(key_expression&&) noexcept;

  bool evaluable() const { return root_ != nullptr; }

  // The value on `record` (record_size bytes), record number `n` from 1. STR() without a width
  // takes 10 when `str_ten` (dBASE, FoxPro), else the field's width (Clipper, xBase runtimes).
  key_value evaluate(const std::uint8_t* record, std::uint64_t n, bool str_ten) const;

  // Whether the expression holds STR() of a field without a width, whose length depends on the
  // language that wrote the index.
  bool language_dependent() const { return language_dependent_; }

  // Where the expression is character fields joined by + alone (the commonest key), the byte
  // ranges of the record, as offset and width, that make its value in order; else empty.
  std::vector<std::pair<std::size_t, std::size_t>> joined_fields() const;

 private:
  std::unique_ptr<expression_node> root_;
  const checked_table* table_;
  bool language_dependent_ = false;
};

// STR(value, width, decimals) as the xBase languages give it: right-aligned, rounded to the
// decimals, asterisks when it does not fit.
std::string str_of(double value, int width, int decimals);

// The Julian day number of a date YYYYMMDD, and the text of one; 0 and "        " for an empty
// date.
std::int64_t julian_of(const std::string& yyyymmdd);
std::string dtos_of(std::int64_t julian);

}  // namespace scrubtab
