// pairscan: compares two directories of an application's tables and MEM files.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace pairscan {

constexpr int exit_usage = 1;
constexpr int exit_nothing_to_do = 0;
constexpr int exit_compared = 0;
// The system failed part-way: a directory could not be listed, a file of a pair could not be
// read, or the report could not be written.
constexpr int exit_system_failed = 4;
constexpr int exit_info_shown = 0;  // --help or --version was shown

// The whole run: `args` is the command line, argument 0 the program's own path. Returns the exit
// status.
int run(platform::host& host, const std::vector<std::string>& args);

}  // namespace pairscan
