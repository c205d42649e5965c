#include "scrubtab/table_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "scrubtab/app_locks.h"

namespace scrubtab {
namespace {

// The end of the file is read backwards in pieces of this size until the closing run ends.
constexpr std::size_t tail_piece_bytes = 64 * 1024;

// Zero padding may stand before, between or after the marks, so the closing run is any mix of the
// two bytes.
bool closes_file(std::uint8_t byte) { return byte == 0 || byte == dbf::end_of_file_mark; }

std::string number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::string version_refusal(std::uint8_t version) {
  if (version != dbase_ii_version) return "";
  return "a dBase II table (first byte 2), whose header has no record count at offset 4";
}

std::string header_refusal(std::span<const std::uint8_t> descriptor_area, std::uint16_t record_size) {
  const std::uint64_t header_size = dbf::descriptors_at + descriptor_area.size();
  std::size_t terminator = 0;  // within descriptor_area
  // Only the first byte of each 32-byte step is looked at, so a 13 inside a descriptor, such as a
  // width of 13, does not end the list.
  while (terminator < descriptor_area.size() && descriptor_area[terminator] != dbf::descriptor_terminator) {
    terminator += dbf::descriptor_bytes;
  }
  // The steps can jump past the end: an area of 65 zeros is tried at 0, 32 and 64 and leaves 96,
  // hence >= and not ==. An empty area is refused here too.
  if (terminator >= descriptor_area.size()) {
    return "the header size of " + number(header_size) +
           " holds no end mark (byte 13) of the field descriptors";
  }

  // When the terminator is the last byte this span is empty, which counts as all zeros and passes.
  const auto after = descriptor_area.subspan(terminator + 1);
  const bool zeros = std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; });
  if (!zeros && after.size() != dbf::backlink_bytes) {
    return "the header size of " + number(header_size) + " leaves " + number(after.size()) +
           (after.size() == 1 ? " byte" : " bytes") +
           " after the end mark of the field descriptors at offset " +
           number(dbf::descriptors_at + terminator) + ", not all 0";
  }

  // The sums are 64 bits wide, so they cannot wrap round to a 16-bit record size. The long reading
  // applies to all character fields at once: widths 10 and 20 with decimals 1 each give 31 or 543,
  // and a record size of 287, with one field long, is refused.
  std::uint64_t widths = 1;       // the deletion marker
  std::uint64_t long_widths = 1;  // the same with long character fields
  for (std::size_t at = 0; at < terminator; at += dbf::descriptor_bytes) {
    const std::uint8_t* descriptor = descriptor_area.data() + at;
    const std::uint64_t width = descriptor[dbf::width_at];
    widths += width;
    long_widths += width;
    if (descriptor[dbf::type_at] == dbf::character_type)
      long_widths += 256 * std::uint64_t{descriptor[dbf::decimals_at]};
  }
  // Both sums are at least 1, so a record size of 0 is refused here.
  if (record_size != widths && record_size != long_widths) {
    std::string sums = number(widths);
    if (long_widths != widths) sums += ", or " + number(long_widths) + " with long character fields";
    return "the record size of " + number(record_size) + " is not 1 plus the widths of the fields (" + sums +
           ")";
  }
  return "";
}

std::string tail_refusal(const dbf::dbf_header& header, std::uint64_t file_size, const file_tail& tail) {
  const std::uint64_t data_start = header.header_size;
  // This must come first: the subtractions below are unsigned and would wrap for a file shorter
  // than its header.
  if (file_size < data_start) {
    return "the file of " + number(file_size) + " bytes ends inside its header of " + number(data_start) +
           " bytes";
  }
  // Keeps the remainders below from dividing by 0.
  if (header.record_size == 0) return "the record size is 0";
  if (tail.has_mark) {
    // With records of 31 bytes from offset 97, a mark at 190 gives 93 % 31 = 0 and passes, one at
    // 191 gives 1. What follows an aligned mark is not examined.
    if ((tail.first_mark - data_start) % header.record_size == 0) return "";
    return "the end-of-file mark at offset " + number(tail.first_mark) + " is not where a record starts";
  }
  // A size of 200 with the same header leaves 103 % 31 = 10 bytes over, so the last whole record
  // ends at 190. The run may start below that, since a record's own data can end in zeros, but not
  // above it.
  const std::uint64_t whole_end = file_size - (file_size - data_start) % header.record_size;
  if (tail.run_start <= whole_end) return "";
  return "the file ends in " + number(file_size - whole_end) +
         " bytes after its last whole record, not all 0";
}

