#include "scrubtab/record_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace {

// What the record source needs of a file is read_at(); the other calls are never made.
class readable_file : public platform::host_file {
 public:
  std::int64_t read(void*, std::size_t) override { return -1; }
  bool seek(std::int64_t, platform::seek_from) override { return false; }
  bool close() override { return true; }
  std::size_t write_at(const void*, std::size_t, std::int64_t) override { return 0; }
  std::int64_t size() override { return -1; }
  bool flush_to_disk() override { return false; }
  platform::standard_streams streams_into_this() override { return {}; }
};

// A file over a byte vector that logs its reads and can fail the reads that start at or past
// one position.
class counting_file : public readable_file {
 public:
  explicit counting_file(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes;
  std::uint64_t fail_reads_from = UINT64_MAX;
  struct read_call {
    std::uint64_t offset;
    std::size_t count;
    bool operator==(const read_call&) const = default;
  };
  std::vector<read_call> reads;

  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    const auto at = static_cast<std::uint64_t>(offset);
    reads.push_back({at, count});
    if (at >= fail_reads_from) return -1;
    if (at >= bytes.size()) return 0;
    // A read does not cross the failing position: it delivers the bytes before it first.
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), std::max(fail_reads_from, at));
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - at));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t*>(buffer));
    return static_cast<std::int64_t>(n);
  }
};

// A header of `header_size` bytes of '#', then `count` records of `record_size` bytes whose bytes
// all hold 'a' + the record's index (modulo 26), then `tail`.
std::vector<std::uint8_t> file_of(std::size_t header_size, std::size_t record_size, int count,
                                  const std::string& tail = "") {
  std::vector<std::uint8_t> bytes(header_size, '#');
  for (int k = 0; k < count; ++k)
    bytes.insert(bytes.end(), record_size, static_cast<std::uint8_t>('a' + k % 26));
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

std::string text_of(const scrubtab::record_run& run) {
  return std::string(run.bytes.begin(), run.bytes.end());
}

// The bytes of the one record at k, or "(none)".
std::string record_text(scrubtab::record_source& source, std::uint64_t k) {
  const auto run = source.records(k, 1);
  return run.empty() ? "(none)" : text_of(run);
}

// Pieces of every length from one byte to more than the file, with records that begin in one
// piece and end in another, or span several: every record is handed out whole and in order, and
// each view reads exactly one piece, from a multiple of its length.
TEST(RecordSource, HandsOutEveryRecordAcrossPieces) {
  for (std::size_t view = 1; view <= 60; ++view) {
    for (std::size_t record_size : {1, 3, 4, 7}) {
      counting_file file(file_of(3, record_size, 9));
      scrubtab::record_source source(file, 3, static_cast<std::uint16_t>(record_size), view);
      std::uint64_t k = 0;
      for (;;) {
        const auto run = source.records(k, 64);
        if (run.empty()) break;
        ASSERT_EQ(run.count * record_size, run.bytes.size());
        for (std::size_t i = 0; i < run.count; ++i, ++k) {
          EXPECT_EQ(
              std::string(record_size, char('a' + k)),
              std::string(run.bytes.begin() + i * record_size, run.bytes.begin() + (i + 1) * record_size))
              << "pieces of " << view << ", records of " << record_size << ", record " << k;
        }
      }
      EXPECT_EQ(9u, k) << "pieces of " << view << ", records of " << record_size;
      for (const auto& read : file.reads) {
        // A view's reads lie in its piece and end at the piece's end; a record read on its own
        // lies in the record and ends at its end.
        const bool piece = read.offset % view + read.count == view;
        const bool record = read.count <= record_size && (read.offset + read.count - 3) % record_size == 0;
        EXPECT_TRUE(piece || record) << "pieces of " << view << ", records of " << record_size << ": read of "
                                     << read.count << " at " << read.offset;
      }
    }
  }
}

TEST(RecordSource, HandsOutRunsOfRecordsWithinOneView) {
  counting_file file(file_of(3, 4, 9));
  scrubtab::record_source source(file, 3, 4, 20);  // records 0 to 3 end in the first piece
  const auto first = source.records(0, 3);
  EXPECT_EQ(3u, first.count);
  EXPECT_EQ("aaaabbbbcccc", text_of(first));
  EXPECT_EQ("dddd", text_of(source.records(3, 64)));
  EXPECT_EQ("eeee", text_of(source.records(4, 64)));  // from byte 19 to 22: across the pieces
  const auto next_view = source.records(5, 64);       // from byte 23, in the second piece
  EXPECT_EQ(4u, next_view.count);
  EXPECT_EQ("ffffgggghhhhiiii", text_of(next_view));
  EXPECT_TRUE(source.records(9, 64).empty());
  // The second piece holds 19 bytes: the read after them finds the end, and once its records
  // are handed out the piece is read again, in case the file grew.
  const std::vector<counting_file::read_call> reads = {{0, 20}, {19, 4},  {20, 20},
                                                       {39, 1}, {20, 20}, {39, 1}};
  EXPECT_EQ(reads, file.reads);
}

TEST(RecordSource, ReadsByTheViewNotByTheRecord) {
  counting_file file(file_of(33, 10, 1000));
  scrubtab::record_source source(file, 33, 10, 4096);
  std::uint64_t records = 0;
  for (;;) {
    const auto run = source.records(records, 1000);
    if (run.empty()) break;
    records += run.count;
  }
  EXPECT_EQ(1000u, records);
  // 10,033 bytes in three pieces, the read that finds the end of the last, two records that go
  // on from one piece into the next, and the last piece's two reads again at its end.
  EXPECT_EQ(8u, file.reads.size());
}

TEST(RecordSource, PartialLastRecordIsNotHandedOut) {
  for (std::size_t view : {4, 12, 1000}) {
    counting_file file(file_of(2, 5, 2, "xyz"));
    scrubtab::record_source source(file, 2, 5, view);
    EXPECT_EQ("aaaaa", record_text(source, 0)) << view;
    EXPECT_EQ("bbbbb", record_text(source, 1)) << view;
    EXPECT_EQ("(none)", record_text(source, 2)) << view;
    EXPECT_FALSE(source.failed()) << view;
  }
}

TEST(RecordSource, HeaderBeyondTheEnd) {
  counting_file file(file_of(40, 0, 0));
  scrubtab::record_source source(file, 100, 1);
  EXPECT_EQ("(none)", record_text(source, 0));
}

TEST(RecordSource, AfterAFailedReadNothingMoreIsRead) {
  const struct {
    const char* what;
    std::size_t view;
    std::uint64_t fail_from;
    int records_before;
  } cases[] = {
      // Record k lies at bytes 1 + 2k and 2 + 2k.
      {"the read of the second piece fails", 8, 9, 4},  // record 3 goes on into it
      {"a piece is read only in part", 16, 12, 5},      // up to record 4, at bytes 9 and 10
      {"the read of a record across two pieces fails", 8, 8, 3},
  };
  for (const auto& c : cases) {
    counting_file file(file_of(1, 2, 10));
    file.fail_reads_from = c.fail_from;
    scrubtab::record_source source(file, 1, 2, c.view);
    for (int k = 0; k < c.records_before; ++k)
      EXPECT_EQ(std::string(2, char('a' + k)), record_text(source, k)) << c.what;
    EXPECT_EQ("(none)", record_text(source, c.records_before)) << c.what;
    EXPECT_TRUE(source.failed()) << c.what;
    const std::size_t reads = file.reads.size();
    EXPECT_EQ("(none)", record_text(source, c.records_before + 1)) << c.what;
    EXPECT_EQ(reads, file.reads.size()) << c.what;
  }
}

// A file of any length that holds, at every position p, the byte p % 251, and remembers where
// each read started.
class arithmetic_file : public readable_file {
 public:
  explicit arithmetic_file(std::uint64_t length) : length_(length) {}
  std::vector<std::uint64_t> read_starts;

  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    const auto at = static_cast<std::uint64_t>(offset);
    read_starts.push_back(at);
    const std::uint64_t n = at >= length_ ? 0 : std::min<std::uint64_t>(count, length_ - at);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((at + i) % 251);
    return static_cast<std::int64_t>(n);
  }

 private:
  std::uint64_t length_;
};

