#include "pairscan/pairscan.h"

#include <memory>
#include <system_error>

#include "dbf/names.h"
#include "pairscan/command_line.h"
#include "pairscan/listing.h"
#include "pairscan/walk.h"

namespace pairscan {
namespace {

// Carried in the program's data, never printed.
[[gnu::used]] const char version_marker[] = "VeRsIoN=Quellmark v 1.21";

// Ends the run with `status`, or with a failure when the output could not be written whole.
int finish(platform::host& host, int status) {
  return dbf::finish_run(host, "pairscan", status, exit_system_failed);
}

int usage(platform::host& host) {
  print_usage(host);
  return finish(host, exit_usage);
}

}  // namespace

int run(platform::host& host, const std::vector<std::string>& args) {
  const dbf::info_request request = dbf::sole_info_request(args);
  if (request != dbf::info_request::none) {
    dbf::print_info(host, request, "pairscan", [&] { print_usage(host); });
    return finish(host, exit_info_shown);
  }
  if (args.size() < 3) return usage(host);

  // Both directories are listed before any flag is read: the flags decide only what is printed.
  // With a processor to spare, the second is listed beside the first; nothing is printed until
  // both are listed.
  directory second;
  std::unique_ptr<platform::worker_thread> second_lister;
  if (host.usable_processors() > 1) {
    try {
      second_lister =
          std::make_unique<platform::worker_thread>([&] { second = list_directory(host, args[2]); });
    } catch (const std::system_error&) {
      // listed below, after the first
    }
  }
  const directory first = list_directory(host, args[1]);
  if (second_lister) {
    second_lister.reset();  // waits for it
  } else {
    second = list_directory(host, args[2]);
  }

  switches settings;
  if (!parse_switches({args.begin() + 3, args.end()}, settings)) return usage(host);

  // A directory that could not be read would show as empty, and the report as a comparison.
  if (first.failed() || second.failed()) {
    if (first.failed()) host.print_error(first.dir_path, first.files->listing_failure());
    if (second.failed()) host.print_error(second.dir_path, second.files->listing_failure());
    return finish(host, exit_system_failed);
  }

  if (!settings.show_files && !settings.show_fields && !settings.show_memvars) {
    host.print("All options disabled; nothing to do!\n");
    return finish(host, exit_nothing_to_do);
  }

  host.print("Comparing %s and %s\n\n", first.dir_path.c_str(), second.dir_path.c_str());
  const bool all_read = merge_names(host, first, second, settings);
  return finish(host, all_read ? exit_compared : exit_system_failed);
}

}  // namespace pairscan
