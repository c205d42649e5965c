// The floor that pairscan's time is set against: the least a comparison of two directories must
// ask of the system. It lists each directory given (opendir and readdir), and for every entry
// whose name ends in .dbf or .mem in any letter case it stats the file by its path, opens it,
// reads it once into a 64 KiB buffer (which holds any of the benchmark's files whole) and closes
// it. It neither sorts nor pairs the names nor compares anything, so what it measures is the
// system calls and the path lookups of that work, plus process start; it prints the number of
// files and bytes it read.
//
// usage: pairscan_floor DIR...
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_table_or_memfile(const char* name) {
  const std::size_t length = std::strlen(name);
  return length >= 4 &&
         (strcasecmp(name + length - 4, ".dbf") == 0 || strcasecmp(name + length - 4, ".mem") == 0);
}

// Prints the path and the reason of the failed call; the status of a failed run.
int failure(const std::string& path) {
  std::fprintf(stderr, "pairscan_floor: %s: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}

bool list(const std::string& directory, std::vector<std::string>& paths) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    failure(directory);
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (is_table_or_memfile(entry->d_name)) paths.push_back(directory + "/" + entry->d_name);
  }
  const bool listed = errno == 0;
  if (!listed) failure(directory);
  closedir(dir);
  return listed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pairscan_floor DIR...\n");
    return 2;
  }
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (!list(argv[i], paths)) return 1;
  }
  static char buffer[64 * 1024];
  long long files = 0, bytes = 0;
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return failure(path);
    if (!S_ISREG(st.st_mode)) continue;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return failure(path);
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) return failure(path);
    if (close(fd) != 0) return failure(path);
    ++files;
    bytes += got;
  }
  std::printf("%lld files, %lld bytes\n", files, bytes);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