TEST(RecordSource, PositionsPastFourGigabytes) {
  // Record 80,000 of 59,000-byte records after a 65,535-byte header starts at 4,720,065,535, in
  // the piece of 2 MiB that begins at 4,718,592,000 and ends at 4,720,689,152; record 80,010
  // begins in it and ends in the next one.
  const std::uint64_t start = 65535 + std::uint64_t{80000} * 59000;
  constexpr std::size_t piece_bytes = 2 * 1024 * 1024;
  const std::uint64_t piece = start / piece_bytes * piece_bytes;
  arithmetic_file file(start + 11 * 59000);
  scrubtab::record_source source(file, 65535, 59000, piece_bytes);
  const auto run = source.records(80000, 64);
  ASSERT_EQ(10u, run.count);
  EXPECT_EQ(piece, file.read_starts.front());
  EXPECT_EQ(start % 251, run.bytes[0]);
  EXPECT_EQ((start + 10 * 59000 - 1) % 251, run.bytes.back());
  const auto straddling = source.records(80010, 64);
  ASSERT_EQ(1u, straddling.count);
  EXPECT_EQ(start + 10 * 59000, file.read_starts.back());
  EXPECT_EQ((start + 10 * 59000) % 251, straddling.bytes[0]);
  EXPECT_EQ((start + 11 * 59000 - 1) % 251, straddling.bytes.back());
  EXPECT_TRUE(source.records(80011, 64).empty());
}

