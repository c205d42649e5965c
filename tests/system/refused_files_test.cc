// tabshape and scrubtab given something other than a table file on the real file system: a
// FIFO, a link to a device, a directory, the program's own output redirected into the table,
// and output that cannot be written. Each is refused at once with its reason, the table stays as
// it was, and scrubtab's report that cannot be written ends with a message and status 4.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures.h"
#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string damaged_table() {
  const auto bytes = fixtures::damaged_customer_table();
  return std::string(bytes.begin(), bytes.end());
}

// Runs a program that must end by itself, its standard output and error into the files the
// options name; one that is still running after 10 seconds (blocked in the open of a FIFO, say)
// is killed, and the status is then -1.
int run_with_limit(const std::string& program, const std::vector<std::string>& args,
                   const system_test::run_options& options) {
  const int out = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = system_test::start(program, args, options, out, err);
  close(out);
  close(err);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct program_case {
  std::string program;
  std::vector<std::string> args;
  int refused;  // the status of a table that cannot be opened
};

std::vector<program_case> programs() {
  return {{system_test::tabshape_program(), {"t"}, 1},
          {system_test::scrubtab_program(), {"t"}, 2},
          {system_test::scrubtab_program(), {"t", "+w"}, 2}};
}

std::string label_of(const program_case& p) {
  std::string label = fs::path(p.program).filename().string();
  for (const auto& a : p.args) label += " " + a;
  return label;
}

TEST(SpecialFiles, RefusedAtOnce) {
  const struct {
    const char* what;
    std::function<void(const fs::path& table)> make;
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const fs::path& t) { ASSERT_EQ(0, mkfifo(t.c_str(), 0644)); }, "Not a regular file"},
      {"a link to /dev/urandom", [](const fs::path& t) { fs::create_symlink("/dev/urandom", t); },
       "Not a regular file"},
      {"a link to /dev/zero", [](const fs::path& t) { fs::create_symlink("/dev/zero", t); },
       "Not a regular file"},
      {"a directory", [](const fs::path& t) { fs::create_directory(t); }, "Is a directory"},
  };
  for (const auto& c : cases) {
    for (const auto& p : programs()) {
      const std::string label = std::string(c.what) + ", " + label_of(p);
      const fixtures::scratch_dir folder;
      c.make(folder.path() / "T.DBF");
      system_test::run_options options;
      options.folder = folder.path().string();
      options.output_file = (folder.path() / "out").string();
      options.error_file = (folder.path() / "err").string();
      EXPECT_EQ(p.refused, run_with_limit(p.program, p.args, options)) << label;
      EXPECT_EQ("", system_test::file_content(options.output_file)) << label;
      EXPECT_EQ(std::string("T.DBF: ") + c.reason + "\n", system_test::file_content(options.error_file))
          << label;
    }
  }
}

// `program t >> T.DBF`, `2>> T.DBF` and both: the program refuses before it writes anything,
// and says why where that does not land in the table (nowhere when both streams are the table).
TEST(SpecialFiles, OutputIntoTheTableIsRefused) {
  const struct {
    bool output;
    bool error;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    for (const auto& p : programs()) {
      const std::string label = label_of(p) + (c.output ? " >>T.DBF" : "") + (c.error ? " 2>>T.DBF" : "");
      const fixtures::scratch_dir folder;
      folder.write("T.DBF", damaged_table());
      system_test::run_options options;
      options.folder = folder.path().string();
      options.append_output = true;
      if (c.output) options.output_file = (folder.path() / "T.DBF").string();
      if (c.error) options.error_file = (folder.path() / "T.DBF").string();
      const auto result = system_test::run(p.program, p.args, options);
      EXPECT_EQ(p.refused, result.status) << label;
      const std::string line = "T.DBF: input file is output file\n";
      EXPECT_EQ(c.output ? "" : line, result.out) << label;
      EXPECT_EQ(c.error ? "" : line, result.err) << label;
      EXPECT_TRUE(system_test::file_content((folder.path() / "T.DBF").string()) == damaged_table())
          << label << ": the table changed";
    }
  }
}

// A report that cannot be written: the run says so, and makes no repair, since none could be
// reported.
TEST(SpecialFiles, ScrubtabReportToAFullDevice) {
  for (const char* writing : {"-w", "+w"}) {
    const fixtures::scratch_dir folder;
    folder.write("T.DBF", damaged_table());
    system_test::run_options options;
    options.folder = folder.path().string();
    options.output_file = "/dev/full";
    const auto result = system_test::run(system_test::scrubtab_program(), {"t", writing}, options);
    EXPECT_EQ(4, result.status) << writing;
    EXPECT_EQ("scrubtab: write error: No space left on device\n", result.err) << writing;
    EXPECT_TRUE(system_test::file_content((folder.path() / "T.DBF").string()) == damaged_table())
        << writing << ": the table changed";
  }
}

}  // namespace
