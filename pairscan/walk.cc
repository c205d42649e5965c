#include "pairscan/walk.h"

#include <memory>
#include <string>
#include <vector>

#include "pairscan/fields.h"
#include "pairscan/memfiles.h"
#include "pairscan/pair.h"
#include "pairscan/read_ahead.h"

namespace pairscan {
namespace {

void print_only_in(platform::host& host, const name_entry& entry, const directory& side) {
  host.print("%s exists only in %s\n\n", entry.name.c_str(), side.dir_path.c_str());
}

// Whether the pair of files named `a` and `b` is compared.
bool compared(const name_entry& a, const switches& settings) {
  // Equal names end in the same extension, so both files are of the same kind.
  return a.kind == file_kind::table ? settings.show_fields : settings.show_memvars;
}

// The files the walk compares, in the order it reads them: each pair's first, then its second.
std::vector<ahead_file> files_compared(const directory& first, const directory& second,
                                       const switches& settings) {
  std::vector<ahead_file> files;
  walk_in_step(
      first.names, second.names,
      [](const name_entry& a, const name_entry& b) { return name_order(a.name, b.name); },
      [](const name_entry&) {}, [](const name_entry&) {},
      [&](const name_entry& a, const name_entry& b) {
        if (!compared(a, settings)) return;
        const std::size_t first_read =
            a.kind == file_kind::table ? table_first_read_bytes : memfile_chunk_bytes;
        files.push_back({first.files.get(), &a.disk_name, first_read});
        files.push_back({second.files.get(), &b.disk_name, first_read});
      },
      [] { return true; });
  return files;
}

}  // namespace

bool merge_names(platform::host& host, const directory& first, const directory& second,
                 const switches& settings) {
  // Many pairs have their files opened ahead, on other threads.
  std::unique_ptr<read_ahead> opened_ahead;
  if (settings.show_fields || settings.show_memvars) {
    std::vector<ahead_file> files = files_compared(first, second, settings);
    const unsigned threads = read_ahead_threads(host, files.size());
    if (threads > 1) opened_ahead = std::make_unique<read_ahead>(std::move(files), threads);
  }
  const auto path_in = [&](const directory& side, const name_entry& entry) {
    platform::host_directory* files = side.files.get();
    return pair_path{side.dir_path + entry.name, opened_ahead ? opened_ahead->through(files) : files,
                     entry.disk_name};
  };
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
        if (!compared(a, settings)) return;
        const bool read = a.kind == file_kind::table
                              ? compare_tables(host, path_in(first, a), path_in(second, b))
                              : compare_memfiles(host, path_in(first, a), path_in(second, b));
        if (!read) all_read = false;
      },
      // Once the report cannot be written, comparing further pairs would only be lost.
      [&] { return !host.output_failed(); });
  return all_read;
}

}  // namespace pairscan