bool confirm_layout(platform::host_file& file, const dbf::dbf_header& header,
                    std::span<const std::uint8_t> descriptor_area, std::uint64_t file_size,
                    std::string& refusal) {
  refusal = header_refusal(descriptor_area, header.record_size);
  // The rules for the end of the file count in the header's sizes, so they are applied only once
  // the descriptors bear those out.
  if (!refusal.empty()) return true;

  file_tail tail;
  // An empty run starts at the file's size. For a file no longer than its header the loop is
  // skipped and tail_refusal() decides on this value alone.
  tail.run_start = file_size;
  std::vector<std::uint8_t> piece;
  bool run_goes_on = true;
  // Each piece ends where the run starts so far, and none reaches into the header. With a header
  // of 97, a file of 100000 bytes whose data is all zeros is read from 34464, then from 97.
  while (run_goes_on && tail.run_start > header.header_size) {
    const auto bytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(tail_piece_bytes, tail.run_start - header.header_size));
    const std::uint64_t from = tail.run_start - bytes;
    piece.resize(bytes);
    const std::int64_t got =
        platform::read_fully_at(file, piece.data(), bytes, static_cast<std::int64_t>(from));
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) != bytes) {
      refusal = "the file became shorter while its end was read";
      return true;
    }
    std::size_t at = bytes;
    while (at > 0 && closes_file(piece[at - 1])) {
      --at;
      if (piece[at] == dbf::end_of_file_mark) {
        // The walk goes downwards, within a piece and from piece to piece, so the last mark stored
        // is the lowest.
        tail.has_mark = true;
        tail.first_mark = from + at;
      }
    }
    // Only a piece that belongs wholly to the run leaves open whether the run began earlier.
    run_goes_on = at == 0;
    tail.run_start = from + at;
  }
  refusal = tail_refusal(header, file_size, tail);
  return true;
}

// The header's numbers are copied, but host and file are kept as references and must outlive the
// writer.
table_writer::table_writer(platform::host& host, platform::host_file& file, const dbf::dbf_header& header,
                           bool allowed)
    : host_(host),
      file_(file),
      header_size_(header.header_size),
      record_size_(header.record_size),
      header_count_(header.record_count),
      allowed_(allowed) {}

// Markers and the count share this flag, so a reason given for a marker also silences the count's.
// The write is still held back.
std::string table_writer::past_data(const std::string& reason) {
  if (said_past_data_) return "";
  said_past_data_ = true;
  return reason;
}

std::string table_writer::bad_run(const std::string& reason) {
  if (said_bad_run_) return "";
  said_bad_run_ = true;
  return reason;
}

