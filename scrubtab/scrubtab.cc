#include "scrubtab/scrubtab.h"

#include <memory>

#include "dbf/names.h"
#include "scrubtab/index_check.h"
#include "scrubtab/loading.h"
#include "scrubtab/memo.h"
#include "scrubtab/scan.h"
#include "scrubtab/settings.h"

namespace scrubtab {
namespace {

// Carried in the program's data, never printed.
[[gnu::used]] const char version_marker[] = "VeRsIoN=2.11";

// The status of a run that ended with `status`, once what it printed has been written out: a
// report that could not be written whole ends the run as a failure, with a line that says why.
int finished(platform::host& host, const std::string& program_name, int status) {
  return dbf::finish_run(host, program_name, status, exit_system_failed);
}

}  // namespace

int run(platform::host& host, const std::vector<std::string>& args) {
  const std::string program_name = dbf::derive_program_name(args.empty() ? "" : args[0]);
  // Asked before anything else is looked at, the environment included.
  const dbf::info_request request = dbf::sole_info_request(args);
  if (request != dbf::info_request::none) {
    dbf::print_info(host, request, "scrubtab", [&] { print_usage(host, program_name); });
    return finished(host, program_name, exit_info_shown);
  }

  scrub_settings settings;
  if (!read_settings(host, args, settings)) {
    print_usage(host, program_name);
    return finished(host, program_name, exit_usage);
  }

  report report(host, program_name, dbf::normalise_table_path(args[1]));
  checked_table table;
  if (!load_table(host, settings, report, table)) return finished(host, program_name, exit_not_handled);
  std::unique_ptr<memo_checker> memo;
  if (settings.check_memo) memo = memo_checker::open(host, settings, report, table);
  index_check indexes(host, settings, report, table);
  scan_records(host, settings, report, table, memo.get(), indexes.wanted() ? &indexes : nullptr);
  if (report.system_failed()) return finished(host, program_name, exit_system_failed);
  return finished(host, program_name, report.found_problems() ? exit_problems_found : exit_nothing_found);
}

}  // namespace scrubtab
