#include "scrubtab/scrubtab.h"

#include "dbf/names.h"
#include "scrubtab/loading.h"
#include "scrubtab/scan.h"
#include "scrubtab/settings.h"

namespace scrubtab {
namespace {

// Carried in the program's data, never printed.
[[gnu::used]] const char version_marker[] = "VeRsIoN=2.11";

}  // namespace

int run(platform::host& host, const std::vector<std::string>& args) {
  scrub_settings settings;
  const std::string program_name = dbf::derive_program_name(args.empty() ? "" : args[0]);
  if (!read_settings(host, args, settings)) {
    print_usage(host, program_name);
    return exit_usage;
  }

  scrub_run scrub{host, settings, program_name, dbf::normalise_table_path(args[1])};
  loaded_table table;
  if (!load_table(scrub, table)) return exit_not_handled;
  scan_records(scrub, table);
  return scrub.problem_count == 0 ? exit_nothing_found : exit_problems_found;
}

}  // namespace scrubtab
