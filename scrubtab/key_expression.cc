#include "scrubtab/key_expression.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dbf/bytes.h"
#include "dbf/dbf.h"
#include "dbf/names.h"

namespace scrubtab {

// One node of a parsed expression.
struct expression_node {
  enum class kind { field, text, number, logical, call, binary, unary };
  kind type = kind::text;
  std::string name;          // the function's full name, or the operator
  std::size_t function = 0;  // a call's place in the list of functions
  std::size_t field = 0;
  key_value constant;
  std::vector<std::unique_ptr<expression_node>> operands;
};

namespace {

using node = expression_node;
using node_ptr = std::unique_ptr<expression_node>;

const char* const functions[] = {"UPPER", "LOWER", "LEFT",    "RIGHT", "SUBSTR", "PADR",    "PADL",
                                 "STR",   "DTOS",  "DESCEND", "IIF",   "EMPTY",  "DELETED", "TRIM",
                                 "RTRIM", "LTRIM", "ALLTRIM", "LEN",   "VAL",    "RECNO",   "TRANSFORM"};

// The functions by their place in `functions`.
enum class fn {
  upper,
  lower,
  left,
  right,
  substr,
  padr,
  padl,
  str,
  dtos,
  descend,
  iif,
  empty,
  deleted,
  trim,
  rtrim,
  ltrim,
  alltrim,
  len,
  val,
  recno,
  transform
};

// The function a name calls: the name itself, or a name of four letters or more that begins it.
std::string function_named(const std::string& upper) {
  for (const char* f : functions) {
    const std::string full = f;
    if (upper == full || (upper.size() >= 4 && full.compare(0, upper.size(), upper) == 0)) return full;
  }
  return "";
}

bool name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

class parser {
 public:
  parser(const std::string& text, const checked_table& table, const std::string& alias)
      : text_(text), table_(table), alias_(dbf::ascii_upper(alias)) {}

  node_ptr parse() {
    node_ptr root = disjunction();
    skip_blanks();
    if (!root || at_ != text_.size()) return nullptr;
    return root;
  }
  bool language_dependent() const { return language_dependent_; }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // Consumes `word` (a dotted operator, in any case) when it comes next.
  bool accept_word(const char* word) {
    skip_blanks();
    const std::size_t n = std::strlen(word);
    if (text_.size() - at_ < n || dbf::ascii_upper(text_.substr(at_, n)) != word) return false;
    at_ += n;
    return true;
  }
  bool accept(const char* symbol) {
    skip_blanks();
    const std::size_t n = std::strlen(symbol);
    if (text_.compare(at_, n, symbol) != 0) return false;
    at_ += n;
    return true;
  }

  static node_ptr binary(const char* op, node_ptr left, node_ptr right) {
    if (!left || !right) return nullptr;
    auto made = std::make_unique<node>();
    made->type = node::kind::binary;
    made->name = op;
    made->operands.push_back(std::move(left));
    made->operands.push_back(std::move(right));
    return made;
  }

  node_ptr disjunction() {
    node_ptr left = conjunction();
    while (left && accept_word(".OR.")) left = binary("or", std::move(left), conjunction());
    return left;
  }
  node_ptr conjunction() {
    node_ptr left = negation();
    while (left && accept_word(".AND.")) left = binary("and", std::move(left), negation());
    return left;
  }
  node_ptr negation() {
    const nesting level(depth_);
    if (depth_ > max_depth) return nullptr;
    if (accept_word(".NOT.") || (peek_bang() && accept("!"))) {
      node_ptr operand = negation();
      if (!operand) return nullptr;
      auto made = std::make_unique<node>();
      made->type = node::kind::unary;
      made->name = "not";
      made->operands.push_back(std::move(operand));
      return made;
    }
    return comparison();
  }
  bool peek_bang() {
    skip_blanks();
    return at_ < text_.size() && text_[at_] == '!' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '=');
  }
  node_ptr comparison() {
    node_ptr left = additive();
    if (!left) return nullptr;
    static const char* const operators[] = {"==", "!=", "<>", "<=", ">=", "=", "#", "<", ">", "$"};
    for (const char* op : operators) {
      if (accept(op)) return binary(op, std::move(left), additive());
    }
    return left;
  }
  node_ptr additive() {
    node_ptr left = multiplicative();
    for (;;) {
      if (!left) return nullptr;
      if (accept("+")) {
        left = binary("+", std::move(left), multiplicative());
      } else if (peek_minus() && accept("-")) {
        left = binary("-", std::move(left), multiplicative());
      } else {
        return left;
      }
    }
  }
  bool peek_minus() {
    skip_blanks();
    return at_ < text_.size() && text_[at_] == '-' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '>');
  }
  node_ptr multiplicative() {
    node_ptr left = unary();
    for (;;) {
      if (!left) return nullptr;
      if (accept("*")) {
        left = binary("*", std::move(left), unary());
      } else if (accept("/")) {
        left = binary("/", std::move(left), unary());
      } else {
        return left;
      }
    }
  }
  node_ptr unary() {
    const nesting level(depth_);
    if (depth_ > max_depth) return nullptr;
    if (peek_minus() && accept("-")) {
      node_ptr operand = unary();
      if (!operand) return nullptr;
      auto made = std::make_unique<node>();
      made->type = node::kind::unary;
      made->name = "-";
      made->operands.push_back(std::move(operand));
      return made;
    }
    return primary();
  }

