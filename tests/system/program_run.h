// Runs the built programs as a user does, on the real file system: a command line, a working
// folder, the environment, standard output and error caught (or sent where the test says), and
// the fault shim preloaded with rules of the test's choosing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace system_test {

// The built programs and the fault shim, as the build names them. With DBFTOOLS_TEST_SCAN set to
// "THREADS,VIEW_BYTES", scrubtab_program() is the scrubtab whose scan is tuned from outside
// (scrubtab_tuned_program()) with those settings: the suite runs its tests of scrubtab a second
// time so, with the threads in use.
std::string tabshape_program();
std::string scrubtab_program();
std::string scrubtab_tuned_program();
std::string pairscan_program();
std::string fault_shim_library();

struct run_options {
  std::string folder;                 // the working folder; the test's own when empty
  std::vector<std::string> settings;  // NAME=VALUE added to the environment (SCRUBTAB is unset)
  std::string faults;                 // rules for the fault shim (DBFTOOLS_FAULT); none when empty
  std::string fault_log;              // file the shim logs every counted call to; none when empty
  std::string output_file;            // standard output goes to this file instead of being caught
  std::string error_file;             // standard error goes to this file instead of being caught
  bool append_output = false;         // output_file and error_file are opened for appending
  // Runs the program as an ordinary user, for whom permissions hold: the test's own user when
  // that is not root, otherwise nobody (user and group 65534, no supplementary groups). The
  // program and its folder must then be open to every user (see copy_for_every_user()).
  bool as_ordinary_user = false;
  // The program is one of this machine's own (/bin/sh), not one the build made: a cross build
  // starts it directly, not through the emulator.
  bool host_program = false;
};

struct run_result {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out;  // what standard output received (empty when it went to output_file)
  std::string err;  // what standard error received (empty when it went to error_file)
};

// Runs `program` with the arguments `args` (argument 0 is added) and waits for it to end.
run_result run(const std::string& program, const std::vector<std::string>& args,
               const run_options& options = {});

// Starts `program` with its standard output on `output_fd` and its standard error on
// `error_fd` (each -1 for /dev/null), without waiting. Returns the process id.
pid_t start(const std::string& program, const std::vector<std::string>& args, const run_options& options,
            int output_fd, int error_fd);

// Copies `program` into `folder` and opens both to every user (mode 0755), for a run
// as_ordinary_user: the build tree may lie in a folder only its owner may enter. Returns the
// copy's path.
std::string copy_for_every_user(const std::string& program, const std::string& folder);

// Reads the pipes `out_fd` and `err_fd` (either -1 for none) at once to their ends, so that
// neither can fill while the other is read, and closes them.
void read_to_end(int out_fd, int err_fd, std::string& out, std::string& err);

// Reads the test's side of a pseudo-terminal until no process holds the other side open any
// more, and returns all that arrived.
std::string read_terminal_to_end(int terminal);

// Waits for a started program to end; its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// The byte count of the write the process `pid` is in, from its /proc/PID/syscall, or 0 when it
// is in no write at the moment.
std::size_t write_in_progress(pid_t pid);

// How many calls of `kind` a fault log holds ("read", "pwrite", ...).
long logged_calls(const std::string& log_path, const std::string& kind);

// The whole content of a file, or "" when it cannot be read.
std::string file_content(const std::string& path);

}  // namespace system_test
