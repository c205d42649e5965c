// The name a program shows for itself, the table path it prints and opens, and what every
// program's run does first and last: answer --help and --version, and write out its output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace dbf {

// The byte with a to z upper-cased and every other byte, those above 127 included, as it is: the
// one upper-casing of the names and letters the programs print and match, whatever the locale.
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with a to z upper-cased, every other byte as it is.
std::string ascii_upper(std::string_view text);

// The last component of the program's own path (after the last backslash; only the backslash
// separates) up to its first dot, letters in their own case.
std::string derive_program_name(std::string_view own_path);

// The table argument with its ASCII letters upper-cased and ".DBF" appended when its last
// component (after the last `\` or `/`) holds no dot. Any length; nothing is cut.
std::string normalise_table_path(std::string_view argument);

// What a command line may ask for instead of a run. Only a sole argument "--help" (the usage
// text) or "--version" (the version line) asks; anywhere else the words are ordinary arguments,
// so `tabshape --help x` names the table --HELP.DBF.
enum class info_request { none, help, version };
info_request sole_info_request(const std::vector<std::string>& args);

// The line --version prints, without its newline: the program's fixed name, the package and its
// version, as in "scrubtab (dbftools) 1.0.0".
std::string version_line(std::string_view program);

// Prints what `request` (help or version) asks for: the usage text through `print_usage()`, or
// the version line of `program`.
template <typename usage_printer>
void print_info(platform::host& host, info_request request, std::string_view program, usage_printer print_usage) {
  if (request == info_request::help) {
    print_usage();
  } else {
    host.print("%s\n", version_line(program).c_str());
  }
}

// Writes out what the run printed and returns `status`; when that output cannot be written
// whole, prints "PREFIX: write error" and the system's reason on standard error and returns
// `failed_status`.
int finish_run(platform::host& host, const std::string& prefix, int status, int failed_status);

}  // namespace dbf
