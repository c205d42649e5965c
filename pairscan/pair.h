// What the merge walk hands to the comparison of a pair of same-named files, and what the
// comparisons share with it: the paths of the pair's two files, how the reading of one of them
// ended, and the order in which names are sorted and matched.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace pairscan {

// A file of a pair: the path printed in reports, and the file's name as listed in the directory
// it is opened in.
struct pair_path {
  std::string shown;
  platform::host_directory* directory;
  std::string name;
};

// How the reading of one file of a pair ended.
enum class load_result {
  loaded,
  abandoned,    // the pair is not compared; the reason ("Unable to open", "Invalid .MEM file") is printed
  read_failed,  // a read failed; the pair path and the system's reason are on standard error
};

// Byte-wise order of two names, the bytes taken as unsigned: negative when `a` sorts first, 0
// when they are equal, positive when `b` sorts first. A name that ends where the other goes on
// sorts first, so "AB.DBF" comes before "ABC.DBF" and "X.DBF" before "X.MEM".
int name_order(std::string_view a, std::string_view b);

}  // namespace pairscan
