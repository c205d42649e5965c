#include "pairscan/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace pairscan {
namespace {

unsigned tuned_threads = 0;

// A file that could not be put back where its caller expects it: every call fails with `why`,
// and the close closes it.
class unusable : public platform::host_file {
 public:
  unusable(platform::failure why, std::unique_ptr<platform::host_file> file) : file_(std::move(file)) {
    failure_ = std::move(why);
  }
  std::int64_t read(void*, std::size_t) override { return -1; }
  bool seek(std::int64_t, platform::seek_from) override { return false; }
  bool close() override { return file_->close(); }
  std::int64_t read_at(void*, std::size_t, std::int64_t) override { return -1; }
  std::size_t write_at(const void*, std::size_t, std::int64_t) override { return 0; }
  std::int64_t size() override { return -1; }
  bool flush_to_disk() override { return false; }
  platform::standard_streams streams_into_this() override { return {}; }

 private:
  std::unique_ptr<platform::host_file> file_;
};

// A file opened ahead, whose first read was made too: the first call, when it is that read,
// gives the bytes or the failure the read ahead got; any other call, and every call after it,
// goes to the file itself, which is first put back at its start when the first call is another.
class opened_ahead : public platform::host_file {
 public:
  opened_ahead(std::unique_ptr<platform::host_file> file, std::size_t first_read, std::int64_t got,
               std::vector<std::uint8_t> bytes, platform::failure why)
      : file_(std::move(file)), first_read_(first_read), got_(got), bytes_(std::move(bytes)) {
    failure_ = std::move(why);
  }

  const platform::failure& last_failure() const override {
    return replayed_failure_ ? failure_ : file_->last_failure();
  }

  std::int64_t read(void* buffer, std::size_t count) override {
    if (first_pending_ && count == first_read_) {
      first_pending_ = false;
      replayed_failure_ = got_ < 0;
      if (got_ > 0) std::memcpy(buffer, bytes_.data(), static_cast<std::size_t>(got_));
      bytes_ = {};
      return got_;
    }
    return itself().read(buffer, count);
  }
  bool seek(std::int64_t offset, platform::seek_from origin) override {
    return itself().seek(offset, origin);
  }
  bool close() override { return itself().close(); }
  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    return itself().read_at(buffer, count, offset);
  }
  std::size_t write_at(const void* buffer, std::size_t count, std::int64_t offset) override {
    return itself().write_at(buffer, count, offset);
  }
  std::int64_t size() override { return itself().size(); }
  bool flush_to_disk() override { return itself().flush_to_disk(); }
  platform::standard_streams streams_into_this() override { return itself().streams_into_this(); }

 private:
  // The file itself, at the position the calls so far leave it. When it cannot be put back at
  // its start, the call is made on a file that says so: none reads from the wrong place.
  platform::host_file& itself() {
    replayed_failure_ = false;
    if (first_pending_) {
      first_pending_ = false;
      bytes_ = {};
      if (got_ > 0 && !file_->seek(0, platform::seek_from::start)) {
        file_ = std::make_unique<unusable>(file_->last_failure(), std::move(file_));
      }
    }
    return *file_;
  }

  std::unique_ptr<platform::host_file> file_;
  std::size_t first_read_;
  std::int64_t got_;
  std::vector<std::uint8_t> bytes_;
  bool first_pending_ = true;
  bool replayed_failure_ = false;
};

// A file that the read ahead read to its end and closed: its calls are answered from its bytes,
// as the file would have answered them.
class read_whole : public platform::host_file {
 public:
  explicit read_whole(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::int64_t read(void* buffer, std::size_t count) override {
    const std::int64_t got = read_at(buffer, count, position_);
    position_ += got;
    return got;
  }
  bool seek(std::int64_t offset, platform::seek_from origin) override {
    const std::int64_t target = (origin == platform::seek_from::start ? 0 : position_) + offset;
    if (target < 0) {
      failure_ = {"Invalid argument"};
      return false;
    }
    position_ = target;
    return true;
  }
  bool close() override { return true; }  // it was closed when it had been read
  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes_.size()) return 0;
    const std::size_t n = std::min(count, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  std::size_t write_at(const void*, std::size_t, std::int64_t) override {
    failure_ = {"Bad file descriptor"};  // opened for reading only
    return 0;
  }
  std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }
  bool flush_to_disk() override { return true; }
  platform::standard_streams streams_into_this() override { return {}; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace

void tune_read_ahead(unsigned threads) { tuned_threads = threads; }

unsigned read_ahead_threads(platform::host& host, std::size_t files) {
  if (tuned_threads != 0) return tuned_threads;
  if (files < read_ahead_from_files) return 1;
  return std::min(host.usable_processors(), max_read_ahead_threads);
}

// The files of one listed directory that were opened ahead, handed over in their order.
class read_ahead::ahead_directory : public platform::host_directory {
 public:
  ahead_directory(read_ahead& owner, platform::host_directory* listed) : owner_(owner), listed_(listed) {
    result_ = listed->result();
    failure_ = listed->listing_failure();
  }

  platform::host_directory* listed() const { return listed_; }
  void add(std::size_t i) { mine_.push_back(i); }

  platform::opened open(const std::string& name, platform::open_mode mode) override {
    // The files of a pair whose comparison ended before it read them are passed over.
    while (cursor_ < mine_.size()) {
      const std::size_t i = mine_[cursor_++];
      if (mode == platform::open_mode::read_only && *owner_.files_[i].name == name) return owner_.take(i);
      owner_.drop(i);
    }
    return listed_->open(name, mode);
  }

 private:
  read_ahead& owner_;
  platform::host_directory* listed_;
  std::vector<std::size_t> mine_;
  std::size_t cursor_ = 0;
};

read_ahead::read_ahead(std::vector<ahead_file> files, unsigned threads)
    : files_(std::move(files)), ahead_(256 * std::size_t{std::max(threads, 1u)}), slots_(files_.size()) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    platform::host_directory* listed = files_[i].directory;
    auto found = std::find_if(directories_.begin(), directories_.end(),
                              [&](const auto& directory) { return directory->listed() == listed; });
    if (found == directories_.end()) {
      directories_.push_back(std::make_unique<ahead_directory>(*this, listed));
      found = directories_.end() - 1;
    }
    (*found)->add(i);
  }
  for (unsigned t = 0; t < threads; ++t) {
    try {
      threads_.push_back(std::make_unique<platform::worker_thread>([this] { work(); }));
    } catch (const std::system_error&) {
      break;  // the threads started so far do the work
    }
  }
}

