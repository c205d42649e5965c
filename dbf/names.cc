/*
 * Shapes the names that programs print and open, and handles the start and end of a run: spotting
 * a sole --help or --version, and turning a failed final write into an exit status.
 */
#include "dbf/names.h"

#include <cstddef>

namespace dbf {

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ascii_upper(c);
  return upper;
}

std::string derive_program_name(std::string_view own_path) {
  const std::size_t backslash = own_path.rfind('\\');
  const std::size_t start = backslash == std::string_view::npos ? 0 : backslash + 1;
  // Searching from start skips dots in folder names: C:\BIN.D\SCAN.EXE gives SCAN.
  const std::size_t dot = own_path.find('.', start);
  return std::string(
      own_path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
}

std::string normalise_table_path(std::string_view argument) {
  std::string table_path;
  table_path.reserve(argument.size() + 4);
  bool has_extension = false;
  for (char c : argument) {
    table_path += ascii_upper(c);
    if (c == '.') {
      has_extension = true;
    } else if (c == '\\' || c == '/') {
      // A dot seen so far belonged to a folder, so a.b/c still becomes A.B/C.DBF.
      has_extension = false;
    }
  }
  if (!has_extension) table_path += ".DBF";
  return table_path;
}

info_request sole_info_request(const std::vector<std::string>& args) {
  // args[0] is the program itself, so two entries mean one argument.
  if (args.size() != 2) return info_request::none;
  if (args[1] == "--help") return info_request::help;
  if (args[1] == "--version") return info_request::version;
  return info_request::none;
}

std::string version_line(std::string_view program) {
  // The version is the project's own, handed over by the build.
  return std::string(program) + " (dbftools) " DBFTOOLS_VERSION;
}

int finish_run(platform::host& host, const std::string& prefix, int status, int failed_status) {
  // A write failure replaces status, whatever it was.
  if (host.finish_output()) return status;
  host.print_error(prefix + ": write error", host.output_failure());
  return failed_status;
}

}  // namespace dbf
