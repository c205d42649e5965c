/*
 * Runs the xBase runtime's build script, then compiles a source file with the compiler from the
 * folder that script prints; each step returns a path, or an empty string with the reason in
 * why_not.
 */
#include "tests/system/xbase_app.h"

#include <cstdlib>

#include "tests/system/program_run.h"

namespace system_test {

namespace fs = std::filesystem;

namespace {

constexpr char absent[] = "no xBase runtime beside the project (../shared/harbour)";

}  // namespace

std::string xbase_runtime_bin(std::string& why_not) {
  const fs::path build = fs::path(SOURCE_DIR) / ".." / "shared" / "harbour" / "build";
  if (!fs::exists(build)) {
    why_not = absent;
    return "";
  }
  const char* prefix = std::getenv("DBFTOOLS_HARBOUR_PREFIX");
  run_options options;
  options.host_program = true;
  const auto built =
      run("/bin/sh", {build.string(), prefix != nullptr ? prefix : "/tmp/dbftools-harbour"}, options);
  if (built.status != 0 || built.out.empty()) {
    why_not = "the xBase runtime could not be built: " + built.err;
    return "";
  }
  // Only the first line is the folder; with no newline, find gives npos and substr keeps the whole
  // output.
  return built.out.substr(0, built.out.find('\n'));
}

std::string xbase_app(const std::string& prg, const fs::path& folder, std::string& why_not) {
  const std::string bin = xbase_runtime_bin(why_not);
  if (bin.empty()) return "";
  run_options options;
  options.host_program = true;
  options.folder = folder.string();
  options.settings = {"PATH=" + bin + ":/usr/bin:/bin"};
  // The stem drops folders and extension, so "a/b.prg" becomes "b" directly inside folder.
  const std::string program = (folder / fs::path(prg).stem()).string();
  const auto compiled =
      run(bin + "/hbmk2", {"-q", "-gtcgi", "-o" + program, std::string(SOURCE_DIR) + "/" + prg}, options);
  if (compiled.status != 0) {
    why_not = prg + " did not compile: " + compiled.out + compiled.err;
    return "";
  }
  return program;
}

// Matches the exact text of absent, so a failed build or compile gives false; callers must pass
// why_not unaltered.
bool xbase_runtime_absent(const std::string& why_not) { return why_not == absent; }

}  // namespace system_test
