// A program run with its standard output on a pipe that the test holds nearly full, so that the
// program stops at a known point: the first write of its output that does not fit in the room
// left blocks. The test waits until the kernel shows the program blocked there, acts meanwhile as
// another program would, and then drains the pipe and lets the program finish. Nothing is left
// to timing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/system/program_run.h"

namespace system_test {

class held_output {
 public:
  // Starts `program` with its standard output on a pipe of one page that is full but for `room`
  // bytes, and its standard error caught. A write to such a pipe goes in whole or waits, so the
  // program blocks at the first write that would take the output it wrote past `room` bytes.
  held_output(const std::string& program, const std::vector<std::string>& args, const run_options& options,
              std::size_t room = 0);
  ~held_output();
  held_output(const held_output&) = delete;
  held_output& operator=(const held_output&) = delete;

  // The bytes of the pipe: one page.
  static constexpr std::size_t pipe_bytes = 4096;

  // Waits until the program is blocked writing to the pipe (its /proc/PID/wchan reads
  // "pipe_write"); false when it ended or did not block within 30 seconds.
  bool wait_until_blocked();

  // The bytes that the write the program is blocked in was asked to write, as the kernel shows
  // the call's arguments in /proc/PID/syscall; 0 when the program is not in a write.
  std::size_t blocked_write_bytes() const;

  // Reads the pipe and standard error to their ends and waits for the program: what it wrote
  // (without the bytes that filled the pipe) and its status.
  run_result finish();

 private:
  pid_t pid_ = -1;
  std::size_t filler_ = 0;  // the bytes of the pipe the test filled
  int out_ = -1;            // the read ends of the two pipes
  int err_ = -1;
};

}  // namespace system_test
