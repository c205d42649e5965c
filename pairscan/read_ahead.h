// The opens and first reads of the files that a comparison of many pairs will read, made ahead
// of it on a few threads: they are mostly the system's work (finding the name, opening, reading,
// each a system call), which several threads do side by side. The comparison itself still opens
// and reads each file in its turn, on its own thread, through a directory that hands it the file
// as opened ahead; the file's first read gives what the read ahead got, failure included, and
// every other call goes to the file itself. So what is printed, and where and in which order,
// is what the comparison without read-ahead prints.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"

namespace pairscan {

// From this many files to compare on, and with two processors or more, their opens are made
// ahead, on up to max_read_ahead_threads threads. The program keeps these; tests and the
// benchmark alone choose a number of threads, through tune_read_ahead().
inline constexpr std::size_t read_ahead_from_files = 64;
inline constexpr unsigned max_read_ahead_threads = 4;
// 0: as above; 1: no read-ahead; otherwise that many threads, whatever the number of files.
void tune_read_ahead(unsigned threads);
// The number of threads that open `files` files ahead on `host`; 1 for none.
unsigned read_ahead_threads(platform::host& host, std::size_t files);

// One file to open ahead: its name as listed in `directory` (kept by the listing, which outlives
// the read-ahead), and how many bytes the first read of its comparison asks for.
struct ahead_file {
  platform::host_directory* directory;
  const std::string* name;
  std::size_t first_read;
};

class read_ahead {
 public:
  // Opens `files`, in their order, on `threads` threads, no further ahead of the comparison than
  // a few files each.
  read_ahead(std::vector<ahead_file> files, unsigned threads);
  // Stops the threads, waits for them and closes the files not taken.
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The directory to open the files of `listed` through: the files of `files` that lie in it are
  // handed over as opened ahead, when they are asked for in their order; any other open goes to
  // `listed` itself.
  platform::host_directory* through(platform::host_directory* listed);

 private:
  class ahead_directory;
  struct slot {
    platform::opened opened;
    std::int64_t got = 0;  // the first read's result
    std::vector<std::uint8_t> bytes;
    platform::failure why;     // when the first read failed
    bool passed_over = false;  // not opened, or the open failed: the comparison opens it itself
    bool whole = false;        // read to its end, in `bytes`, and closed
    bool as_is = false;        // back at its start, with nothing to replay
    std::atomic<bool> done = false;
  };
  // The threads take the files in runs of this many, so that they and the comparison meet once
  // a run rather than once a file; they go at most `ahead_` files ahead of the comparison, and
  // hold no more than open_most files open for it (a file read whole is closed at once), far
  // below the usual limit of a process's open files.
  static constexpr std::size_t run_files = 32;
  static constexpr std::size_t open_most = 128;
  static constexpr std::size_t nobody = SIZE_MAX;

  void work();
  // Opens `file` and makes its first read into `opened`, through `buffer`.
  void read_one(const ahead_file& file, slot& opened, std::vector<std::uint8_t>& buffer);
  // Lets the threads take more files once the comparison has asked for file i.
  void asked_for(std::size_t i);
  // File i as opened ahead; files are taken, or dropped, in their order.
  platform::opened take(std::size_t i);
  void drop(std::size_t i);

  std::vector<ahead_file> files_;
  std::size_t ahead_;
  std::vector<std::unique_ptr<ahead_directory>> directories_;
  std::vector<slot> slots_;
  std::mutex mutex_;
  std::condition_variable slot_done_;          // the file the comparison waits for is opened
  std::condition_variable may_go_on_;          // the threads may take more files, or must stop
  std::size_t next_ = 0;                       // the first file of the next run no thread has taken
  std::atomic<std::size_t> asked_ = 0;         // one past the last file taken or dropped
  std::atomic<std::size_t> awaited_ = nobody;  // the file the comparison waits for
  std::atomic<std::size_t> open_held_ = 0;     // the files the slots hold open
  std::size_t threads_waiting_ = 0;
  bool stopping_ = false;
  std::vector<std::unique_ptr<platform::worker_thread>> threads_;
};

}  // namespace pairscan