read_ahead::~read_ahead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  may_go_on_.notify_all();
  threads_.clear();  // waits for each
}

platform::host_directory* read_ahead::through(platform::host_directory* listed) {
  for (const auto& directory : directories_) {
    if (directory->listed() == listed) return directory.get();
  }
  return listed;
}

void read_ahead::read_one(const ahead_file& file, slot& opened, std::vector<std::uint8_t>& buffer) {
  opened.opened = file.directory->open(*file.name, platform::open_mode::read_only);
  platform::host_file* const handle = opened.opened.file.get();
  if (handle == nullptr) {
    // The comparison makes the open itself, so that a failure is told as its own open meets it.
    opened.passed_over = true;
    return;
  }
  ++open_held_;
  buffer.resize(file.first_read);
  opened.got = handle->read(buffer.data(), buffer.size());
  if (opened.got < 0) {
    opened.why = handle->last_failure();
    return;
  }
  opened.bytes.assign(buffer.begin(), buffer.begin() + opened.got);
  if (static_cast<std::size_t>(opened.got) == file.first_read) return;
  // A file that gives less than asked may have ended: when a read from there confirms it, it is
  // held whole, and closed here. Otherwise it goes back to its start and is handed over as is.
  std::uint8_t probe = 0;
  if (handle->read(&probe, 1) == 0) {
    opened.whole = true;
  } else if (handle->seek(0, platform::seek_from::start)) {
    opened.as_is = true;
    return;
  } else {
    opened.passed_over = true;  // it cannot go back to its start
  }
  handle->close();
  opened.opened.file.reset();
  --open_held_;
}

void read_ahead::work() {
  std::vector<std::uint8_t> buffer;
  for (;;) {
    std::size_t first = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++threads_waiting_;
      may_go_on_.wait(lock, [&] {
        const bool room = next_ + ahead_ / 4 <= asked_ + ahead_ && open_held_ < open_most;
        return stopping_ || next_ >= slots_.size() || room || (awaited_ != nobody && next_ <= awaited_);
      });
      --threads_waiting_;
      if (stopping_ || next_ >= slots_.size()) return;
      first = next_;
      next_ = std::min(next_ + run_files, slots_.size());
    }
    for (std::size_t i = first; i < std::min(first + run_files, slots_.size()); ++i) {
      slot& opened = slots_[i];
      // A file the comparison has passed over already is not opened: it asks for files in
      // their order.
      if (i < asked_) {
        opened.passed_over = true;
      } else {
        read_one(files_[i], opened, buffer);
      }
      opened.done = true;
      if (awaited_ == i) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        slot_done_.notify_one();
      }
    }
  }
}

void read_ahead::asked_for(std::size_t i) {
  if (i + 1 <= asked_) return;
  asked_ = i + 1;
  // The threads that wait for room are woken once a quarter of the files ahead has been asked
  // for: each waking costs the system more than a run of files does.
  if ((i + 1) % (ahead_ / 4) != 0) return;
  bool waiting = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting = threads_waiting_ > 0;
  }
  if (waiting) may_go_on_.notify_all();
}

platform::opened read_ahead::take(std::size_t i) {
  const ahead_file& file = files_[i];
  if (threads_.empty()) return file.directory->open(*file.name, platform::open_mode::read_only);
  slot& taken = slots_[i];
  if (!taken.done) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = i;
    // Wakes the threads that wait for room, since they may have to open file i first.
    if (threads_waiting_ > 0) may_go_on_.notify_all();
    slot_done_.wait(lock, [&] { return taken.done.load(); });
    awaited_ = nobody;
  }
  asked_for(i);
  if (taken.opened.file) --open_held_;
  if (taken.passed_over) return file.directory->open(*file.name, platform::open_mode::read_only);
  if (taken.whole) return {std::make_unique<read_whole>(std::move(taken.bytes)), {}};
  if (taken.as_is) return std::move(taken.opened);
  return {std::make_unique<opened_ahead>(std::move(taken.opened.file), file.first_read, taken.got,
                                         std::move(taken.bytes), std::move(taken.why)),
          {}};
}

void read_ahead::drop(std::size_t i) {
  asked_for(i);
  slot& dropped = slots_[i];
  // A file being opened now is closed with the others at the end.
  if (dropped.done && dropped.opened.file) {
    dropped.opened.file->close();
    dropped.opened.file.reset();
    --open_held_;
  }
}

}  // namespace pairscan
