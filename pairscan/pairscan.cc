#include "pairscan/pairscan.h"

#include "pairscan/listing.h"

namespace pairscan {
namespace {

// Carried in the program's data, never printed.
[[gnu::used]] const char version_marker[] = "VeRsIoN=Quellmark v 1.21";

int usage(platform::host& host) {
  print_usage(host);
  return exit_usage;
}

}  // namespace

int run(platform::host& host, const std::vector<std::string>& args) {
  if (args.size() < 3) return usage(host);

  // Both directories are listed before any flag is read: the flags decide only what is printed.
  const directory first = list_directory(host, args[1]);
  const directory second = list_directory(host, args[2]);

  switches settings;
  if (!parse_switches({args.begin() + 3, args.end()}, settings)) return usage(host);
  if (!settings.show_files && !settings.show_fields && !settings.show_memvars) {
    host.print("All options disabled; nothing to do!\n");
    return exit_nothing_to_do;
  }

  host.print("Comparing %s and %s\n\n", first.dir_path.c_str(), second.dir_path.c_str());
  merge_names(host, first, second, settings);
  return exit_compared;
}

}  // namespace pairscan