  node_ptr primary() {
    const nesting level(depth_);
    if (depth_ > max_depth) return nullptr;
    skip_blanks();
    if (at_ >= text_.size()) return nullptr;
    const char c = text_[at_];
    if (accept("(")) {
      node_ptr inner = disjunction();
      if (!inner || !accept(")")) return nullptr;
      return inner;
    }
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const std::size_t end = text_.find(close, at_ + 1);
      if (end == std::string::npos) return nullptr;
      auto made = std::make_unique<node>();
      made->type = node::kind::text;
      made->constant.type = key_value::kind::text;
      made->constant.text = text_.substr(at_ + 1, end - at_ - 1);
      at_ = end + 1;
      return made;
    }
    if ((c >= '0' && c <= '9') ||
        (c == '.' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9')) {
      std::size_t end = at_;
      while (end < text_.size() && ((text_[end] >= '0' && text_[end] <= '9') || text_[end] == '.')) ++end;
      const std::string digits = text_.substr(at_, end - at_);
      at_ = end;
      auto made = std::make_unique<node>();
      made->type = node::kind::number;
      made->constant.type = key_value::kind::number;
      made->constant.number = std::strtod(digits.c_str(), nullptr);
      const std::size_t dot = digits.find('.');
      made->constant.decimals = dot == std::string::npos ? 0 : static_cast<int>(digits.size() - dot - 1);
      return made;
    }
    if (accept_word(".T.") || accept_word(".F.")) {
      auto made = std::make_unique<node>();
      made->type = node::kind::logical;
      made->constant.type = key_value::kind::logical;
      made->constant.logical = dbf::ascii_upper(text_.substr(at_ - 2, 1)) == "T";
      return made;
    }
    if (!name_start(c)) return nullptr;
    std::size_t end = at_;
    while (end < text_.size() && name_char(text_[end])) ++end;
    std::string name = dbf::ascii_upper(text_.substr(at_, end - at_));
    at_ = end;
    if (accept("->")) {
      // The table's alias, or FIELD, before a field's name.
      if (name != alias_ && name != "FIELD" && name != "_FIELD") return nullptr;
      skip_blanks();
      std::size_t field_end = at_;
      while (field_end < text_.size() && name_char(text_[field_end])) ++field_end;
      if (field_end == at_) return nullptr;
      name = dbf::ascii_upper(text_.substr(at_, field_end - at_));
      at_ = field_end;
      return field(name);
    }
    if (accept("(")) return call(name);
    return field(name);
  }

  node_ptr field(const std::string& upper) {
    // A name is significant to its first 10 letters, as a descriptor holds them; a name that
    // then fits two fields (of a table of longer names) is not taken.
    const std::string wanted = upper.substr(0, 10);
    std::size_t found = table_.field_table.size();
    for (std::size_t i = 0; i < table_.field_table.size(); ++i) {
      if (dbf::ascii_upper(table_.field_table[i].name) != wanted) continue;
      if (found != table_.field_table.size()) return nullptr;
      found = i;
    }
    if (found == table_.field_table.size()) return nullptr;  // a memory variable, or no such field
    const std::uint8_t type = table_.field_table[found].type;
    if (type != 'C' && type != 'N' && type != 'F' && type != 'D' && type != 'L' && type != 'I')
      return nullptr;
    auto made = std::make_unique<node>();
    made->type = node::kind::field;
    made->field = found;
    return made;
  }

