// The programs' standard output on a pipe or a file goes out in pieces of 64 KiB, so that a run
// with many messages makes few system calls: held on a full pipe, each program is blocked in a
// write of 64 KiB, and once the pipe is drained its output arrives whole and in order, as in a
// run that nothing held. On a terminal each line still goes out as soon as it is complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/held_output.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

constexpr std::size_t output_buffer_bytes = 64 * 1024;

// 5,000 records with the bad marker 63: a report of some 400 KB.
std::string damaged_table() {
  auto table = fixtures::table_builder().field("CODE", 'C', 2);
  for (int k = 0; k < 5000; ++k) table.record("AB", '?');
  const auto bytes = table.build();
  return std::string(bytes.begin(), bytes.end());
}

// 2,046 one-byte fields: a listing of some 74 KB.
std::string wide_table() {
  auto table = fixtures::table_builder();
  for (int f = 0; f < 2046; ++f) table.field("F" + std::to_string(f), 'C', 1);
  const auto bytes = table.build();
  return std::string(bytes.begin(), bytes.end());
}

TEST(OutputBuffering, OutputGoesOutInPiecesOf64KiB) {
  const fixtures::scratch_dir folder;
  folder.write("T.DBF", damaged_table());
  folder.write("W.DBF", wide_table());
  // 4,000 tables in one directory only: a report of some 100 KB.
  const auto table = fixtures::table_builder().field("A", 'C', 1).build();
  const std::string small_table(table.begin(), table.end());
  for (int t = 0; t < 4000; ++t) folder.write("old/TABLE" + std::to_string(t) + ".DBF", small_table);
  std::filesystem::create_directories(folder.path() / "new");
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"scrubtab on many bad markers", system_test::scrubtab_program(), {"t"}, 3},
      {"tabshape on 2,046 fields", system_test::tabshape_program(), {"w"}, 0},
      {"pairscan on 4,000 tables", system_test::pairscan_program(), {"old", "new"}, 0},
  };
  for (const auto& c : cases) {
    system_test::run_options options;
    options.folder = folder.path().string();
    const auto unheld = system_test::run(c.program, c.args, options);
    ASSERT_GT(unheld.out.size(), output_buffer_bytes) << c.what;
    system_test::held_output held(c.program, c.args, options);
    ASSERT_TRUE(held.wait_until_blocked()) << c.what << " never blocked on its output";
    EXPECT_EQ(output_buffer_bytes, held.blocked_write_bytes()) << c.what;
    const auto result = held.finish();
    EXPECT_EQ(c.status, result.status) << c.what;
    EXPECT_EQ("", result.err) << c.what;
    EXPECT_TRUE(unheld.out == result.out) << c.what << ": the output differs from a run that nothing held";
  }
}

// scrubtab with its report on a terminal that nobody reads: it blocks once the terminal's buffer
// is full, in the write of one line.
TEST(OutputBuffering, OnATerminalEachLineGoesOutAlone) {
  const fixtures::scratch_dir folder;
  folder.write("T.DBF", damaged_table());
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(0, grantpt(terminal));
  ASSERT_EQ(0, unlockpt(terminal));
  const int program_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(program_side, 0);
  termios raw{};
  ASSERT_EQ(0, tcgetattr(program_side, &raw));
  cfmakeraw(&raw);  // the lines arrive as written, without CR LF
  ASSERT_EQ(0, tcsetattr(program_side, TCSANOW, &raw));
  system_test::run_options options;
  options.folder = folder.path().string();
  const pid_t pid = system_test::start(system_test::scrubtab_program(), {"t"}, options, program_side, -1);
  close(program_side);

  std::size_t blocked_in = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (blocked_in == 0 && std::chrono::steady_clock::now() < give_up) {
    // In a write that lasts: the state of a process sleeping in the kernel is S.
    const std::size_t count = system_test::write_in_progress(pid);
    const std::string stat = system_test::file_content("/proc/" + std::to_string(pid) + "/stat");
    if (count != 0 && stat.find(") S ") != std::string::npos && system_test::write_in_progress(pid) == count)
      blocked_in = count;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string line =
      "T.DBF: Record 1: deleted() marker contains invalid character: 63.  No action taken.\n";
  EXPECT_GT(blocked_in, 0u) << "scrubtab never blocked on the terminal";
  EXPECT_LE(blocked_in, line.size() + 4) << "more than a line in one write";

  const std::string out = system_test::read_terminal_to_end(terminal);
  close(terminal);
  EXPECT_EQ(3, system_test::wait_for(pid));
  EXPECT_EQ(0u, out.rfind(line, 0));
  EXPECT_EQ(5000, std::count(out.begin(), out.end(), '\n'));
}

}  // namespace
