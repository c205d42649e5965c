// The one interface between the programs and the operating system. Every file, directory,
// environment and console service the programs use goes through a `host`, so that the POSIX and
// Windows builds differ only in the implementation they link, and tests can run a program on an
// in-memory host that fails wherever the test asks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// print() is checked against the rules of the printf that vprint() calls: MinGW's runtime
// brings its own C99 one, which the compiler knows by another name than the system's.
#if defined(__MINGW32__)
#define PLATFORM_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define PLATFORM_PRINTF_FORMAT printf
#endif

namespace platform {

enum class open_mode {
  read_shared,  // read-only; other programs may go on reading and writing (share mode deny-none)
  read_only,    // read-only, with the platform's default sharing
  read_write,   // read and write; no share mode is requested
};

enum class seek_from { start, current };

// Bytes of a file for scanning; `failed` when a read or seek failed on the way, and the bytes
// are then those delivered before it.
struct file_view {
  std::span<const std::uint8_t> bytes;
  bool failed = false;
};

// An open file. A call that fails leaves its reason with the host that opened the file, for
// print_error().
class host_file {
 public:
  virtual ~host_file() = default;
  // Reads up to `count` bytes at the current position and moves past them. Returns the number of
  // bytes delivered, 0 at the end of the file, or -1 when the read failed.
  virtual std::int64_t read(void* buffer, std::size_t count) = 0;
  // Writes `count` bytes at the current position. Returns the number written, or -1.
  virtual std::int64_t write(const void* buffer, std::size_t count) = 0;
  // Moves the position with a 64-bit offset; false when the seek failed.
  virtual bool seek(std::int64_t offset, seek_from origin) = 0;
  // True only when the position equals the file's length; a test that fails counts as true.
  virtual bool at_end() = 0;
  // Closes the file; false when the close failed. The file is not used afterwards either way.
  virtual bool close() = 0;

  // Read-only access for scanning: up to `count` bytes from the absolute `offset`, fewer where
  // the file ends sooner. The bytes stay valid until the next view() or the close. This one
  // reads them into a buffer of the file's own; a host that can map files maps them instead.
  // The position afterwards is unspecified: seek before the next read or write.
  virtual file_view view(std::int64_t offset, std::size_t count);
  // The file's new length when another program shortened it under a view: the bytes of views
  // past that length are then not the file's (they read as zero). Nothing otherwise.
  virtual std::optional<std::int64_t> shrunk_to() { return std::nullopt; }

 private:
  std::vector<std::uint8_t> view_buffer_;
};

// A directory, found and listed once by host::open_directory(). Its files are opened through it by
// their names as listed, never parsed as a path again, so a name holding `\` or any other byte
// is opened as the file it names, and a directory found without regard to letter case is not
// searched again for every file.
class host_directory {
 public:
  enum class outcome {
    listed,   // the directory was read to its end
    missing,  // it does not exist (or a component of its path is a file): no names, no message
    failed,   // it could not be read; print_error() tells why
  };

  virtual ~host_directory() = default;
  outcome result() const { return result_; }
  // The regular files of the directory (symbolic links to regular files included, hidden files
  // too), each by its name as stored, in no particular order; empty unless listed.
  const std::vector<std::string>& names() const { return names_; }
  // Opens the file `name` of the listing inside this directory, without text translation, and
  // only when it is a regular file. Returns nullptr on failure, and the host's print_error() then
  // reports the system's reason.
  virtual std::unique_ptr<host_file> open(const std::string& name, open_mode mode) = 0;
  // When the listing failed: writes `prefix`, ": ", the system's text for the reason and a
  // newline to standard error, after what is buffered for standard output, as the host's
  // print_error() does. The reason stays with the directory, so it can be told after other calls.
  virtual void print_error(const std::string& prefix) = 0;

 protected:
  outcome result_ = outcome::missing;
  std::vector<std::string> names_;
};

class host {
 public:
  virtual ~host() = default;
  // Opens an existing file without text translation. The path is a DOS-style path: `\` and `/`
  // both separate components, and the host finds a component that does not exist as written by
  // matching it without regard to letter case (a directory that cannot be read for that match
  // fails the open). Returns nullptr on failure, and print_error() then reports the system's
  // reason.
  virtual std::unique_ptr<host_file> open(const std::string& path, open_mode mode) = 0;
  // Finds the directory at the DOS-style `path` as open() finds a file (a trailing separator is
  // allowed, and a path such as "C:" names a drive's current directory where the host has drives)
  // and lists it. Never nullptr; its result() tells whether it was listed, does not exist, or could
  // not be read.
  virtual std::unique_ptr<host_directory> open_directory(const std::string& path) = 0;
  // The value of the environment variable of exactly this name, or nothing when it is not set.
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  // Formatted printing to standard output, buffered by the host.
  virtual void vprint(const char* format, std::va_list args) = 0;
  // True once writing to standard output has failed: what was printed since may never arrive.
  virtual bool output_failed() = 0;
  // Writes out what is still buffered for standard output. False when the output could not be
  // written whole, and print_error() then reports why.
  virtual bool finish_output() = 0;
  // Writes `prefix`, ": ", the system's text for the reason of the last failed call (of the host
  // or of a file it opened) and a newline to standard error, after what is buffered for standard
  // output, so the line comes after the report it belongs to.
  virtual void print_error(const std::string& prefix) = 0;

  void print(const char* format, ...) __attribute__((format(PLATFORM_PRINTF_FORMAT, 2, 3)));
};

// Reads until `count` bytes have arrived, the file ends or a read fails. Returns the bytes
// delivered, or -1 when a read failed (those that arrived before it are in the buffer); the rest
// of the buffer is left as it was.
std::int64_t read_fully(host_file& file, void* buffer, std::size_t count);

// The program's arguments as the programs expect them: argument 0 is the program's own path with
// every `/` turned into `\`, as DOS hands over a full path.
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace platform

namespace platform {

// The host of the system the program was built for; the build links the one implementation.
std::unique_ptr<host> make_system_host();

}  // namespace platform
