// tabshape: lists the structure of one DBF table.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace tabshape {

constexpr int exit_usage = 1;
constexpr int exit_open_failed = 1;
constexpr int exit_read_failed = 1;    // the header or descriptors could not be read: nothing is listed
constexpr int exit_output_failed = 1;  // the listing could not be written whole
constexpr int exit_listed = 0;
constexpr int exit_close_failed = 255;
constexpr int exit_info_shown = 0;     // --help or --version was shown

// The whole run: `args` is the command line, argument 0 the program's own path. Returns the exit
// status.
int run(platform::host& host, const std::vector<std::string>& args);

}  // namespace tabshape