  node_ptr call(const std::string& upper) {
    const std::string function = function_named(upper);
    if (function.empty()) return nullptr;
    auto made = std::make_unique<node>();
    made->type = node::kind::call;
    made->name = function;
    made->function = static_cast<std::size_t>(std::find_if(std::begin(functions), std::end(functions),
                                                           [&](const char* f) { return function == f; }) -
                                              std::begin(functions));
    if (!accept(")")) {
      do {
        node_ptr argument = disjunction();
        if (!argument) return nullptr;
        made->operands.push_back(std::move(argument));
      } while (accept(","));
      if (!accept(")")) return nullptr;
    }
    if (function == "STR" && made->operands.size() == 1) {
      // Without a width, STR() of a lone field is the field's width in Clipper and the xBase
      // runtimes and 10 in dBASE and FoxPro; of anything else it is not taken.
      if (made->operands[0]->type != node::kind::field) return nullptr;
      language_dependent_ = true;
    }
    return made;
  }

  // How deeply the parser has gone into the text: parentheses, calls and prefix operators nested
  // deeper than any key needs are not taken, so that no text can exhaust the stack.
  struct nesting {
    explicit nesting(int& depth) : depth_(++depth) {}
    ~nesting() { --depth_; }
    int& depth_;
  };
  static constexpr int max_depth = 64;

  const std::string& text_;
  const checked_table& table_;
  std::string alias_;
  std::size_t at_ = 0;
  int depth_ = 0;
  bool language_dependent_ = false;
};

// The evaluation of one record; `ok` turns false where the expression cannot be evaluated
// exactly on it.
struct evaluation {
  const checked_table& table;
  const std::uint8_t* record;
  std::uint64_t n;
  bool str_ten;
  bool ok = true;

  key_value fail() {
    ok = false;
    return {};
  }

  key_value field(std::size_t i) {
    const field_slot& slot = table.field_table[i];
    const std::size_t end =
        std::min<std::size_t>(std::size_t{slot.record_offset} + slot.width, table.header.record_size);
    const std::string bytes(
        reinterpret_cast<const char*>(record) + std::min<std::size_t>(slot.record_offset, end),
        reinterpret_cast<const char*>(record) + end);
    key_value v;
    switch (slot.type) {
      case 'C':
        v.type = key_value::kind::text;
        v.text = bytes;
        return v;
      case 'N':
      case 'F':
        // Blanks, a sign, digits and a point: anything else the runtimes do not read as the C
        // library would (an exponent, "inf", hex), so it is not guessed at.
        if (bytes.find_first_not_of(" +-.0123456789") != std::string::npos) return fail();
        v.type = key_value::kind::number;
        v.number = std::strtod(bytes.c_str(), nullptr);
        v.width = slot.width;
        v.decimals = slot.decimals;
        return v;
      case 'I':
        if (bytes.size() != 4) return fail();
        v.type = key_value::kind::number;
        v.number =
            static_cast<std::int32_t>(dbf::get_u32(reinterpret_cast<const std::uint8_t*>(bytes.data())));
        v.width = 10;
        v.integer = true;
        return v;
      case 'D':
        v.type = key_value::kind::date;
        v.julian = julian_of(bytes);
        return v;
      case 'L':
        v.type = key_value::kind::logical;
        v.logical = !bytes.empty() && std::strchr("TtYy", bytes[0]) != nullptr && bytes[0] != '\0';
        return v;
      default:
        return fail();
    }
  }

  static bool empty(const key_value& v) {
    switch (v.type) {
      case key_value::kind::text:
        return v.text.find_first_not_of(" \t\r\n") == std::string::npos;
      case key_value::kind::number:
        return v.number == 0;
      case key_value::kind::date:
        return v.julian == 0;
      case key_value::kind::logical:
        return !v.logical;
    }
    return false;
  }

  key_value text(std::string s) {
    key_value v;
    v.type = key_value::kind::text;
    v.text = std::move(s);
    return v;
  }
  key_value number(double x, int width = 10, int decimals = 0) {
    key_value v;
    v.type = key_value::kind::number;
    v.number = x;
    v.width = width;
    v.decimals = decimals;
    return v;
  }
  key_value logical(bool b) {
    key_value v;
    v.type = key_value::kind::logical;
    v.logical = b;
    return v;
  }

