// One directory of a comparison: its path as printed and the sorted listing of its table and MEM
// file names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The argument with a to z upper-cased (every other byte unchanged) and a "\" appended unless it
// already ends in "\" or ":". So "c:\data" and "C:\DATA\" both give "C:\DATA\", "c:" stays "C:",
// "" gives "\" and "data/" gives "DATA/\".
std::string normalise_dir_path(std::string_view argument);

// Normalises the path `argument`, finds the directory that path names and lists its "*.DBF" and
// "*.MEM" files (any letter case, hidden files included, by the extension after the last dot),
// sorted by name. A directory that does not exist lists nothing; one that cannot be read lists
// nothing and is failed().
directory list_directory(platform::host& host, std::string_view argument);

}  // namespace pairscan