// Records must be judged in ascending order, since a neighbour is recognised by last_bad_ + 1 ==
// k. The notes are taken before any return, so a marker that is left alone still counts for
// judge_count().
table_writer::marker_judgement table_writer::judge_marker(std::uint64_t k, std::uint8_t found) {
  // The first record at or past the count that holds the end-of-file mark ends what has
  // neighbours: it and the records after it are what follows the table's end.
  const bool end_mark = !end_mark_seen_ && k >= header_count_ && found == dbf::end_of_file_mark;
  // An end-of-file mark past the count sets this too, so the count is not raised over it.
  if (k >= header_count_) bad_past_count_ = true;
  if (seen_bad_ && last_bad_ + 1 == k && !end_mark_seen_ && !end_mark) adjacent_bad_ = true;
  if (end_mark) end_mark_seen_ = true;
  seen_bad_ = true;
  last_bad_ = k;
  if (!allowed_) return {marker_verdict::leave, ""};

  const std::string record = "Record " + std::to_string(static_cast<std::uint32_t>(k + 1));
  // Tested before the count, so that a mark inside the counted records is left alone as well.
  if (found == dbf::end_of_file_mark) {
    return {marker_verdict::leave,
            past_data(record + " begins with the end-of-file mark 26: no such mark is written "
                               "over, since what follows it may be deleted data")};
  }
  if (k >= header_count_) {
    return {marker_verdict::leave,
            past_data(record + " lies past the " + std::to_string(header_count_) +
                      " records the header counts: no marker from there on is written, since what lies past "
                      "the count (rows a zap left behind, padding) is no damaged record")};
  }

  // The markers of the records before and after, as the file holds them now, read with the
  // record itself: a record after it that the file does not hold whole is no neighbour.
  const std::uint64_t first = dbf::record_start(header_size_, record_size_, k > 0 ? k - 1 : k);
  const std::uint64_t own_end = dbf::record_start(header_size_, record_size_, k + 1);
  const std::uint64_t after_end = dbf::record_start(header_size_, record_size_, k + 2);
  // The span covers up to three whole records. For k = 0 it begins with the record itself, and
  // has_before keeps its own bad marker from counting as a neighbour's.
  std::vector<std::uint8_t> span(after_end - first);
  const std::int64_t got =
      platform::read_fully_at(file_, span.data(), span.size(), static_cast<std::int64_t>(first));
  if (got < 0) return {marker_verdict::unreadable, ""};
  // A record that the file no longer holds whole was cut off meanwhile: it is not written.
  if (static_cast<std::uint64_t>(got) < own_end - first) return {marker_verdict::leave, ""};
  const bool has_before = k > 0;
  const bool has_after = static_cast<std::uint64_t>(got) == span.size();
  const std::uint8_t before = span.front();
  const std::uint8_t after = span[own_end - first];
  const bool before_bad = has_before && !dbf::valid_marker(before);
  // With 4 records counted, a 26 where record 4 (from 0) would start is the ordinary end of the
  // table, so it does not stop the repair of record 3.
  const bool after_is_end = k + 1 >= header_count_ && after == dbf::end_of_file_mark;
  const bool after_bad = has_after && !after_is_end && !dbf::valid_marker(after);
  // In a run of two the first is held back by the one after it and the second by the one before
  // it, so neither is repaired.
  if (before_bad || after_bad) {
    return {marker_verdict::leave,
            bad_run(record + ": the record " + (before_bad ? "before" : "after") +
                    " it has a bad marker too: no marker beside another bad one is written, since a run of "
                    "them shows a shifted or overwritten table, not damage to repair")};
  }
  return {marker_verdict::repair, ""};
}

// Call it after the scan's last judge_marker(), whose notes it reads, and before write_count(),
// which obeys count_allowed_.
std::string table_writer::judge_count(std::uint32_t counted) {
  count_allowed_ = true;
  if (!allowed_ || counted == header_count_) return "";
  if (counted > header_count_ && header_count_ == 0) {
    count_allowed_ = false;
    return past_data(
        "the record count is not raised from 0, since a table emptied by a zap keeps its old rows in the "
        "file");
  }
  // A count that is lowered passes by both rules about data past the end; only adjacent bad
  // markers stop it.
  if (counted > header_count_ && bad_past_count_) {
    count_allowed_ = false;
    return past_data("the record count is not raised, since not every record past the " +
                     std::to_string(header_count_) + " the header counts has a valid marker");
  }
  if (adjacent_bad_) {
    count_allowed_ = false;
    return bad_run(
        "the record count is not written, since two adjacent records have bad markers, which shows a "
        "shifted or overwritten table");
  }
  return "";
}

table_writer::repair table_writer::attempt_repair(std::uint64_t k, std::uint8_t found) {
  if (!allowed_) return repair::left_alone;
  // A repair must not go unreported: the report so far is written out first, before any lock is
  // taken, so that a reader of the report who is slow keeps no program from the record.
  if (!host_.finish_output()) return repair::report_failed;
  const std::vector<std::uint64_t> locks = record_lock_bytes(k + 1, header_size_, record_size_);
  switch (lock_all(file_, locks)) {
    case platform::host_file::lock_outcome::taken:
      break;
    case platform::host_file::lock_outcome::held:
      return repair::locked;
    case platform::host_file::lock_outcome::failed:
      return repair::lock_failed;
  }
  // Under the record's locks a program that follows the protocol does not change the byte
  // between this read and the write.
  const auto at = static_cast<std::int64_t>(dbf::record_start(header_size_, record_size_, k));
  repair outcome = repair::left_alone;
  const std::int64_t size = file_.size();
  std::uint8_t now = 0;
  if (size < 0) {
    outcome = repair::write_failed;
  } else if (at + record_size_ <= size) {  // else the file was shortened meanwhile
    const std::int64_t got = file_.read_at(&now, 1, at);
    if (got < 0) {
      outcome = repair::read_failed;
    } else if (got == 1 && now == found) {  // else another program changed it
      outcome = file_.write_at(&dbf::live_marker, 1, at) == 1 ? repair::written : repair::write_failed;
    }
  }
  unlock_all(file_, locks);
  return outcome;
}

