#include "tests/system/held_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace system_test {
held_output::held_output(const std::string& program, const std::vector<std::string>& args,
                         const run_options& options, std::size_t room) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return;
  }
  // One page, the least a pipe holds, filled but for `room` bytes without blocking the test.
  fcntl(out_pipe[1], F_SETPIPE_SZ, static_cast<int>(pipe_bytes));
  const int flags = fcntl(out_pipe[1], F_GETFL);
  fcntl(out_pipe[1], F_SETFL, flags | O_NONBLOCK);
  const std::size_t wanted = room < pipe_bytes ? pipe_bytes - room : 0;
  const std::string filler(wanted, '#');
  while (filler_ < wanted) {
    const ssize_t put = ::write(out_pipe[1], filler.data(), wanted - filler_);
    if (put <= 0) break;
    filler_ += static_cast<std::size_t>(put);
  }
  fcntl(out_pipe[1], F_SETFL, flags);
  pid_ = start(program, args, options, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  out_ = out_pipe[0];
  err_ = err_pipe[0];
}

held_output::~held_output() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_for(pid_);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

bool held_output::wait_until_blocked() {
  if (pid_ <= 0) return false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    // The kernel function the program waits in: pipe_write, named anon_pipe_write in newer
    // kernels.
    const std::string wchan = file_content("/proc/" + std::to_string(pid_) + "/wchan");
    if (wchan == "pipe_write" || wchan == "anon_pipe_write") return true;
    // A program that ended is a zombie until it is waited for; its wchan is then empty or 0.
    if (file_content("/proc/" + std::to_string(pid_) + "/stat").find(") Z ") != std::string::npos)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::size_t held_output::blocked_write_bytes() const {
  if (pid_ <= 0) return 0;
  return write_in_progress(pid_);
}

run_result held_output::finish() {
  run_result result;
  if (pid_ <= 0) return result;
  std::string out;
  read_to_end(out_, err_, out, result.err);
  out_ = -1;
  err_ = -1;
  result.status = wait_for(pid_);
  pid_ = -1;
  result.out = out.size() >= filler_ ? out.substr(filler_) : "";
  return result;
}

}  // namespace system_test
