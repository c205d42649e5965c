#include "pairscan/walk.h"

#include <string>

#include "pairscan/fields.h"
#include "pairscan/memfiles.h"
#include "pairscan/pair.h"

namespace pairscan {
namespace {

void print_only_in(platform::host& host, const name_entry& entry, const directory& side) {
  host.print("%s exists only in %s\n\n", entry.name.c_str(), side.dir_path.c_str());
}

pair_path path_in(const directory& side, const name_entry& entry) {
  return {side.dir_path + entry.name, side.files.get(), entry.disk_name};
}

}  // namespace

bool merge_names(platform::host& host, const directory& first, const directory& second,
                 const switches& settings) {
  bool all_read = true;
  walk_in_step(
      first.names, second.names,
      [](const name_entry& a, const name_entry& b) { return name_order(a.name, b.name); },
      [&](const name_entry& entry) {
        if (settings.show_files) print_only_in(host, entry, first);
      },
      [&](const name_entry& entry) {
        if (settings.show_files) print_only_in(host, entry, second);
      },
      [&](const name_entry& a, const name_entry& b) {
        // Equal names end in the same extension, so both files are of the same kind.
        if (a.kind == file_kind::table) {
          if (settings.show_fields && !compare_tables(host, path_in(first, a), path_in(second, b)))
            all_read = false;
        } else if (settings.show_memvars && !compare_memfiles(host, path_in(first, a), path_in(second, b))) {
          all_read = false;
        }
      },
      // Once the report cannot be written, comparing further pairs would only be lost.
      [&] { return !host.output_failed(); });
  return all_read;
}

}  // namespace pairscan
