/*
 * Runs programs as child processes and collects their output and exit status for the system tests.
 * A full run prepares a pipe or file for each stream, forks and executes with an adjusted
 * environment, drains the pipes, and only then reaps the child. A test that needs the child while
 * it is still running uses the starting and waiting steps by themselves, and then has to close its
 * own descriptors and reap the child. What a child is doing in the kernel is read from /proc.
 */
#include "tests/system/program_run.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace system_test {
namespace {

// The environment of a run: the test's own without SCRUBTAB, the shim's settings, then the
// test's settings, which win.
std::vector<std::string> environment_of(const run_options& options) {
  std::vector<std::string> settings;
  std::string asan_options;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    // The second prefix has no equals sign, so it drops DBFTOOLS_FAULT_LOG as well, and a run gets
    // only the fault settings of its own options.
    if (setting.rfind("SCRUBTAB=", 0) == 0 || setting.rfind("DBFTOOLS_FAULT", 0) == 0) continue;
    if (setting.rfind("ASAN_OPTIONS=", 0) == 0) {
      // Held back so that the variable is written once, with any addition joined by a colon: "a=1"
      // becomes "a=1:verify_asan_link_order=0". 13 is the length of the prefix.
      asan_options = setting.substr(13);
      continue;
    }
    settings.push_back(setting);
  }
  if (!options.faults.empty() || !options.fault_log.empty()) {
    settings.push_back("LD_PRELOAD=" + fault_shim_library());
    if (!options.faults.empty()) settings.push_back("DBFTOOLS_FAULT=" + options.faults);
    if (!options.fault_log.empty()) settings.push_back("DBFTOOLS_FAULT_LOG=" + options.fault_log);
    // A sanitized program wants its runtime first among the loaded libraries; the shim only
    // passes calls on, so the order does not matter here.
    asan_options += (asan_options.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  }
  if (!asan_options.empty()) settings.push_back("ASAN_OPTIONS=" + asan_options);
  settings.insert(settings.end(), options.settings.begin(), options.settings.end());
  return settings;
}

// Close-on-exec keeps this descriptor out of the executed program, which gets the dup2 copy made
// in start(), and that copy lacks the flag.
int open_target(const std::string& path, bool append) {
  if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
}

}  // namespace

// Takes over both descriptors and closes them at their end; a negative one counts as absent. Both
// are watched together because reading one to its end first could hang: the child may be blocked
// on the other pipe, full and unread.
void read_to_end(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_pipes = (out_fd >= 0) + (err_fd >= 0);
  if (out_fd < 0) fds[0].fd = -1;
  if (err_fd < 0) fds[1].fd = -1;
  char buffer[65536];
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN, because a closed pipe may report only a hang-up; the
      // read then returns 0 and ends that stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

std::string tabshape_program() { return TABSHAPE_PROGRAM; }
std::string scrubtab_program() {
  // "THREADS,VIEW_BYTES" in DBFTOOLS_TEST_SCAN: every run of scrubtab is one of the tuned program
  // with those settings, which the runs inherit.
  static const bool tuned = [] {
    const char* chosen = std::getenv("DBFTOOLS_TEST_SCAN");
    const char* comma = chosen != nullptr ? std::strchr(chosen, ',') : nullptr;
    if (comma == nullptr) return false;
    // With "4,65536" the first variable becomes "4" and the second "65536". They are set in the
    // test's own environment, which environment_of() copies for later runs.
    setenv("DBFTOOLS_SCAN_THREADS", std::string(chosen, comma).c_str(), 1);
    setenv("DBFTOOLS_SCAN_VIEW_BYTES", comma + 1, 1);
    return true;
  }();
  return tuned ? SCRUBTAB_TUNED_PROGRAM : SCRUBTAB_PROGRAM;
}
std::string scrubtab_tuned_program() { return SCRUBTAB_TUNED_PROGRAM; }
std::string pairscan_program() { return PAIRSCAN_PROGRAM; }
std::string fault_shim_library() { return FAULT_SHIM_LIBRARY; }

// The words of the command that starts a built program ahead of its own: in a cross build the
// emulator (this machine starts no foreign executable by itself), natively none.
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  std::istringstream command(PROGRAM_EMULATOR);
  for (std::string word; command >> word;) words.push_back(word);
  return words;
}

