// The one interface between the programs and the operating system. Every file, directory,
// environment and console service the programs use goes through a `host`, so that the POSIX and
// Windows builds differ only in the implementation they link, and tests can run a program on an
// in-memory host that fails wherever the test asks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Which of the program's standard output and standard error are one particular file.
struct standard_streams {
  bool output = false;
  bool error = false;
};

// Why a call failed, as the system gave it. It is kept by what failed (an open's result, a file,
// a directory's listing, the output), so that a line about a failure tells that failure's own
// reason, whatever has failed since.
struct failure {
  std::string reason;    // the system's text for it
  bool missing = false;  // the file, or a directory on its path, does not exist
};

// Bytes of a file for scanning; `failed` when a read failed on the way, and the bytes are then
// those delivered before it. In a `mapped` view, bytes that another program cuts off the file
// afterwards may read as zero: those of the page in which the file then ends.
struct file_view {
  std::span<const std::uint8_t> bytes;
  bool failed = false;
  bool mapped = false;
};

// An open file. A call that fails leaves its reason with the file, as last_failure().
class host_file {
 public:
  virtual ~host_file() = default;
  // Why the last of this file's calls that failed failed.
  virtual const failure& last_failure() const { return failure_; }
  // Reads up to `count` bytes at the current position and moves past them. Returns the number of
  // bytes delivered, 0 at the end of the file, or -1 when the read failed.
  virtual std::int64_t read(void* buffer, std::size_t count) = 0;
  // Moves the position with a 64-bit offset; false when the seek failed.
  virtual bool seek(std::int64_t offset, seek_from origin) = 0;
  // Closes the file; false when the close failed. The file is not used afterwards either way.
  virtual bool close() = 0;

  // Reads up to `count` bytes from the absolute `offset`, straight from the file (never from a
  // view). Returns the number of bytes delivered (a read may deliver fewer than asked before the
  // end), 0 at or past the end, or -1 when it failed. The position afterwards is unspecified.
  virtual std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) = 0;
  // Writes `count` bytes at the absolute `offset`; a write that moves only part of them is
  // continued. Returns the number of bytes written: `count`, or fewer when a write failed, the
  // bytes before that number having landed. A write that moves no byte at all is a failure with
  // the reason "No space left on device". The position afterwards is unspecified.
  virtual std::size_t write_at(const void* buffer, std::size_t count, std::int64_t offset) = 0;
  // The file's size as the system has it now, or -1 when it cannot be had.
  virtual std::int64_t size() = 0;
  // Makes what was written to the file reach the disk; false when that failed.
  virtual bool flush_to_disk() = 0;
  // Which of the program's standard output and standard error are this very file, so that what
  // the program writes there would land in it.
  virtual standard_streams streams_into_this() = 0;

  // Read-only access for scanning: up to `count` bytes from the absolute `offset`, fewer where
  // the file ends sooner. The bytes stay valid until the next view(), the close, or a guarded()
  // call that returns false. This one reads them with read_at() into a buffer of the file's own;
  // a host that can map files maps them instead.
  virtual file_view view(std::int64_t offset, std::size_t count);
  // Runs `work(context)`, which reads the bytes of the current view and does nothing else: no
  // allocation, no output, no object with a destructor, since it may be left in the middle.
  // Returns true when it ran to its end. False when a byte of a mapped view could not be had
  // (the page could not be read, or another program shortened the file): `work` was then left
  // where it touched that byte, the view is gone, and every later view() reads with read_at(),
  // so that the bytes come with a failure or an end that the caller can tell apart. Each file
  // guards the view of its own: any number of files may have mapped views at once, `work` may
  // make a guarded run over another file's view, and a byte that cannot be had ends only the run
  // guarded by the file it belongs to (and any run made inside that one).
  virtual bool guarded(void (*work)(void* context), void* context) {
    work(context);
    return true;
  }

  // Advisory locks, as the programs that share a table take them. `held` means another program
  // holds a lock that conflicts; `failed` is any other failure (a file system without locks),
  // whose reason is last_failure().
  enum class lock_outcome { taken, held, failed };
  // An exclusive lock on `length` bytes from `offset` (64 bits, so far past the data), never
  // waiting. It belongs to this open file, whatever other files the program opens, and lasts
  // until unlock() or the close. A host without such locks takes it at once.
  virtual lock_outcome lock(std::uint64_t offset, std::uint64_t length) {
    (void)offset;
    (void)length;
    return lock_outcome::taken;
  }
  virtual void unlock(std::uint64_t offset, std::uint64_t length) {
    (void)offset;
    (void)length;
  }
  // A shared lock on the whole file for as long as it is open, as a program that opens the
  // table shared holds one where the system has such locks (Linux); `held` when another program
  // has the file open exclusively. Never waits.
  virtual lock_outcome share_whole() { return lock_outcome::taken; }

  // A second handle that reads this same open file (not the file a path names now, which another
  // program may have renamed meanwhile), with views and a guard of its own, so that another
  // thread may read through it while this one goes on. nullptr where the host has none, or when
  // it could not be made.
  virtual std::unique_ptr<host_file> reader() { return nullptr; }
  // The share of the `length` bytes from `offset` that the system holds in memory now, from 0 to
  // 1, for reading them side by side on threads; a host that cannot tell says 1. A file that
  // cannot be mapped counts as 0: each thread would read it into a buffer of its own.
  virtual double share_in_memory(std::int64_t offset, std::int64_t length) {
    (void)offset;
    (void)length;
    return 1;
  }

 protected:
  failure failure_;

 private:
  std::vector<std::uint8_t> view_buffer_;
};

