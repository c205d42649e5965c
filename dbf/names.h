// The name a program shows for itself, and the table path it prints and opens.
#pragma once

#include <string>
#include <string_view>

namespace dbf {

// The last component of the program's own path (after the last backslash; only the backslash
// separates) up to its first dot, letters in their own case.
std::string derive_program_name(std::string_view own_path);

// The table argument with its ASCII letters upper-cased and ".DBF" appended when its last
// component (after the last `\` or `/`) holds no dot. Any length; nothing is cut.
std::string normalise_table_path(std::string_view argument);

}  // namespace dbf
