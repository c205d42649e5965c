#include "scrubtab/record_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// What the record source needs of a file is read_at(); the other calls are never made.
class readable_file : public platform::host_file {
 public:
  std::int64_t read(void*, std::size_t) override { return -1; }
  std::int64_t write(const void*, std::size_t) override { return -1; }
  bool seek(std::int64_t, platform::seek_from) override { return false; }
  bool at_end() override { return true; }
  bool close() override { return true; }
  std::size_t write_at(const void*, std::size_t, std::int64_t) override { return 0; }
  std::int64_t size() override { return -1; }
  bool flush_to_disk() override { return false; }
  platform::standard_streams streams_into_this() override { return {}; }
};

// A file over a byte vector that counts its reads and can fail the reads that start at or past
// one position.
class counting_file : public readable_file {
 public:
  explicit counting_file(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes;
  std::uint64_t fail_reads_from = UINT64_MAX;
  int reads = 0;

  std::int64_t read_at(void* buffer, std::size_t count, std::int64_t offset) override {
    ++reads;
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= fail_reads_from) return -1;
    if (at >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t*>(buffer));
    return static_cast<std::int64_t>(n);
  }
};

// A header of `header_size` bytes of '#', then `count` records of `record_size` bytes whose bytes
// all hold 'a' + the record's index, then `tail`.
std::vector<std::uint8_t> file_of(std::size_t header_size, std::size_t record_size, int count,
                                  const std::string& tail = "") {
  std::vector<std::uint8_t> bytes(header_size, '#');
  for (int k = 0; k < count; ++k) bytes.insert(bytes.end(), record_size, static_cast<std::uint8_t>('a' + k));
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// The bytes of the one record at k, or "(none)".
std::string record_text(scrubtab::record_source& source, std::uint64_t k) {
  const auto bytes = source.records(k, 1);
  return bytes.empty() ? "(none)" : std::string(bytes.begin(), bytes.end());
}

TEST(RecordSource, HandsOutEveryRecordAcrossViewEnds) {
  // Views of whole records only: a view of 10 bytes holds two records of 4.
  for (std::size_t view : {4, 5, 10, 13, 1000}) {
    counting_file file(file_of(3, 4, 9, "\x1a"));
    scrubtab::record_source source(file, 3, 4, view);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(std::string(4, char('a' + k)), record_text(source, k)) << view << k;
    EXPECT_EQ("(none)", record_text(source, 9)) << view;  // only the 0x1A is left
  }
}

TEST(RecordSource, HandsOutRunsOfRecordsWithinOneView) {
  counting_file file(file_of(3, 4, 9));
  scrubtab::record_source source(file, 3, 4, 20);  // five records a view
  const auto first = source.records(0, 3);
  EXPECT_EQ("aaaabbbbcccc", std::string(first.begin(), first.end()));
  const auto rest_of_view = source.records(3, 64);
  EXPECT_EQ("ddddeeee", std::string(rest_of_view.begin(), rest_of_view.end()));
  const auto next_view = source.records(5, 64);
  EXPECT_EQ("ffffgggghhhhiiii", std::string(next_view.begin(), next_view.end()));
  EXPECT_TRUE(source.records(9, 64).empty());
}

TEST(RecordSource, ReadsByTheViewNotByTheRecord) {
  counting_file file(file_of(33, 10, 1000));
  scrubtab::record_source source(file, 33, 10, 4096);
  std::uint64_t records = 0;
  for (;;) {
    const auto run = source.records(records, 64);
    if (run.empty()) break;
    records += run.size() / 10;
  }
  EXPECT_EQ(1000u, records);
  EXPECT_LE(file.reads, 6);  // 10,000 bytes in views of 4,090, and the read that finds the end
}

TEST(RecordSource, PartialLastRecordIsNotHandedOut) {
  counting_file file(file_of(2, 5, 2, "xyz"));
  scrubtab::record_source source(file, 2, 5);
  EXPECT_EQ("aaaaa", record_text(source, 0));
  EXPECT_EQ("bbbbb", record_text(source, 1));
  EXPECT_EQ("(none)", record_text(source, 2));
}

TEST(RecordSource, HeaderBeyondTheEnd) {
  counting_file file(file_of(40, 0, 0));
  scrubtab::record_source source(file, 100, 1);
  EXPECT_EQ("(none)", record_text(source, 0));
}

TEST(RecordSource, AfterAFailedReadNothingMoreIsRead) {
  counting_file file(file_of(1, 2, 10));
  file.fail_reads_from = 9;  // the read of the second view, from record 4, fails
  scrubtab::record_source source(file, 1, 2, 8);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(std::string(2, char('a' + k)), record_text(source, k)) << k;
  EXPECT_EQ("(none)", record_text(source, 4));
  EXPECT_TRUE(source.failed());
  const int reads = file.reads;
  EXPECT_EQ("(none)", record_text(source, 5));
  EXPECT_EQ(reads, file.reads);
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
  // Record 80,000 of 59,000-byte records after a 65,535-byte header starts at 4,720,065,535.
  const std::uint64_t start = 65535 + std::uint64_t{80000} * 59000;
  arithmetic_file file(start + 59000);
  scrubtab::record_source source(file, 65535, 59000);
  const auto record = source.records(80000, 64);
  ASSERT_EQ(59000u, record.size());
  EXPECT_EQ(start, file.read_starts.front());
  EXPECT_EQ(start % 251, record[0]);
  EXPECT_EQ((start + 58999) % 251, record[58999]);
  EXPECT_TRUE(source.records(80001, 64).empty());
}

// After forget_view() the records are read anew, so they show what the file holds then.
TEST(RecordSource, ForgottenViewIsReadAgain) {
  counting_file file(file_of(1, 2, 10));
  scrubtab::record_source source(file, 1, 2, 1000);
  EXPECT_EQ(20u, source.records(0, 64).size());
  file.bytes.resize(1 + 2 * 6 + 1);              // six whole records and a byte of the seventh are left
  EXPECT_EQ(16u, source.records(2, 64).size());  // the view still holds them
  source.forget_view();
  EXPECT_EQ(8u, source.records(2, 64).size());
  EXPECT_TRUE(source.records(6, 64).empty());
  EXPECT_FALSE(source.failed());
}

}  // namespace
