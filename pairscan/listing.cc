#include "pairscan/listing.h"

#include <algorithm>
#include <cstddef>

#include "dbf/names.h"
#include "pairscan/fields.h"
#include "pairscan/memfiles.h"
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

void print_only_in(platform::host& host, const name_entry& entry, const directory& side) {
  host.print("%s exists only in %s\n\n", entry.name.c_str(), side.dir_path.c_str());
}

pair_path path_in(const directory& side, const name_entry& entry) {
  return {side.dir_path + entry.name, side.files.get(), entry.disk_name};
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

bool parse_switches(const std::vector<std::string>& words, switches& settings) {
  for (const std::string& word : words) {
    if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) return false;
    const bool value = word[0] == '+';
    switch (word[1]) {
      case 'f':
      case 'F':
        settings.show_files = value;
        break;
      case 'd':
      case 'D':
        settings.show_fields = value;
        break;
      case 'm':
      case 'M':
        settings.show_memvars = value;
        break;
      default:
        return false;
    }
  }
  return true;
}

bool merge_names(platform::host& host, const directory& first, const directory& second,
                 const switches& settings) {
  const name_table& names1 = first.names;
  const name_table& names2 = second.names;
  bool all_read = true;
  std::size_t k = 0;
  std::size_t j = 0;
  // Once the report cannot be written, comparing further pairs would only be lost.
  while ((k < names1.size() || j < names2.size()) && !host.output_failed()) {
    // An exhausted table presents the end marker, which sorts after every name.
    const int order = k == names1.size()   ? 1
                      : j == names2.size() ? -1
                                           : name_order(names1[k].name, names2[j].name);
    if (order < 0) {
      if (settings.show_files) print_only_in(host, names1[k], first);
      ++k;
    } else if (order > 0) {
      if (settings.show_files) print_only_in(host, names2[j], second);
      ++j;
    } else {
      // Equal names end in the same extension, so both files are of the same kind.
      if (names1[k].kind == file_kind::table) {
        if (settings.show_fields &&
            !compare_tables(host, path_in(first, names1[k]), path_in(second, names2[j]))) {
          all_read = false;
        }
      } else if (settings.show_memvars &&
                 !compare_memfiles(host, path_in(first, names1[k]), path_in(second, names2[j]))) {
        all_read = false;
      }
      ++k;
      ++j;
    }
  }
  return all_read;
}

void print_usage(platform::host& host) {
  const char* const lines[] = {
      "pairscan v1.21\n",
      "Usage: pairscan path1 path2 [flags]",
      "\n  flags and defaults:  (+ enables, - disables)\n",
      "    +f  show files (DBFs & MEMs) existing in one directory, but not the other",
      "    +d  show field differences between DBFs",
      "    +m  show memvar differences between MEMs",
  };
  for (const char* line : lines) host.print("%s\n", line);
}

}  // namespace pairscan