// Records that another program appends after the last piece was viewed are handed out too, as a
// plain read to the end would find them.
TEST(RecordSource, RecordsAppendedMeanwhileAreHandedOut) {
  for (std::size_t view : {8, 1000}) {
    counting_file file(file_of(1, 2, 5));  // records 0 to 4, in bytes 1 to 10
    scrubtab::record_source source(file, 1, 2, view);
    std::uint64_t k = 0;
    for (auto run = source.records(k, 64); !run.empty(); run = source.records(k, 64)) k += run.count;
    EXPECT_EQ(5u, k) << view;
    file.bytes.insert(file.bytes.end(), {'f', 'f', 'g', 'g', 'h'});
    EXPECT_EQ("ff", record_text(source, 5)) << view;
    EXPECT_EQ("gg", record_text(source, 6)) << view;
    EXPECT_EQ("(none)", record_text(source, 7)) << view;  // only its first byte is there
  }
}

// A file whose views are "mapped": each view() copies the bytes it covers into a mapping of the
// file's own, which, as a real one, goes on showing them after the file has changed. A guarded run
// gives up (as after a fault) when the test asks it to.
class mapping_file : public counting_file {
 public:
  using counting_file::counting_file;
  std::vector<std::uint8_t> mapping;
  int views = 0;
  int size_calls = 0;
  bool fault_next_run = false;

  platform::file_view view(std::int64_t offset, std::size_t count) override {
    ++views;
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(offset), bytes.size());
    const std::size_t n = std::min(count, bytes.size() - at);
    mapping.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    return {mapping, false, true};
  }
  bool guarded(void (*work)(void*), void* context) override {
    if (fault_next_run) {
      fault_next_run = false;
      return false;
    }
    work(context);
    return true;
  }
  std::int64_t size() override {
    ++size_calls;
    return static_cast<std::int64_t>(bytes.size());
  }
};

std::string visited_run(scrubtab::record_source& source, const scrubtab::record_run& run,
                        scrubtab::visit_end& end) {
  std::string seen;
  auto visit = [&](const std::uint8_t* bytes, std::size_t count) { seen.assign(bytes, bytes + count * 2); };
  end = source.visit_records(run, visit);
  return seen;
}

std::string visited_record(scrubtab::record_source& source, const scrubtab::record_run& run, std::size_t i,
                           scrubtab::visit_end& end) {
  std::string seen;
  auto visit = [&](const std::uint8_t* bytes) { seen.assign(bytes, bytes + 2); };
  end = source.visit_record(run, i, visit);
  return seen;
}

// The visitors see the records the run holds; a visit that cannot have its bytes ends in
// read_again, and the records are then read anew, so they show what the file holds then.
TEST(RecordSource, VisitsAndWhatTheyEndIn) {
  using scrubtab::visit_end;
  mapping_file file(file_of(1, 2, 10));
  scrubtab::record_source source(file, 1, 2, 1000);
  auto run = source.records(2, 64);
  ASSERT_EQ(8u, run.count);
  EXPECT_EQ(2u, run.first);
  visit_end end{};
  EXPECT_EQ("ccddeeffgghhiijj", visited_run(source, run, end));
  EXPECT_EQ(visit_end::done, end);
  EXPECT_EQ("ee", visited_record(source, run, 2, end));
  EXPECT_EQ(visit_end::done, end);

  file.fault_next_run = true;
  visited_run(source, run, end);
  EXPECT_EQ(visit_end::read_again, end);
  file.bytes.resize(1 + 2 * 6 + 1);  // six whole records and a byte of the seventh are left
  run = source.records(2, 64);
  EXPECT_EQ(2, file.views);
  EXPECT_EQ("ccddeeff", text_of(run));

  file.fault_next_run = true;
  visited_record(source, run, 1, end);
  EXPECT_EQ(visit_end::read_again, end);
  EXPECT_EQ("ddeeff", text_of(source.records(3, 64)));
  EXPECT_EQ(3, file.views);
  EXPECT_FALSE(source.failed());
}

// A mapped record whose last byte reads 0 may be the zeros past the end of a file shortened
// meanwhile: it counts only while the file still holds it. Other records cost no look at the size.
TEST(RecordSource, MappedRecordEndingInZeroIsOneTheFileMustStillHold) {
  using scrubtab::visit_end;
  auto bytes = file_of(1, 2, 6);
  bytes[1 + 2 * 2 + 1] = 0;  // record 2 ends in a 0 of its own
  mapping_file file(bytes);
  scrubtab::record_source source(file, 1, 2, 1000);
  const auto run = source.records(0, 64);
  ASSERT_EQ(6u, run.count);
  visit_end end{};
  EXPECT_EQ("aa", visited_record(source, run, 0, end));
  EXPECT_EQ(visit_end::done, end);
  EXPECT_EQ(0, file.size_calls);
  EXPECT_EQ(std::string("c\0", 2), visited_record(source, run, 2, end));
  EXPECT_EQ(visit_end::done, end);  // the file holds it
  EXPECT_EQ(1, file.size_calls);

  // Another program cuts the file after record 3; the page goes on to show zeros past the cut.
  file.bytes.resize(1 + 2 * 4);
  std::fill(file.mapping.begin() + 1 + 2 * 4, file.mapping.end(), 0);
  EXPECT_EQ(std::string("\0\0", 2), visited_record(source, run, 4, end));
  EXPECT_EQ(visit_end::read_again, end);
  EXPECT_TRUE(source.records(4, 64).empty());
  EXPECT_FALSE(source.failed());
}

}  // namespace
