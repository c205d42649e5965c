// The one status line a program may show on standard error while standard error is a terminal:
// drawn in place with a carriage return, and erased with blanks before any other output can
// reach the screen, so that what stays on the screen is exactly what a run without it shows.
// Every host that can show it routes its standard output and standard error through one of these.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

class status_line {
 public:
  // `output` and `error` are the program's standard output and standard error.
  status_line(std::FILE* output, std::FILE* error) : output_(output), error_(error) {}

  // From now on standard output is known to share the terminal that the line is drawn on, so
  // what is written there erases the line first, and a line left open there (a message waiting
  // for its end) keeps the status line from being drawn over it.
  void watch_output() { watching_output_ = true; }

  // Formatted printing to standard output, erasing the status line first where it would reach
  // the same screen. Returns false when the write failed.
  bool print(const char* format, std::va_list args);

  // Writes `text` to standard error after what is buffered for standard output, the status line
  // erased first.
  void print_error_text(const std::string& text);

  // Draws `text` in place of the status line shown before, cut to `columns` - 1 bytes so that it
  // never wraps (80 columns when `columns` is not above 1). Draws nothing while a line of
  // standard output is left open on the screen.
  void show(const std::string& text, int columns);

  // Erases the status line, when one is shown; the cursor stays at the start of the empty line.
  void erase();

 private:
  std::FILE* output_;
  std::FILE* error_;
  bool watching_output_ = false;
  bool output_line_open_ = false;  // the last byte written to standard output was not a line end
  std::size_t shown_width_ = 0;    // the bytes of the line on the screen; 0 when none is shown
};

}  // namespace platform
