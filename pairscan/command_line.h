// The command line of pairscan after its two directories: the switches and the flag words that
// set them, and the usage text.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace pairscan {

struct switches {
  bool show_files = true;    // f: files found in one directory only
  bool show_fields = true;   // d: field differences of same-named tables
  bool show_memvars = true;  // m: variable differences of same-named MEM files
};

// Applies the flag words in order: "+" or "-" then f, d or m in either case, the rest of the
// word ignored. False, leaving `settings` partly applied, on the first word that is neither.
bool parse_switches(const std::vector<std::string>& words, switches& settings);

// The six lines of the usage text.
void print_usage(platform::host& host);

}  // namespace pairscan
