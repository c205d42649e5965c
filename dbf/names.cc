#include "dbf/names.h"

namespace dbf {

std::string derive_program_name(std::string_view own_path) {
  const std::size_t backslash = own_path.rfind('\\');
  const std::size_t start = backslash == std::string_view::npos ? 0 : backslash + 1;
  const std::size_t dot = own_path.find('.', start);
  return std::string(own_path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
}

std::string normalise_table_path(std::string_view argument) {
  std::string table_path;
  table_path.reserve(argument.size() + 4);
  bool has_extension = false;
  for (char c : argument) {
    table_path += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (c == '.') {
      has_extension = true;
    } else if (c == '\\' || c == '/') {
      has_extension = false;
    }
  }
  if (!has_extension) table_path += ".DBF";
  return table_path;
}

}  // namespace dbf
