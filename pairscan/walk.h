// The merge walk over the listings of both directories: it reports the files found on one side
// only and hands every pair of same-named files to its comparison.
#pragma once

#include "pairscan/command_line.h"
#include "pairscan/listing.h"
#include "platform/host.h"

namespace pairscan {

// Walks both listings in name order: prints the names found on one side only (when show_files
// is on) and compares each same-named pair of tables (show_fields) or MEM files (show_memvars).
// Stops once standard output has failed. False when a file of a pair could not be read (each
// such file is named on standard error as it fails).
bool merge_names(platform::host& host, const directory& first, const directory& second,
                 const switches& settings);

}  // namespace pairscan
