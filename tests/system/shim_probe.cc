// A program of the test suite's own that makes one call of every kind the fault shim knows, on
// the file and the folder it is given, and prints each result, so that a test can see the shim
// fail exactly the calls its rules name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void show(const char* call, long result) {
  if (result < 0) {
    std::printf("%s -1 %s\n", call, std::strerror(errno));
  } else {
    std::printf("%s %ld\n", call, result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return 2;
  char buffer[16];
  show("read", read(fd, buffer, 10));
  show("read", read(fd, buffer, 10));
  show("pread", pread(fd, buffer, 10, 0));
  show("write", write(fd, "abcdefgh", 8));
  show("pwrite", pwrite(fd, "abcdefgh", 8, 0));
  show("lseek", lseek(fd, 0, SEEK_SET));
  show("fdatasync", fdatasync(fd));
  show("fsync", fsync(fd));
  void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  show("mmap", mapped == MAP_FAILED ? -1 : 0);
  if (mapped != MAP_FAILED) munmap(mapped, 4096);
  DIR* folder = opendir(argv[2]);
  show("opendir", folder == nullptr ? -1 : 0);
  if (folder != nullptr) {
    errno = 0;
    const dirent* entry = readdir(folder);
    show("readdir", entry == nullptr ? -1 : 1);
    closedir(folder);
  }
  show("close", close(fd));
  return 0;
}
