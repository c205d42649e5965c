// scrubtab with the scan's division of work chosen from outside, for the tests and the benchmark,
// which run the threaded scan on tables of any size and time each number of threads and each view
// size. It is built beside scrubtab and never installed; the program itself always chooses.
//
//   DBFTOOLS_SCAN_THREADS=N      the threads that screen the table (1: the scan's own alone)
//   DBFTOOLS_SCAN_VIEW_BYTES=N   the length of the views
// Its messages name it as scrubtab names itself.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "scrubtab/scan.h"
#include "scrubtab/scrubtab.h"

namespace {

// The value of the variable `name` as a number from 1 on, or `otherwise`.
unsigned long long number_from(const char* name, unsigned long long otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return otherwise;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' && value > 0 ? value : otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  scrubtab::scan_tuning tuning;
  tuning.threads = static_cast<unsigned>(number_from("DBFTOOLS_SCAN_THREADS", 0));
  tuning.view_bytes = static_cast<std::size_t>(number_from("DBFTOOLS_SCAN_VIEW_BYTES", tuning.view_bytes));
  scrubtab::tune_scan(tuning);
  auto host = platform::make_system_host();
  std::vector<std::string> args = platform::command_line(argc, argv);
  if (!args.empty()) {
    const std::size_t name = args[0].rfind('\\');
    args[0] = args[0].substr(0, name == std::string::npos ? 0 : name + 1) + "scrubtab";
  }
  return scrubtab::run(*host, args);
}
