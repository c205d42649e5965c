#include "platform/host.h"

#include <algorithm>

namespace platform {

void host::print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

std::size_t read_fully(host_file& file, void* buffer, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t delivered = 0;
  while (delivered < count) {
    const std::int64_t got = file.read(bytes + delivered, count - delivered);
    if (got <= 0) break;
    delivered += static_cast<std::size_t>(got);
  }
  return delivered;
}

std::vector<std::string> command_line(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (!args.empty()) std::replace(args[0].begin(), args[0].end(), '/', '\\');
  return args;
}

}  // namespace platform
