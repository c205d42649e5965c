// What the merge walk hands to the comparison of a pair of same-named files, and what the
// comparisons share with it: the paths of the pair's two files, how the reading of one of them
// ended, the order in which names are sorted and matched, and the walk of two sorted lists in
// step that both the merge of the directories and the difference reports make.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Walks two lists sorted by name in step, in name order: `only_first(a)` for an entry whose name
// only the first list holds, `only_second(b)` for one only the second holds, and `both(a, b)` for
// a name in both; `order(a, b)` orders the names as name_order() does. An exhausted list presents
// an end marker that sorts after every name, so every entry of the other is still visited. Before
// each step `go_on()` is asked, and the walk ends when it says false.
template <typename first_entry, typename second_entry, typename name_compare, typename first_visit,
          typename second_visit, typename both_visit, typename condition>
void walk_in_step(const std::vector<first_entry>& first, const std::vector<second_entry>& second,
                  name_compare order, first_visit only_first, second_visit only_second, both_visit both,
                  condition go_on) {
  std::size_t i = 0;
  std::size_t j = 0;
  while ((i < first.size() || j < second.size()) && go_on()) {
    const int by_name = i == first.size() ? 1 : j == second.size() ? -1 : order(first[i], second[j]);
    if (by_name < 0) {
      only_first(first[i++]);
    } else if (by_name > 0) {
      only_second(second[j++]);
    } else {
      both(first[i], second[j]);
      ++i;
      ++j;
    }
  }
}

}  // namespace pairscan
