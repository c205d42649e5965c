// scrubtab: checks one DBF table for damage and, with writing on, repairs its deletion markers and
// its header's record count in place.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace scrubtab {

constexpr int exit_nothing_found = 0;  // the scan completed and nothing was reported
constexpr int exit_usage = 1;          // the usage text was printed
// The table could not be opened or is the program's own output, its header or descriptors could
// not be read, or it has too many fields or too big records.
constexpr int exit_not_handled = 2;
constexpr int exit_problems_found = 3;  // the scan completed and at least one problem was reported
// The system failed part-way: a read of the table after the scan began, a write of a repair or
// the count, the flush to disk, or the report itself.
constexpr int exit_system_failed = 4;
constexpr int exit_info_shown = 0;  // --help or --version was shown

// The whole run: `args` is the command line, argument 0 the program's own path. Returns the exit
// status.
int run(platform::host& host, const std::vector<std::string>& args);

}  // namespace scrubtab
