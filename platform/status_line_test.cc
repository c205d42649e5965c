#include "platform/status_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace {

// Two temporary files in place of standard output and standard error.
class streams {
 public:
  streams() : output_(std::tmpfile()), error_(std::tmpfile()) {}
  ~streams() {
    std::fclose(output_);
    std::fclose(error_);
  }
  streams(const streams&) = delete;
  streams& operator=(const streams&) = delete;

  std::FILE* output() { return output_; }
  std::FILE* error() { return error_; }
  std::string output_bytes() { return bytes_of(output_); }
  std::string error_bytes() { return bytes_of(error_); }

 private:
  static std::string bytes_of(std::FILE* file) {
    std::fflush(file);
    std::string bytes;
    std::rewind(file);
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fseek(file, 0, SEEK_END);
    return bytes;
  }
  std::FILE* output_;
  std::FILE* error_;
};

void print(platform::status_line& line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print(platform::status_line& line, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  EXPECT_TRUE(line.print(format, args));
  va_end(args);
}

// Standard output elsewhere (a file or a pipe): it goes out as ever and never touches the line,
// which only standard error's own lines erase.
TEST(StatusLine, OutputElsewhere) {
  streams files;
  platform::status_line line(files.output(), files.error());
  line.show("first", 80);
  print(line, "report %d\n", 1);
  line.show("second, longer", 80);
  line.show("third", 80);  // blanks over the rest of the longer one
  line.print_error_text("T.DBF: cannot read\n");
  line.erase();  // nothing shown any more: nothing written
  EXPECT_EQ("report 1\n", files.output_bytes());
  EXPECT_EQ("\rfirst\rsecond, longer\rthird         \r              \rT.DBF: cannot read\n", files.error_bytes());
}

// Standard output on the same terminal: everything written there erases the line first, and a
// line left open there (a message waiting for its end) is never drawn over.
TEST(StatusLine, OutputOnTheSameTerminal) {
  streams files;
  platform::status_line line(files.output(), files.error());
  line.watch_output();
  line.show("12%", 80);
  print(line, "%s", "T.DBF: Record 3: marker  ");
  line.show("not drawn", 80);
  print(line, "Corrected.\n");
  line.show("40%", 80);
  print(line, "%s", "");  // prints nothing, so erases nothing
  line.erase();
  line.erase();
  // A long message, past the formatting buffer, arrives whole.
  const std::string long_text(2000, 'x');
  line.show("90%", 80);
  print(line, "%s\n", long_text.c_str());
  EXPECT_EQ("T.DBF: Record 3: marker  Corrected.\n" + long_text + "\n", files.output_bytes());
  EXPECT_EQ("\r12%\r   \r\r40%\r   \r\r90%\r   \r", files.error_bytes());
}

// The line never reaches the last column, so it never wraps: it is cut to the width less one,
// to 79 columns where the width is not known.
TEST(StatusLine, CutToTheTerminalsWidth) {
  streams files;
  platform::status_line line(files.output(), files.error());
  const std::string text(100, 'p');
  line.show(text, 10);
  line.erase();
  line.show(text, 0);
  EXPECT_EQ("\r" + text.substr(0, 9) + "\r" + std::string(9, ' ') + "\r\r" + text.substr(0, 79),
            files.error_bytes());
}

}  // namespace
