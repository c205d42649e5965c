// The two directories of a comparison: their paths, the sorted listing of their table and MEM
// file names, the switches, and the merge walk over both listings that reports the files found
// on one side only and hands every pair of same-named files to its comparison.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pairscan/pair.h"
#include "platform/host.h"

namespace pairscan {

enum class file_kind { table, memfile };

// One listed file. `name` is the stored name with its ASCII letters upper-cased; it is what is
// sorted, compared and printed. `disk_name` is the name as stored, which is what is opened in the
// directory that listed it.
struct name_entry {
  std::string name;
  std::string disk_name;
  file_kind kind;  // by the extension, after the last dot, that the file was listed under
};

// The names of one directory, sorted by `name_order`. The walks over two such tables treat an
// exhausted table as presenting an end marker that sorts after every name, so a name of any
// length or bytes still sorts before it.
using name_table = std::vector<name_entry>;

struct directory {
  std::string dir_path;  // the argument as printed: the path the host finds, and the prefix of
                         // every printed pair path
  std::unique_ptr<platform::host_directory> files;  // as the host found and listed it
  name_table names;

  bool failed() const { return files->result() == platform::host_directory::outcome::failed; }
};

struct switches {
  bool show_files = true;    // f: files found in one directory only
  bool show_fields = true;   // d: field differences of same-named tables
  bool show_memvars = true;  // m: variable differences of same-named MEM files
};

// The argument with a to z upper-cased (every other byte unchanged) and a "\" appended unless it
// already ends in "\" or ":". So "c:\data" and "C:\DATA\" both give "C:\DATA\", "c:" stays "C:",
// "" gives "\" and "data/" gives "DATA/\".
std::string normalise_dir_path(std::string_view argument);

// Normalises the path `argument`, finds the directory that path names and lists its "*.DBF" and
// "*.MEM" files (any letter case, hidden files included, by the extension after the last dot),
// sorted by name. A directory that does not exist lists nothing; one that cannot be read lists
// nothing and is failed().
directory list_directory(platform::host& host, std::string_view argument);

// Applies the flag words in order: "+" or "-" then f, d or m in either case, the rest of the
// word ignored. False, leaving `settings` partly applied, on the first word that is neither.
bool parse_switches(const std::vector<std::string>& words, switches& settings);

// Walks both listings in name order: prints the names found on one side only (when show_files
// is on) and compares each same-named pair of tables (show_fields) or MEM files (show_memvars).
// Stops once standard output has failed. False when a file of a pair could not be read (each
// such file is named on standard error as it fails).
bool merge_names(platform::host& host, const directory& first, const directory& second,
                 const switches& settings);

// The six lines of the usage text.
void print_usage(platform::host& host);

}  // namespace pairscan
