// --help and --version on the real standard output: a usage text or version line that could not
// be written is reported on standard error with a failure status, never taken as shown.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/program_run.h"

namespace {

TEST(InfoRequest, OutputThatCannotBeWrittenFails) {
  const struct {
    std::string program;
    const char* argument;
    const char* expected_error;
    int expected_status;
  } cases[] = {
      {system_test::tabshape_program(), "--help", "tabshape: write error: No space left on device\n", 1},
      {system_test::tabshape_program(), "--version", "tabshape: write error: No space left on device\n", 1},
      {system_test::scrubtab_program(), "--help", "scrubtab: write error: No space left on device\n", 4},
      {system_test::scrubtab_program(), "--version", "scrubtab: write error: No space left on device\n", 4},
      {system_test::pairscan_program(), "--help", "pairscan: write error: No space left on device\n", 4},
      {system_test::pairscan_program(), "--version", "pairscan: write error: No space left on device\n", 4},
  };
  for (const auto& c : cases) {
    system_test::run_options options;
    options.output_file = "/dev/full";
    const auto result = system_test::run(c.program, {c.argument}, options);
    EXPECT_EQ(c.expected_status, result.status) << c.program << " " << c.argument;
    EXPECT_EQ(c.expected_error, result.err) << c.program << " " << c.argument;
  }
}

}  // namespace
