/*
 * Turns stored bytes into the text of the side-by-side report and prints its fixed lines; the rows
 * themselves come from the templates that call these functions.
 */
#include "pairscan/report.h"

#include <cstring>

namespace pairscan {

std::string_view summary_name(const std::array<std::uint8_t, dbf::name_bytes>& name) {
  const auto* bytes = reinterpret_cast<const char*>(name.data());
  // The search is bounded by the array's size because a name that fills all 11 bytes has no NUL to
  // stop it.
  const void* nul = std::memchr(bytes, 0, name.size());
  // The view points into `name` itself, so it must not outlive that array.
  return {bytes,
          nul == nullptr ? name.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)};
}

const char* type_word(std::uint8_t type) {
  switch (type) {
    case dbf::character_type:
      return " Char ";
    case dbf::date_type:
      return " Date ";
    case dbf::logical_type:
      return " Log  ";
    case dbf::memo_type:
      return " Memo ";
    case dbf::numeric_type:
      return " Num  ";
    default:
      return " ?Bug?";
  }
}

void print_unable_to_open(platform::host& host, const pair_path& path) {
  host.print("Unable to open %s.\n\n", path.shown.c_str());
}

void print_report_heading(platform::host& host, const std::string& path1, const std::string& path2) {
  host.print("Differences between %s and %s:\n", path1.c_str(), path2.c_str());
  host.print("==================== | ====================\n");
}

}  // namespace pairscan
