#include "platform/host.h"

#include <algorithm>

namespace platform {
namespace {

// Reads pieces with `read_piece(to, wanted, delivered)` until `count` bytes are delivered, a read
// delivers nothing (the end of the file) or a read fails: the bytes delivered, or -1 after a
// failure.
template <typename piece_reader>
std::int64_t read_until_full(void* buffer, std::size_t count, piece_reader read_piece) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t delivered = 0;
  while (delivered < count) {
    const std::int64_t got = read_piece(bytes + delivered, count - delivered, delivered);
    if (got < 0) return -1;
    if (got == 0) break;
    delivered += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(delivered);
}

}  // namespace

void host::print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

file_view host_file::view(std::int64_t offset, std::size_t count) {
  // The buffer grows as the bytes arrive, so a small file never costs a buffer of the full view.
  constexpr std::size_t first_bytes = 64 * 1024;
  std::size_t delivered = 0;
  while (delivered < count) {
    if (view_buffer_.size() <= delivered) {
      // Grows only once the buffer is full. For a count of 200 KiB the sizes are 64, 128 and 200
      // KiB. Growing may move the bytes, so the pointer is taken afresh for each read.
      view_buffer_.resize(std::min(count, std::max(2 * delivered, first_bytes)));
    }
    // An earlier, larger view may have left the buffer bigger than this count, hence the limit.
    const std::size_t room = std::min(view_buffer_.size(), count) - delivered;
    const std::int64_t got =
        read_at(view_buffer_.data() + delivered, room, offset + static_cast<std::int64_t>(delivered));
    if (got < 0) return {{view_buffer_.data(), delivered}, true};
    if (got == 0) break;
    delivered += static_cast<std::size_t>(got);
  }
  return {{view_buffer_.data(), delivered}, false};
}

bool refused_as_own_output(host& host, host_file& file, const std::string& path) {
  const standard_streams streams = file.streams_into_this();
  if (!streams.output && !streams.error) return false;
  if (!streams.error) {
    host.print_warning(path + ": input file is output file");
  } else if (!streams.output) {
    host.print("%s: input file is output file\n", path.c_str());
  }
  return true;
}

std::int64_t read_fully(host_file& file, void* buffer, std::size_t count) {
  return read_until_full(buffer, count, [&](unsigned char* to, std::size_t wanted, std::size_t) {
    return file.read(to, wanted);
  });
}

std::int64_t read_fully_at(host_file& file, void* buffer, std::size_t count, std::int64_t offset) {
  return read_until_full(buffer, count, [&](unsigned char* to, std::size_t wanted, std::size_t delivered) {
    return file.read_at(to, wanted, offset + static_cast<std::int64_t>(delivered));
  });
}

std::vector<std::string> command_line(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Only argument 0 is changed; a directory typed as "a/b" stays as it is. The list is empty when
  // argc is 0.
  if (!args.empty()) std::replace(args[0].begin(), args[0].end(), '/', '\\');
  return args;
}

}  // namespace platform
