// scrubtab's progress line, on a pseudo-terminal, scanning a table that eio_fs serves slowly
// enough that the scan takes well over the second after which the line shows. The line must be
// drawn, redrawn in place, and erased before every report line and at the end, so that the
// screen shows exactly the report; standard error that is not a terminal, and a run with
// --no-progress, get no byte of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/eio_mount.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

namespace fs = std::filesystem;

// 20,000 records of 100 bytes, some 2 MB, served at 1.25 MB/s: a scan of about 1.6 seconds.
// Records 12,001 and 16,001 (60 and 80 per cent in) hold a bad Numeric byte, so that report
// lines come while the line is shown.
constexpr int table_records = 20000;
constexpr long served_bytes_per_second = 1250000;

std::string slow_table() {
  auto table = fixtures::table_builder().field("NAME", 'C', 60).field("QTY", 'N', 39);
  for (int k = 0; k < table_records; ++k) {
    const bool damaged = k == 12000 || k == 16000;
    table.record(fixtures::left("ITEM " + std::to_string(k), 60) + fixtures::right(damaged ? "1x" : "1", 39));
  }
  const auto bytes = table.build();
  return std::string(bytes.begin(), bytes.end());
}

const std::string report =
    "T.DBF: Record 12001: Field QTY contains illegal character 120.\n"
    "T.DBF: Record 16001: Field QTY contains illegal character 120.\n";

// A pseudo-terminal of 80 columns: the program gets the terminal side, the test reads the other.
struct pseudo_terminal {
  int master = -1;
  int terminal = -1;

  pseudo_terminal() {
    master = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(terminal, TIOCSWINSZ, &size);
  }
  ~pseudo_terminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
  pseudo_terminal(const pseudo_terminal&) = delete;
  pseudo_terminal& operator=(const pseudo_terminal&) = delete;

  // Once the program has been started: gives up the test's own terminal side and reads all that
  // reaches the screen until the program has closed its side.
  std::string read_all() {
    close(terminal);
    terminal = -1;
    return system_test::read_terminal_to_end(master);
  }
};

// What a terminal shows after `bytes`: a carriage return goes back to the first column, a line
// end down one line, and every other byte is written over what stands at the cursor. Blanks at
// the end of a line do not show, and neither does a last line left empty.
std::string screen_of(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string shown;
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    shown += line + "\n";
  }
  while (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\n\n") == 0) shown.pop_back();
  return shown == "\n" ? "" : shown;
}

// The report as a terminal receives it: the terminal turns each line end into CR LF.
std::string on_terminal(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// The progress drawings in what reached a terminal: each text that follows a carriage return
// and holds the line's words.
std::vector<std::string> drawings(const std::string& bytes) {
  std::vector<std::string> found;
  const std::regex line("T\\.DBF: [0-9]+% read, [0-9]+ records done, [0-9?:]+ left");
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), line), end; it != end; ++it) found.push_back(it->str());
  return found;
}

struct terminal_run {
  int status = -1;
  std::string screen_bytes;  // what reached the terminal
  std::string piped;         // what reached the pipe, when one stream went to a pipe
};

enum class streams { both_on_terminal, output_to_pipe, error_to_pipe };

terminal_run run_on_terminal(const fs::path& folder, streams where, const std::vector<std::string>& args) {
  terminal_run result;
  pseudo_terminal terminal;
  if (terminal.terminal < 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return result;
  }
  int pipe_fds[2] = {-1, -1};
  if (where != streams::both_on_terminal && pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return result;
  }
  system_test::run_options options;
  options.folder = folder.string();
  const int output_fd = where == streams::output_to_pipe ? pipe_fds[1] : terminal.terminal;
  const int error_fd = where == streams::error_to_pipe ? pipe_fds[1] : terminal.terminal;
  const pid_t pid = system_test::start(system_test::scrubtab_program(), args, options, output_fd, error_fd);
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  // The pipe holds at most the report, far less than it can take, so it is read after the terminal.
  result.screen_bytes = terminal.read_all();
  if (pipe_fds[0] >= 0) {
    std::string unused;
    system_test::read_to_end(pipe_fds[0], -1, result.piped, unused);
  }
  result.status = system_test::wait_for(pid);
  return result;
}

TEST(ScrubtabProgress, LineOnATerminalOnly) {
  const fixtures::scratch_dir folder;
  folder.write("backing/T.DBF", slow_table());
  const system_test::eio_mount mount(folder.path() / "backing", folder.path() / "mnt", "T.DBF", 0, 0,
                                     served_bytes_per_second);
  if (!mount.mounted()) {
    if (std::getenv("CI") != nullptr) FAIL() << mount.why_not();
    GTEST_SKIP() << mount.why_not();
  }
  const fs::path mounted = folder.path() / "mnt";

  // The user's terminal takes both streams: the line shows and is redrawn, never wider than the
  // terminal, and the screen ends up holding the report and nothing else.
  {
    const terminal_run run = run_on_terminal(mounted, streams::both_on_terminal, {"t"});
    EXPECT_EQ(3, run.status);
    const std::vector<std::string> drawn = drawings(run.screen_bytes);
    EXPECT_GE(drawn.size(), 2u) << "the line was not shown and redrawn:\n" << run.screen_bytes;
    for (const std::string& line : drawn) EXPECT_LT(line.size(), 80u) << line;
    EXPECT_EQ(report, screen_of(run.screen_bytes)) << run.screen_bytes;
  }
  // The report goes to a pipe: it arrives byte for byte, and the line on the terminal is drawn
  // and erased again.
  {
    const terminal_run run = run_on_terminal(mounted, streams::output_to_pipe, {"t"});
    EXPECT_EQ(3, run.status);
    EXPECT_EQ(report, run.piped);
    EXPECT_GE(drawings(run.screen_bytes).size(), 2u) << run.screen_bytes;
    EXPECT_EQ("", screen_of(run.screen_bytes)) << run.screen_bytes;
  }
  // Standard error is a pipe, or the user turned the line off: not one byte of it anywhere.
  {
    const terminal_run run = run_on_terminal(mounted, streams::error_to_pipe, {"t"});
    EXPECT_EQ(3, run.status);
    EXPECT_EQ("", run.piped);
    EXPECT_EQ(on_terminal(report), run.screen_bytes);
  }
  {
    const terminal_run run = run_on_terminal(mounted, streams::both_on_terminal, {"t", "--no-progress"});
    EXPECT_EQ(3, run.status);
    EXPECT_EQ(on_terminal(report), run.screen_bytes);
  }
}

}  // namespace