table_writer::repair table_writer::repair_marker(std::uint64_t k, std::uint8_t found,
                                                 marker_verdict verdict) {
  repair outcome = repair::left_alone;
  if (verdict == marker_verdict::unreadable) {
    outcome = repair::read_failed;
  } else if (verdict == marker_verdict::repair) {
    outcome = attempt_repair(k, found);
  }
  if (outcome == repair::written) wrote_ = true;
  // A full disk gives one failure, not one per record: after any failure nothing more is written.
  // A record that another program holds is no failure.
  if (outcome != repair::written && outcome != repair::left_alone && outcome != repair::locked) allowed_ = false;
  return outcome;
}

table_writer::count_result table_writer::write_count(std::uint32_t counted, std::uint32_t count_at_start,
                                                     std::int64_t size_at_start) {
  // A record size of 0 counts no record whatever the file holds: such a count would only make
  // the damaged header worse.
  if (!allowed_ || !count_allowed_ || record_size_ == 0 || !host_.finish_output())
    return {count_write::left_alone};
  // A program holds the header while it appends a record or writes the header, a moment only:
  // when one of the locks is refused, none is held while the next try waits.
  constexpr int retry_ms = 10;
  constexpr std::int64_t give_up_ms = 1000;
  const std::vector<std::uint64_t> locks = header_lock_bytes();
  const std::int64_t start = host_.monotonic_milliseconds();
  for (;;) {
    const platform::host_file::lock_outcome outcome = lock_all(file_, locks);
    if (outcome == platform::host_file::lock_outcome::failed) {
      allowed_ = false;
      return {count_write::lock_failed};
    }
    if (outcome == platform::host_file::lock_outcome::taken) break;
    if (host_.monotonic_milliseconds() - start >= give_up_ms) return {count_write::locked};
    host_.sleep_milliseconds(retry_ms);
  }
  const count_result result = write_count_locked(counted, count_at_start, size_at_start);
  unlock_all(file_, locks);
  return result;
}

table_writer::count_result table_writer::write_count_locked(std::uint32_t counted, std::uint32_t count_at_start,
                                                            std::int64_t size_at_start) {
  const std::int64_t size = file_.size();
  if (size < 0) return {count_write::failed};
  if (size != size_at_start) return {count_write::left_alone};  // records came or went meanwhile
  std::uint8_t before[4];
  const std::int64_t got = platform::read_fully_at(file_, before, sizeof before, dbf::record_count_at);
  if (got < 0) return {count_write::failed};
  if (got != sizeof before || dbf::get_u32(before) != count_at_start) return {count_write::left_alone};
  std::uint8_t count[4];
  dbf::put_u32(count, counted);
  const std::size_t landed = file_.write_at(count, sizeof count, dbf::record_count_at);
  if (landed == sizeof count) {
    wrote_ = true;
    return {count_write::written};
  }
  allowed_ = false;
  if (landed == 0) return {count_write::failed};
  wrote_ = true;
  const std::size_t restored = file_.write_at(before, landed, dbf::record_count_at);
  if (restored == landed) return {count_write::failed};
  // The bytes before `restored` hold their old value again, the others up to `landed` the new.
  std::uint8_t now[4];
  std::memcpy(now, before, sizeof now);
  std::memcpy(now + restored, count + restored, landed - restored);
  return {count_write::written_in_part, dbf::get_u32(now)};
}

// With nothing written this succeeds without touching the file.
bool table_writer::flush() { return !wrote_ || file_.flush_to_disk(); }

}  // namespace scrubtab
