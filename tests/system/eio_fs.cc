// A FUSE file system of the test suite's own: it passes the files of a backing folder through,
// and fails every read of one file that touches a chosen range of bytes with EIO, as a disk with
// an unreadable sector does. So a program that maps the file meets a page that cannot be read,
// and one that reads it meets a read error, on the real kernel. With BYTES_PER_SECOND, the reads
// of that file are served no faster than that, as a slow disk serves them, whatever the size of
// the pieces the kernel asks for; a BYTE_COUNT of 0 then fails no read.
//
// usage: eio_fs BACKING_FOLDER MOUNT_POINT FILE_NAME FIRST_BYTE BYTE_COUNT [BYTES_PER_SECOND]
// It runs in the foreground, one request at a time, until the mount point is unmounted.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string backing;
std::string failing_name;  // "/NAME", as FUSE names the file
off_t failing_first = 0;
off_t failing_count = 0;
double bytes_per_second = 0;  // 0: reads are served at once

std::string backing_path(const char* path) { return backing + path; }

int getattr(const char* path, struct stat* info, fuse_file_info*) {
  return lstat(backing_path(path).c_str(), info) == 0 ? 0 : -errno;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  DIR* folder = opendir(backing_path(path).c_str());
  if (folder == nullptr) return -errno;
  while (const dirent* entry = ::readdir(folder))
    fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
  closedir(folder);
  return 0;
}

int open(const char* path, fuse_file_info* file) {
  const int fd = ::open(backing_path(path).c_str(), file->flags & ~O_CREAT);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int read(const char* path, char* buffer, size_t count, off_t offset, fuse_file_info* file) {
  const bool touches =
      offset < failing_first + failing_count && offset + static_cast<off_t>(count) > failing_first;
  if (failing_name == path && touches) return -EIO;
  if (failing_name == path && bytes_per_second > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(count) / bytes_per_second));
  }
  const ssize_t got = pread(static_cast<int>(file->fh), buffer, count, offset);
  return got >= 0 ? static_cast<int>(got) : -errno;
}

int write(const char*, const char* buffer, size_t count, off_t offset, fuse_file_info* file) {
  const ssize_t put = pwrite(static_cast<int>(file->fh), buffer, count, offset);
  return put >= 0 ? static_cast<int>(put) : -errno;
}

int fsync(const char*, int, fuse_file_info* file) {
  return ::fsync(static_cast<int>(file->fh)) == 0 ? 0 : -errno;
}

int release(const char*, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: eio_fs BACKING_FOLDER MOUNT_POINT FILE_NAME FIRST_BYTE BYTE_COUNT [BYTES_PER_SECOND]\n");
    return 2;
  }
  if (argc == 7) bytes_per_second = std::strtod(argv[6], nullptr);
  backing = argv[1];
  failing_name = std::string("/") + argv[3];
  failing_first = std::strtoll(argv[4], nullptr, 10);
  failing_count = std::strtoll(argv[5], nullptr, 10);

  fuse_operations operations{};
  operations.getattr = getattr;
  operations.readdir = readdir;
  operations.open = open;
  operations.read = read;
  operations.write = write;
  operations.fsync = fsync;
  operations.release = release;
  char program[] = "eio_fs";
  char foreground[] = "-f";
  char single_threaded[] = "-s";
  char* fuse_argv[] = {program, foreground, single_threaded, argv[2], nullptr};
  return fuse_main(4, fuse_argv, &operations, nullptr);
}