// Returns the child's pid, or -1 if fork fails. The descriptors stay open in the caller, and a
// negative one sends that stream to /dev/null.
pid_t start(const std::string& program, const std::vector<std::string>& args, const run_options& options,
            int output_fd, int error_fd) {
  std::vector<std::string> argv_strings;
  if (!options.host_program) argv_strings = emulator_words();
  // Under an emulator its first word is executed and the program becomes an argument; natively the
  // program is both the executable and argument zero.
  const std::string executable = argv_strings.empty() ? program : argv_strings.front();
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These pointers refer into argv_strings, which must not change from here on. Both arrays are
  // built before the fork because allocating in the child could deadlock on a lock that another
  // thread held.
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = environment_of(options);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork until exec.
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(output_fd >= 0 ? output_fd : null_fd, 1);
  dup2(error_fd >= 0 ? error_fd : null_fd, 2);
  // An ignored signal stays ignored across exec, so the default is restored in case the test
  // process ignores SIGPIPE.
  signal(SIGPIPE, SIG_DFL);
  if (options.as_ordinary_user && geteuid() == 0) {
    constexpr uid_t nobody = 65534;
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(126);
  }
  // Done as the final user, so that user must be able to enter the folder. A relative program path
  // is resolved from here too.
  if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
  execve(executable.c_str(), argv.data(), envp.data());
  // Reached only if execve fails. _exit skips exit handlers and the flushing of buffers copied
  // from the parent, which would otherwise write the test's pending output twice.
  _exit(127);
}

// The caller must have closed its own descriptor of the program's side, or the end never comes.
// The terminal itself stays open for the caller to close.
std::string read_terminal_to_end(int terminal) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return bytes;  // EIO once the other side is closed everywhere
    }
  }
}

std::string copy_for_every_user(const std::string& program, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(folder) / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  const auto every_user = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(copy, every_user);
  // The folder needs execute permission for others to reach the files in it; without write
  // permission they cannot create any there.
  fs::permissions(folder, every_user);
  return copy.string();
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: a child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

run_result run(const std::string& program, const std::vector<std::string>& args, const run_options& options) {
  run_result result;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int out_fd = -1;
  int err_fd = -1;
  if (options.output_file.empty()) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    out_fd = out_pipe[1];
  } else {
    out_fd = open_target(options.output_file, options.append_output);
  }
  if (options.error_file.empty()) {
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    err_fd = err_pipe[1];
  } else {
    err_fd = open_target(options.error_file, options.append_output);
  }
  const pid_t pid = start(program, args, options, out_fd, err_fd);
  ::close(out_fd);
  ::close(err_fd);
  // The parent's write ends must be closed by now, or the pipes would never reach their end. A
  // stream sent to a file has -1 here, and its result string stays empty.
  read_to_end(out_pipe[0], err_pipe[0], result.out, result.err);
  // Waiting before the pipes are drained could hang, with the child blocked on a full pipe.
  result.status = pid < 0 ? -1 : wait_for(pid);
  return result;
}

std::size_t write_in_progress(pid_t pid) {
  // The call's number, then its arguments in hexadecimal: for write the descriptor, the buffer
  // and the count.
  std::istringstream call(file_content("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string descriptor;
  std::string buffer;
  std::string count;
  // A process that is not in a system call has a word in place of the number, so the extraction
  // fails and the answer is 0, as for a file that cannot be read.
  if (!(call >> number >> descriptor >> buffer >> count) || number != SYS_write) return 0;
  // This is the size asked for, not what remains to be written: "0x10000" gives 65536.
  return static_cast<std::size_t>(std::stoull(count, nullptr, 16));
}

long logged_calls(const std::string& log_path, const std::string& kind) {
  std::ifstream log(log_path);
  std::string name;
  long number = 0;
  long most = 0;
  while (log >> name >> number) {
    // Keeps the highest number, not the last, so the order of the log's lines does not matter. A
    // kind that never appears gives 0.
    if (name == kind && number > most) most = number;
  }
  return most;
}

// Reads until the stream ends without asking for a size, which suits /proc files, whose reported
// size is 0. A file that cannot be opened gives an empty string.
std::string file_content(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace system_test