  key_value call(const node& call) {
    std::vector<key_value> a;
    for (const auto& operand : call.operands) {
      a.push_back(evaluate(*operand));
      if (!ok) return {};
    }
    const fn f = static_cast<fn>(call.function);
    const auto is = [&](std::size_t i, key_value::kind k) { return i < a.size() && a[i].type == k; };
    const auto count = [&](std::size_t i) { return static_cast<long>(std::floor(a[i].number)); };
    if (f == fn::deleted) return logical(record[0] == dbf::deleted_marker);
    if (f == fn::recno) return number(static_cast<double>(n), 7);
    if (a.empty()) return fail();
    if ((f == fn::upper || f == fn::lower) && is(0, key_value::kind::text)) {
      std::string s = a[0].text;
      for (char& c : s) {
        if (f == fn::upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (f == fn::lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return text(s);
    }
    if ((f == fn::left || f == fn::right) && is(0, key_value::kind::text) && is(1, key_value::kind::number)) {
      const std::size_t k = static_cast<std::size_t>(std::max(0L, count(1)));
      const std::string& s = a[0].text;
      if (k >= s.size()) return text(s);
      return text(f == fn::left ? s.substr(0, k) : s.substr(s.size() - k));
    }
    if (f == fn::substr && is(0, key_value::kind::text) && is(1, key_value::kind::number)) {
      const std::string& s = a[0].text;
      const long start = count(1);
      if (start < 1) return fail();
      const std::size_t from = static_cast<std::size_t>(start - 1);
      if (from >= s.size()) return text("");
      if (a.size() < 3) return text(s.substr(from));
      if (!is(2, key_value::kind::number)) return fail();
      return text(s.substr(from, static_cast<std::size_t>(std::max(0L, count(2)))));
    }
    if ((f == fn::padr || f == fn::padl) &&
        (is(0, key_value::kind::text) || is(0, key_value::kind::number)) && is(1, key_value::kind::number)) {
      const std::size_t k = static_cast<std::size_t>(std::max(0L, count(1)));
      const char fill =
          a.size() > 2 && is(2, key_value::kind::text) && !a[2].text.empty() ? a[2].text[0] : ' ';
      // A number is padded as its digits, without the blanks STR() puts before them.
      std::string s = a[0].text;
      if (a[0].type == key_value::kind::number) {
        s = str_of(a[0].number, a[0].width, a[0].decimals);
        s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
      }
      if (s.size() >= k) return text(s.substr(0, k));
      return text(f == fn::padr ? s + std::string(k - s.size(), fill) : std::string(k - s.size(), fill) + s);
    }
    if (f == fn::str && is(0, key_value::kind::number)) {
      int width = str_ten ? 10 : a[0].width;
      int decimals = str_ten ? 0 : a[0].decimals;
      if (a.size() >= 2) {
        if (!is(1, key_value::kind::number)) return fail();
        width = static_cast<int>(count(1));
        decimals = 0;
      }
      if (a.size() >= 3) {
        if (!is(2, key_value::kind::number)) return fail();
        decimals = static_cast<int>(count(2));
      }
      if (width < 1 || width > 255 || decimals < 0 || decimals > 15) return fail();
      return text(str_of(a[0].number, width, decimals));
    }
    if (f == fn::transform && a.size() == 2 && is(0, key_value::kind::number) &&
        is(1, key_value::kind::text)) {
      // A picture of nines with at most one point is STR() of its width and decimals, and nines
      // turned into asterisks when the number does not fit; other pictures are not taken.
      const std::string& picture = a[1].text;
      if (picture.empty() || picture[0] != '9' || picture.find_first_not_of("9.") != std::string::npos ||
          std::count(picture.begin(), picture.end(), '.') > 1) {
        return fail();
      }
      const std::size_t dot = picture.find('.');
      const int decimals = dot == std::string::npos ? 0 : static_cast<int>(picture.size() - dot - 1);
      std::string s = str_of(a[0].number, static_cast<int>(picture.size()), decimals);
      if (s[0] == '*') {
        s = picture;
        std::replace(s.begin(), s.end(), '9', '*');
      }
      return text(s);
    }
    if (f == fn::dtos && is(0, key_value::kind::date)) return text(dtos_of(a[0].julian));
    if (f == fn::descend) {
      key_value v = a[0];
      switch (v.type) {
        case key_value::kind::text:
          for (char& c : v.text) {
            const auto b = static_cast<unsigned char>(c);
            if (b != 0) c = static_cast<char>(256 - b);
          }
          return v;
        case key_value::kind::number:
          v.number = -v.number;
          return v;
        case key_value::kind::date:
          return number(static_cast<double>(5231808 - v.julian));
        case key_value::kind::logical:
          v.logical = !v.logical;
          return v;
      }
    }
    if (f == fn::iif && a.size() == 3 && is(0, key_value::kind::logical)) return a[0].logical ? a[1] : a[2];
    if (f == fn::empty) return logical(empty(a[0]));
    if ((f == fn::trim || f == fn::rtrim || f == fn::ltrim || f == fn::alltrim) &&
        is(0, key_value::kind::text)) {
      std::string s = a[0].text;
      if (f != fn::ltrim) s.erase(s.find_last_not_of(' ') + 1);
      if (f == fn::ltrim || f == fn::alltrim) s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
      return text(s);
    }
    if (f == fn::len && is(0, key_value::kind::text))
      return number(static_cast<double>(a[0].text.size()), 10);
    if (f == fn::val && is(0, key_value::kind::text)) {
      const std::string& s = a[0].text;
      const std::size_t dot = s.find('.');
      int decimals = 0;
      if (dot != std::string::npos) {
        std::size_t end = dot + 1;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        decimals = static_cast<int>(end - dot - 1);
      }
      return number(std::strtod(s.c_str(), nullptr), 10, decimals);
    }
    return fail();
  }

  key_value binary(const node& b) {
    const key_value x = evaluate(*b.operands[0]);
    const key_value y = evaluate(*b.operands[1]);
    if (!ok) return {};
    const std::string& op = b.name;
    using k = key_value::kind;
    if (op == "and" || op == "or") {
      if (x.type != k::logical || y.type != k::logical) return fail();
      return logical(op == "and" ? x.logical && y.logical : x.logical || y.logical);
    }
    if (op == "+") {
      if (x.type == k::text && y.type == k::text) return text(x.text + y.text);
      if (x.type == k::number && y.type == k::number) {
        return number(x.number + y.number, std::max(x.width, y.width), std::max(x.decimals, y.decimals));
      }
      if (x.type == k::date && y.type == k::number) {
        key_value v = x;
        v.julian += static_cast<std::int64_t>(y.number);
        return v;
      }
      return fail();
    }
    if (op == "-") {
      if (x.type == k::text && y.type == k::text) {
        // The left text's trailing blanks go to the end.
        const std::size_t kept = x.text.find_last_not_of(' ') + 1;
        return text(x.text.substr(0, kept) + y.text + std::string(x.text.size() - kept, ' '));
      }
      if (x.type == k::number && y.type == k::number) {
        return number(x.number - y.number, std::max(x.width, y.width), std::max(x.decimals, y.decimals));
      }
      if (x.type == k::date && y.type == k::date) return number(static_cast<double>(x.julian - y.julian));
      if (x.type == k::date && y.type == k::number) {
        key_value v = x;
        v.julian -= static_cast<std::int64_t>(y.number);
        return v;
      }
      return fail();
    }
    if (op == "*" || op == "/") {
      if (x.type != k::number || y.type != k::number || (op == "/" && y.number == 0)) return fail();
      return number(op == "*" ? x.number * y.number : x.number / y.number);
    }
    // Comparisons.
    if (x.type != y.type) return fail();
    int order = 0;
    bool equal_prefix = false;
    switch (x.type) {
      case k::text: {
        order = x.text.compare(y.text);
        // = compares as far as the right text goes (SET EXACT OFF); == the whole texts.
        equal_prefix = x.text.compare(0, y.text.size(), y.text) == 0;
        if (op == "$") return logical(y.text.find(x.text) != std::string::npos);
        break;
      }
      case k::number:
        order = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
        equal_prefix = order == 0;
        break;
      case k::date:
        order = x.julian < y.julian ? -1 : x.julian > y.julian ? 1 : 0;
        equal_prefix = order == 0;
        break;
      case k::logical:
        order = x.logical == y.logical ? 0 : 1;
        equal_prefix = order == 0;
        break;
    }
    if (op == "==") return logical(order == 0);
    if (op == "=") return logical(equal_prefix);
    if (op == "!=" || op == "<>" || op == "#") return logical(!equal_prefix);
    if (op == "<") return logical(order < 0);
    if (op == "<=") return logical(order <= 0);
    if (op == ">") return logical(order > 0);
    if (op == ">=") return logical(order >= 0);
    return fail();
  }

  key_value evaluate(const node& e) {
    switch (e.type) {
      case node::kind::field:
        return field(e.field);
      case node::kind::text:
      case node::kind::number:
      case node::kind::logical:
        return e.constant;
      case node::kind::call:
        return call(e);
      case node::kind::binary:
        return binary(e);
      case node::kind::unary: {
        key_value v = evaluate(*e.operands[0]);
        if (!ok) return {};
        if (e.name == "not" && v.type == key_value::kind::logical) return logical(!v.logical);
        if (e.name == "-" && v.type == key_value::kind::number) {
          v.number = -v.number;
          return v;
        }
        return fail();
      }
    }
    return fail();
  }
};

}  // namespace

key_expression::key_expression(const std::string& text, const checked_table& table, const std::string& alias)
    : table_(&table) {
  parser p(text, table, alias);
  root_ = p.parse();
  language_dependent_ = p.language_dependent();
}

key_expression::~key_expression() = default;
key_expression::key_expression(key_expression&&) noexcept = default;
key_expression& key_expression::operator=(key_expression&&) noexcept = default;

namespace {

bool join_fields(const node& e, const checked_table& table,
                 std::vector<std::pair<std::size_t, std::size_t>>& out) {
  if (e.type == node::kind::binary && e.name == "+") {
    return join_fields(*e.operands[0], table, out) && join_fields(*e.operands[1], table, out);
  }
  if (e.type != node::kind::field || table.field_table[e.field].type != 'C') return false;
  const field_slot& slot = table.field_table[e.field];
  if (std::size_t{slot.record_offset} + slot.width > table.header.record_size) return false;
  out.emplace_back(slot.record_offset, slot.width);
  return true;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> key_expression::joined_fields() const {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  if (root_ == nullptr || !join_fields(*root_, *table_, ranges)) ranges.clear();
  return ranges;
}

key_value key_expression::evaluate(const std::uint8_t* record, std::uint64_t n, bool str_ten) const {
  evaluation e{*table_, record, n, str_ten};
  key_value v = e.evaluate(*root_);
  if (!e.ok) {
    key_value none;
    none.width = -1;  // tells the caller that the record could not be evaluated
    return none;
  }
  return v;
}

std::string str_of(double value, int width, int decimals) {
  // Rounded half away from zero at the decimals on the value's decimal digits, as the xBase
  // runtimes round: 12.345 gives 12.35 though the nearest double lies just below it.
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.*f", decimals + 3, std::fabs(value));
  std::string s = digits;
  const std::size_t point = s.find('.');
  const char next = s[point + 1 + static_cast<std::size_t>(decimals)];
  s.resize(decimals == 0 ? point : point + 1 + static_cast<std::size_t>(decimals));
  if (next >= '5') {
    std::size_t i = s.size();
    for (; i > 0; --i) {
      char& c = s[i - 1];
      if (c == '.') continue;
      if (c != '9') {
        ++c;
        break;
      }
      c = '0';
    }
    if (i == 0) s.insert(s.begin(), '1');
  }
  if (value < 0 && s.find_first_not_of("0.") != std::string::npos) s.insert(s.begin(), '-');  // no "-0"
  if (static_cast<int>(s.size()) > width)
    return std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::int64_t julian_of(const std::string& yyyymmdd) {
  if (yyyymmdd.size() != 8) return 0;
  int digits[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (yyyymmdd[i] < '0' || yyyymmdd[i] > '9') return 0;
    digits[i] = yyyymmdd[i] - '0';
  }
  const int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const int m = digits[4] * 10 + digits[5];
  const int d = digits[6] * 10 + digits[7];
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  const int a = (14 - m) / 12;
  const int yy = y + 4800 - a;
  const int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * std::int64_t{yy} + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::string dtos_of(std::int64_t julian) {
  // Years 1 to 9999: the dates a DBF can hold.
  if (julian < 1721426 || julian > 5373484) return std::string(8, ' ');
  const std::int64_t a = julian + 32044;
  const std::int64_t b = (4 * a + 3) / 146097;
  const std::int64_t c = a - 146097 * b / 4;
  const std::int64_t d = (4 * c + 3) / 1461;
  const std::int64_t e = c - 1461 * d / 4;
  const std::int64_t m = (5 * e + 2) / 153;
  const std::int64_t day = e - (153 * m + 2) / 5 + 1;
  const std::int64_t month = m + 3 - 12 * (m / 10);
  const std::int64_t year = 100 * b + d - 4800 + m / 10;
  std::string text(8, '0');
  std::int64_t rest = year * 10000 + month * 100 + day;
  for (std::size_t i = 8; i-- > 0; rest /= 10) text[i] = static_cast<char>('0' + rest % 10);
  return text;
}

}  // namespace scrubtab
