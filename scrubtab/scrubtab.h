// scrubtab: checks one DBF table for damage and, with writing on, repairs its deletion markers and
// its header's record count in place.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace scrubtab {

constexpr int exit_nothing_found = 0;  // the scan completed and nothing was reported
constexpr int exit_usage = 1;          // the usage text was printed
constexpr int exit_not_handled =
    2;  // the table could not be opened, or has too many fields or too big records
constexpr int exit_problems_found = 3;  // the scan completed and at least one problem was reported
constexpr int exit_system_failed = 4;   // the system failed part-way, or the output could not be written
constexpr int exit_info_shown = 0;      // --help or --version was shown

// The whole run: `args` is the command line, argument 0 the program's own path. Returns the exit
// status.
int run(platform::host& host, const std::vector<std::string>& args);

}  // namespace scrubtab
