// Applications written in xBase for the tests, built with the runtime in ../shared/harbour: real
// programs that write tables and index files and take the locks applications take.
#pragma once

#include <filesystem>
#include <string>

namespace system_test {

// The runtime's bin folder, built by ../shared/harbour/build into DBFTOOLS_HARBOUR_PREFIX (or a
// folder under /tmp) the first time a test asks; "" with `why_not` set when there is none.
std::string xbase_runtime_bin(std::string& why_not);

// The program of `prg` (a path below the project) compiled into `folder`; "" with `why_not` set
// when it cannot be.
std::string xbase_app(const std::string& prg, const std::filesystem::path& folder, std::string& why_not);

// Whether `why_not` says only that the runtime is not beside the project, which skips a test;
// any other reason fails it.
bool xbase_runtime_absent(const std::string& why_not);

}  // namespace system_test
