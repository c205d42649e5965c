// Every program on hostile inputs and under failing host calls: each run ends, stays inside its
// buffers (the sanitizer build checks that), prints a bounded amount, and ends with a status the
// README documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pairscan/pairscan.h"
#include "tabshape/tabshape.h"
#include "tests/hostile_inputs.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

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
      const testing_host::call_kind kind = clean.call_log[static_cast<std::size_t>(n - 1)].kind;
      const int expected = kind == testing_host::call_kind::open    ? tabshape::exit_open_failed
                           : kind == testing_host::call_kind::close ? tabshape::exit_close_failed
                                                                    : tabshape::exit_read_failed;
      EXPECT_EQ(expected, status) << input.what << ", call " << n << " failing";
      // A listing is printed whole or not at all, and a failure is always told.
      EXPECT_EQ(kind == testing_host::call_kind::close ? clean.out : "", host.out)
          << input.what << ", call " << n;
      EXPECT_EQ(kind == testing_host::call_kind::close ? "" : "T.DBF: Input/output error\n", host.err)
          << input.what << ", call " << n;
    }
  }
}

}  // namespace

namespace {

// The hostile file against a valid one, on either side, for tables and MEM files alike.
std::vector<testing_host::memory_host> hostile_pairs() {
  const auto valid_table = fixtures::table_builder().field("NAME", 'C', 10).build();
  const auto valid_mem = fixtures::memfile_builder().character("NAME", "abc").build();
  std::vector<testing_host::memory_host> hosts;
  for (bool hostile_first : {true, false}) {
    for (const auto& input : fixtures::hostile_tables()) {
      auto& host = hosts.emplace_back();
      host.add("old/T.DBF", hostile_first ? input.content : valid_table);
      host.add("new/T.DBF", hostile_first ? valid_table : input.content);
    }
    for (const auto& input : fixtures::hostile_memfiles()) {
      auto& host = hosts.emplace_back();
      host.add("old/M.MEM", hostile_first ? input.content : valid_mem);
      host.add("new/M.MEM", hostile_first ? valid_mem : input.content);
    }
  }
  return hosts;
}

TEST(Robustness, PairscanOnHostileFiles) {
  for (auto& host : hostile_pairs()) {
    EXPECT_EQ(pairscan::exit_compared, pairscan::run(host, {"pairscan", "old", "new"}));
    EXPECT_LE(host.out.size(), 2u * 2046u * 48u + 4096u);
    EXPECT_EQ("", host.err);
  }
}

TEST(Robustness, PairscanUnderFailingHostCalls) {
  for (const auto& pair : hostile_pairs()) {
    testing_host::memory_host clean = pair;
    pairscan::run(clean, {"pairscan", "old", "new"});
    for (long n = 1; n <= clean.calls; ++n) {
      testing_host::memory_host host = pair;
      host.fail_call = n;
      const int status = pairscan::run(host, {"pairscan", "old", "new"});
      EXPECT_LE(host.out.size(), 2u * 2046u * 48u + 4096u);
      // A listing, a read or a seek that fails is a failure of the system, told in one line; an
      // open that fails is the report's own "Unable to open", and a close only ends a file that
      // was read whole.
      const testing_host::call_kind kind = clean.call_log[static_cast<std::size_t>(n - 1)].kind;
      const bool system_failed = kind == testing_host::call_kind::list ||
                                 kind == testing_host::call_kind::read ||
                                 kind == testing_host::call_kind::seek;
      EXPECT_EQ(system_failed ? pairscan::exit_system_failed : pairscan::exit_compared, status)
          << "call " << n;
      EXPECT_EQ(system_failed ? 1 : 0, std::count(host.err.begin(), host.err.end(), '\n')) << "call " << n;
      if (kind == testing_host::call_kind::close) {
        EXPECT_EQ(clean.out, host.out) << "call " << n;
      }
      if (kind == testing_host::call_kind::list) {
        EXPECT_EQ("", host.out) << "call " << n;
      }
    }
  }
}

}  // namespace
