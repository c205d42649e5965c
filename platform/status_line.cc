#include "platform/status_line.h"

#include <algorithm>
#include <cstddef>

namespace platform {

bool status_line::print(const char* format, std::va_list args) {
  if (!watching_output_) return std::vfprintf(output_, format, args) >= 0;
  // The text is formatted first, so that its last byte tells whether a line was left open.
  std::va_list again;
  va_copy(again, args);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return false;
  }
  std::string large;
  const char* text = small;
  if (static_cast<std::size_t>(length) >= sizeof small) {
    large.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text = large.data();
  }
  va_end(again);
  if (length == 0) return true;
  erase();
  output_line_open_ = text[length - 1] != '\n';
  const auto count = static_cast<std::size_t>(length);
  return std::fwrite(text, 1, count, output_) == count;
}

void status_line::print_error_text(const std::string& text) {
  std::fflush(output_);
  erase();
  std::fputs(text.c_str(), error_);
}

void status_line::show(const std::string& text, int columns) {
  if (watching_output_ && output_line_open_) return;
  const std::size_t room = static_cast<std::size_t>(columns > 1 ? columns - 1 : 79);
  const std::size_t width = std::min(text.size(), room);
  // One write: back to the start of the line, the new text, and blanks over what is left of a
  // longer one.
  std::string drawing = "\r" + text.substr(0, width);
  if (shown_width_ > width) drawing.append(shown_width_ - width, ' ');
  std::fwrite(drawing.data(), 1, drawing.size(), error_);
  std::fflush(error_);
  shown_width_ = std::max(shown_width_, width);
}

void status_line::erase() {
  if (shown_width_ == 0) return;
  const std::string blanks = "\r" + std::string(shown_width_, ' ') + "\r";
  std::fwrite(blanks.data(), 1, blanks.size(), error_);
  std::fflush(error_);
  shown_width_ = 0;
}

}  // namespace platform