// What an open gives: the file, or nullptr and why it could not be opened.
struct opened {
  std::unique_ptr<host_file> file;
  failure why;
};

// Runs `work()` under `file.guarded()`; see there for what `work` may do.
template <typename function>
bool guarded(host_file& file, function& work) {
  return file.guarded([](void* context) { (*static_cast<function*>(context))(); }, &work);
}

// A directory, found and listed once by host::open_directory(). Its files are opened through it by
// their names as listed, never parsed as a path again, so a name holding `\` or any other byte
// is opened as the file it names, and a directory found without regard to letter case is not
// searched again for every file.
class host_directory {
 public:
  enum class outcome {
    listed,   // the directory was read to its end
    missing,  // it does not exist (or a component of its path is a file): no names, no message
    failed,   // it could not be read; listing_failure() tells why
  };

  virtual ~host_directory() = default;
  outcome result() const { return result_; }
  // The regular files of the directory (symbolic links to regular files included, hidden files
  // too), each by its name as stored, in no particular order; empty unless listed.
  const std::vector<std::string>& names() const { return names_; }
  // When the listing failed, why; it stays with the directory, so it can be told after other
  // calls.
  const failure& listing_failure() const { return failure_; }
  // Opens the file `name` of the listing inside this directory, without text translation, and
  // only when it is a regular file.
  virtual opened open(const std::string& name, open_mode mode) = 0;

 protected:
  failure failure_;
  outcome result_ = outcome::missing;
  std::vector<std::string> names_;
};

class host {
 public:
  virtual ~host() = default;
  // Opens an existing file without text translation. The path is a DOS-style path: `\` and `/`
  // both separate components, and the host finds a component that does not exist as written by
  // matching it without regard to letter case (a directory that cannot be read for that match
  // fails the open).
  virtual opened open(const std::string& path, open_mode mode) = 0;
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
  // written whole, and output_failure() then tells why.
  virtual bool finish_output() = 0;
  virtual failure output_failure() = 0;
  // Writes `prefix`, ": ", the reason of `why` and a newline to standard error, after what is
  // buffered for standard output, so the line comes after the report it belongs to.
  virtual void print_error(const std::string& prefix, const failure& why) = 0;
  // Writes `line` and a newline to standard error, after what is buffered for standard output.
  virtual void print_warning(const std::string& line) = 0;
  // How many threads of the program can run at once: the processors it may use (its affinity) and
  // the share of them its quota of processor time allows, at least 1.
  virtual unsigned usable_processors() { return 1; }

  // The status line: one line on standard error, shown only while standard error is a terminal,
  // that tells how a long run is getting on. The host erases it before anything else it writes
  // can reach that terminal (standard output when it is the terminal too, print_error(),
  // print_warning(), finish_output()), so what stays on the screen is what a run without it
  // shows. A host without a terminal has none: these do nothing, and the clock stands still.
  //
  // Whether standard error is a terminal. Asked once, before the first show_status().
  virtual bool error_is_terminal() { return false; }
  // Milliseconds of a clock that never goes back, for pacing the status line and waits.
  virtual std::int64_t monotonic_milliseconds() { return 0; }
  // Waits about `milliseconds`.
  virtual void sleep_milliseconds(int milliseconds) { (void)milliseconds; }
  // Draws `line` in place of the status line shown before, cut to the terminal's width.
  virtual void show_status(const std::string& line) { (void)line; }
  // Erases the status line, when one is shown.
  virtual void clear_status() {}

  void print(const char* format, ...) __attribute__((format(PLATFORM_PRINTF_FORMAT, 2, 3)));
};

// Reads until `count` bytes have arrived, the file ends or a read fails. Returns the bytes
// delivered, or -1 when a read failed (those that arrived before it are in the buffer); the rest
// of the buffer is left as it was.
std::int64_t read_fully(host_file& file, void* buffer, std::size_t count);

// True when the program's standard output or standard error is `file`, opened as `path`: then
// "PATH: input file is output file" has been printed where it does not land in the file, on
// standard error, or on standard output when standard error is the file (nowhere when both are).
bool refused_as_own_output(host& host, host_file& file, const std::string& path);

// Reads `count` bytes from the absolute `offset` with read_at(), as many calls as it takes.
// Returns the bytes delivered, fewer only where the file ends, or -1 when a read failed.
std::int64_t read_fully_at(host_file& file, void* buffer, std::size_t count, std::int64_t offset);

// The program's arguments as the programs expect them: argument 0 is the program's own path with
// every `/` turned into `\`, as DOS hands over a full path.
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace platform

namespace platform {

// A thread for a program's side work, started at once and waited for when it is destroyed. Its
// stack is small, since the work needs little: a stack of the system's default size costs a
// mapping of its own each time a thread starts and ends.
class worker_thread {
 public:
  // Starts `work`; throws std::system_error when no thread can be started.
  explicit worker_thread(std::function<void()> work);
  ~worker_thread();
  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;

 private:
  struct running;
  std::unique_ptr<running> running_;
};

// The host of the system the program was built for; the build links the one implementation.
std::unique_ptr<host> make_system_host();

}  // namespace platform
