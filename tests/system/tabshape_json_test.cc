// tabshape --json on real tables that nobody here wrote: the shared corpus beside the project
// (skipped when it is not there). The JSON object must be well formed, and what it holds must be
// what the text listing of the same table shows, down to every byte of every name, with the two
// numbers the listing does not show (the first byte and the decimals of fields that are not
// Numeric) as the file stores them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/system/program_run.h"

namespace {

namespace fs = std::filesystem;

// A JSON value of the kinds the listing uses: an object, an array, a string or a whole number.
struct json_value {
  enum class kind { object, array, string, number } type = kind::number;
  std::map<std::string, json_value> members;
  std::vector<std::string> member_order;
  std::vector<json_value> items;
  std::string text;  // a string's bytes, each \u00XX turned back into the one byte
  long long number = 0;
};

// A strict reader of such values: anything else (a byte above 0x7F or below 0x20 in a string, an
// escape that is not \" \\ or \u00XX, a trailing comma, text after the value) is an error.
class json_reader {
 public:
  explicit json_reader(const std::string& text) : text_(text) {}

  bool read_document(json_value& value) {
    if (!read_value(value)) return false;
    skip_blanks();
    return at_ == text_.size();
  }
  std::size_t where() const { return at_; }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
  }
  bool take(char c) {
    skip_blanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool peek(char c) {
    skip_blanks();
    return at_ < text_.size() && text_[at_] == c;
  }

  bool read_value(json_value& value) {
    skip_blanks();
    if (peek('{')) return read_object(value);
    if (peek('[')) return read_array(value);
    if (peek('"')) {
      value.type = json_value::kind::string;
      return read_string(value.text);
    }
    value.type = json_value::kind::number;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    if (at_ == start || (text_[start] == '0' && at_ - start > 1)) return false;
    value.number = std::stoll(text_.substr(start, at_ - start));
    return true;
  }

  bool read_object(json_value& value) {
    value.type = json_value::kind::object;
    take('{');
    if (take('}')) return true;
    do {
      std::string name;
      if (!peek('"') || !read_string(name) || !take(':')) return false;
      if (value.members.count(name) != 0) return false;
      value.member_order.push_back(name);
      if (!read_value(value.members[name])) return false;
    } while (take(','));
    return take('}');
  }

  bool read_array(json_value& value) {
    value.type = json_value::kind::array;
    take('[');
    if (take(']')) return true;
    do {
      value.items.emplace_back();
      if (!read_value(value.items.back())) return false;
    } while (take(','));
    return take(']');
  }

  bool read_string(std::string& out) {
    take('"');
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20 || c > 0x7F) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      if (escape == '"' || escape == '\\') {
        out += escape;
      } else if (escape == 'u' && at_ + 4 <= text_.size() && text_.compare(at_, 2, "00") == 0) {
        const std::string hex = text_.substr(at_ + 2, 2);
        if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
        const auto byte = static_cast<unsigned char>(std::stoi(hex, nullptr, 16));
        // A byte that may stand as itself is never escaped.
        if (byte >= 0x20 && byte <= 0x7F) return false;
        out += static_cast<char>(byte);
        at_ += 4;
      } else {
        return false;
      }
    }
    return false;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

std::string format(const char* pattern, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

const char* type_label(unsigned char type) {
  switch (type) {
    case 'N':
      return "  Numeric  ";
    case 'C':
      return "  Character";
    case 'L':
      return "  Logical  ";
    case 'D':
      return "  Date     ";
    case 'M':
      return "  Memo     ";
    default:
      return "           ";
  }
}

// The text listing of the values in `object`, in the listing's own layout. Checks on the way
// that the object has the members it must have, in their order, and none besides.
std::string listing_of(const json_value& object) {
  const std::vector<std::string> members = {"path",        "version", "record_count", "record_size",
                                            "header_size", "total",   "fields"};
  EXPECT_EQ(members, object.member_order);
  auto number = [&](const char* name) { return object.members.at(name).number; };
  std::string listing = "Name: " + object.members.at("path").text + "\n";
  listing += format("%lld records of size %lld plus header size %lld for a total of %lld bytes.\n\n",
                    number("record_count"), number("record_size"), number("header_size"), number("total"));
  listing += "     Field Name  Type         Width\n\n";
  const std::vector<std::string> field_members = {"number", "name", "type", "width", "decimals"};
  for (const json_value& field : object.members.at("fields").items) {
    EXPECT_EQ(field_members, field.member_order);
    const std::string& type = field.members.at("type").text;
    EXPECT_EQ(1u, type.size());
    const unsigned char type_byte = static_cast<unsigned char>(type[0]);
    listing += format("%3lld  %-10s%s%7lld", field.members.at("number").number,
                      field.members.at("name").text.c_str(), type_label(type_byte), field.members.at("width").number);
    if (type_byte == 'N') listing += format("  %1lld", field.members.at("decimals").number);
    listing += "\n";
  }
  return listing;
}

fs::path corpus_folder() { return fs::path(SOURCE_DIR) / ".." / "shared" / "corpus"; }

std::vector<fs::path> corpus_tables() {
  std::vector<fs::path> tables;
  for (const auto& entry : fs::recursive_directory_iterator(corpus_folder())) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && extension == ".dbf") tables.push_back(entry.path());
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

TEST(TabshapeJson, CorpusTablesAgreeWithTheirListing) {
  if (!fs::is_directory(corpus_folder())) GTEST_SKIP() << "no shared corpus at " << corpus_folder();
  const std::vector<fs::path> tables = corpus_tables();
  ASSERT_FALSE(tables.empty());
  int listed = 0;
  for (const fs::path& table : tables) {
    system_test::run_options options;
    options.folder = table.parent_path().string();
    const std::string name = table.filename().string();
    const auto text = system_test::run(system_test::tabshape_program(), {name}, options);
    const auto json = system_test::run(system_test::tabshape_program(), {name, "--json"}, options);
    EXPECT_EQ(text.status, json.status) << table;
    EXPECT_EQ(text.err, json.err) << table;
    if (text.status != 0) continue;
    ++listed;
    json_value object;
    json_reader reader(json.out);
    ASSERT_TRUE(reader.read_document(object)) << table << ": not JSON at byte " << reader.where() << "\n" << json.out;
    ASSERT_EQ(json_value::kind::object, object.type) << table;
    EXPECT_EQ(text.out, listing_of(object)) << table;
    EXPECT_EQ('\n', json.out.back()) << table;

    // The numbers the listing leaves out, against the bytes of the file.
    const std::string bytes = system_test::file_content(table.string());
    auto byte_at = [&](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0; };
    EXPECT_EQ(byte_at(0), object.members.at("version").number) << table;
    for (const json_value& field : object.members.at("fields").items) {
      const auto number = static_cast<std::size_t>(field.members.at("number").number);
      EXPECT_EQ(byte_at(32 * number + 17), field.members.at("decimals").number) << table << " field " << number;
    }
  }
  EXPECT_GT(listed, 0);
}

}  // namespace
