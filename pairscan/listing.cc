#include "pairscan/listing.h"

#include <algorithm>
#include <cstddef>

#include "dbf/names.h"
#include "pairscan/pair.h"

namespace pairscan {
namespace {

bool needs_separator(std::string_view argument) {
  return argument.empty() || (argument.back() != '\\' && argument.back() != ':');
}

// The kind of file a name stands for by the extension after its last dot, in any letter case;
// false for a name that is neither a table nor a MEM file.
bool kind_of(std::string_view name, file_kind& kind) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = dbf::ascii_upper(name.substr(dot + 1));
  if (extension == "DBF") {
    kind = file_kind::table;
  } else if (extension == "MEM") {
    kind = file_kind::memfile;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string normalise_dir_path(std::string_view argument) {
  std::string dir_path = dbf::ascii_upper(argument);
  if (needs_separator(argument)) dir_path += '\\';
  return dir_path;
}

directory list_directory(platform::host& host, std::string_view argument) {
  directory side;
  side.dir_path = normalise_dir_path(argument);
  // The printed path is the one looked for, so a directory found is the directory shown.
  side.files = host.open_directory(side.dir_path);
  for (const std::string& disk_name : side.files->names()) {
    file_kind kind;
    if (kind_of(disk_name, kind)) side.names.push_back({dbf::ascii_upper(disk_name), disk_name, kind});
  }
  // Names that differ only in case upper-case alike; their names as stored keep the order fixed.
  std::sort(side.names.begin(), side.names.end(), [](const name_entry& a, const name_entry& b) {
    const int order = name_order(a.name, b.name);
    return order != 0 ? order < 0 : name_order(a.disk_name, b.disk_name) < 0;
  });
  return side;
}

}  // namespace pairscan
