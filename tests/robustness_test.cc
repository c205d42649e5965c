// Every program on hostile inputs and under failing host calls: each run ends, stays inside its
// buffers (the sanitizer build checks that), prints a bounded amount, and ends with a status the
// README documents.
#include <gtest/gtest.h>

#include "tabshape/tabshape.h"
#include "tests/hostile_inputs.h"
#include "tests/memory_host.h"

namespace {

TEST(Robustness, TabshapeOnHostileTables) {
  for (const auto& input : fixtures::hostile_tables()) {
    testing_host::memory_host host;
    host.add("t.dbf", input.content);
    EXPECT_EQ(tabshape::exit_listed, tabshape::run(host, {"tabshape", "t"})) << input.what;
    EXPECT_LE(host.out.size(), 160u + 2046u * 48u) << input.what;
    EXPECT_EQ("", host.err) << input.what;
  }
}

// Makes each host call of a run fail in turn, for every call the undisturbed run makes.
TEST(Robustness, TabshapeUnderFailingHostCalls) {
  for (const auto& input : fixtures::hostile_tables()) {
    testing_host::memory_host clean;
    clean.add("t.dbf", input.content);
    tabshape::run(clean, {"tabshape", "t"});
    for (long n = 1; n <= clean.calls; ++n) {
      testing_host::memory_host host;
      host.add("t.dbf", input.content);
      host.fail_call = n;
      const int status = tabshape::run(host, {"tabshape", "t"});
      const int expected = n == 1 ? tabshape::exit_open_failed
                           : n == clean.calls ? tabshape::exit_close_failed
                                              : tabshape::exit_listed;
      EXPECT_EQ(expected, status) << input.what << ", call " << n << " failing";
    }
  }
}

}  // namespace
