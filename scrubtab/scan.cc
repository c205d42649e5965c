#include "scrubtab/scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "scrubtab/memo.h"
#include "scrubtab/progress.h"
#include "scrubtab/record_source.h"
#include "scrubtab/screen.h"

namespace scrubtab {
namespace {

constexpr accept_table date_accepted = accept_table_of(date_characters);
constexpr accept_table numeric_accepted = accept_table_of(numeric_characters);
constexpr accept_table logical_accepted = accept_table_of(logical_characters);
constexpr accept_table character_accepted = character_accept_table();

// The prefix of a line on standard error about record k (from 0), as the report numbers it.
std::string about_record(const scrub_run& run, std::uint64_t k) {
  return run.table_path + ": Record " + std::to_string(static_cast<std::uint32_t>(k + 1));
}

void check_record_count(scrub_run& run, loaded_table& table, table_writer& writer, std::uint32_t records_read,
                        std::int64_t size_at_start) {
  const std::uint32_t header_count = table.header.record_count;
  if (header_count == records_read || !run.settings.check_count || !run.settings.display_messages) return;
  ++run.problem_count;
  writer.judge_count(records_read);
  run.host.print("%s: Record count in header is incorrect: ", run.table_path.c_str());
  std::uint32_t now_reported = header_count;
  const auto result = writer.write_count(records_read, header_count, size_at_start, now_reported);
  switch (result) {
    case table_writer::count_write::written:
      run.host.print("Corrected.\n");
      break;
    case table_writer::count_write::left_alone:
    case table_writer::count_write::failed:
      run.host.print("No action taken.\n");
      break;
    case table_writer::count_write::written_in_part:
      run.host.print("\n");  // neither ending would be true
      break;
  }
  run.host.print("     Header reported %u\n", unsigned{header_count});
  run.host.print("     Actual count is %u\n", unsigned{records_read});
  run.host.print("(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n");
  if (result == table_writer::count_write::failed || result == table_writer::count_write::written_in_part) {
    run.host.print_error(run.table_path + ": cannot write the record count");
  }
  if (result == table_writer::count_write::written_in_part) {
    run.host.print_warning(run.table_path +
                           ": the record count was written only in part: the header now reports " +
                           std::to_string(now_reported));
  }
}

}  // namespace

table_writer::table_writer(scrub_run& run, platform::host_file& file, const dbf::dbf_header& header,
                           bool allowed)
    : run_(run),
      file_(file),
      header_size_(header.header_size),
      record_size_(header.record_size),
      header_count_(header.record_count),
      allowed_(allowed) {}

void table_writer::say_past_data(const std::string& reason) {
  if (said_past_data_) return;
  said_past_data_ = true;
  run_.host.print_warning(run_.table_path + ": " + reason);
}

void table_writer::say_bad_run(const std::string& reason) {
  if (said_bad_run_) return;
  said_bad_run_ = true;
  run_.host.print_warning(run_.table_path + ": " + reason);
}

table_writer::marker_verdict table_writer::judge_marker(std::uint64_t k, std::uint8_t found) {
  // The first record at or past the count that holds the end-of-file mark ends what has
  // neighbours: it and the records after it are what follows the table's end.
  const bool end_mark = !end_mark_seen_ && k >= header_count_ && found == dbf::end_of_file_mark;
  if (k >= header_count_) bad_past_count_ = true;
  if (seen_bad_ && last_bad_ + 1 == k && !end_mark_seen_ && !end_mark) adjacent_bad_ = true;
  if (end_mark) end_mark_seen_ = true;
  seen_bad_ = true;
  last_bad_ = k;
  if (!allowed_) return marker_verdict::leave;

  const std::string record = "Record " + std::to_string(static_cast<std::uint32_t>(k + 1));
  if (found == dbf::end_of_file_mark) {
    say_past_data(record +
                  " begins with the end-of-file mark 26: no such mark is written over, since what "
                  "follows it may be deleted data");
    return marker_verdict::leave;
  }
  if (k >= header_count_) {
    say_past_data(record + " lies past the " + std::to_string(header_count_) +
                  " records the header counts: no marker from there on is written, since what lies past the "
                  "count (rows a zap left behind, padding) is no damaged record");
    return marker_verdict::leave;
  }

  // The markers of the records before and after, as the file holds them now, read with the
  // record itself: a record after it that the file does not hold whole is no neighbour.
  const std::uint64_t first = dbf::record_start(header_size_, record_size_, k > 0 ? k - 1 : k);
  const std::uint64_t own_end = dbf::record_start(header_size_, record_size_, k + 1);
  const std::uint64_t after_end = dbf::record_start(header_size_, record_size_, k + 2);
  std::vector<std::uint8_t> span(after_end - first);
  const std::int64_t got =
      platform::read_fully_at(file_, span.data(), span.size(), static_cast<std::int64_t>(first));
  if (got < 0) return marker_verdict::unreadable;
  if (static_cast<std::uint64_t>(got) < own_end - first) return marker_verdict::leave;  // shortened meanwhile
  const bool has_before = k > 0;
  const bool has_after = static_cast<std::uint64_t>(got) == span.size();
  const std::uint8_t before = span.front();
  const std::uint8_t after = span[own_end - first];
  const bool before_bad = has_before && !char_in_set(before, marker_characters);
  const bool after_is_end = k + 1 >= header_count_ && after == dbf::end_of_file_mark;
  const bool after_bad = has_after && !after_is_end && !char_in_set(after, marker_characters);
  if (before_bad || after_bad) {
    say_bad_run(
        record + ": the record " + (before_bad ? "before" : "after") +
        " it has a bad marker too: no marker beside another bad one is written, since a run of them shows "
        "a shifted or overwritten table, not damage to repair");
    return marker_verdict::leave;
  }
  return marker_verdict::repair;
}

void table_writer::judge_count(std::uint32_t counted) {
  count_allowed_ = true;
  if (!allowed_ || counted == header_count_) return;
  if (counted > header_count_ && header_count_ == 0) {
    say_past_data(
        "the record count is not raised from 0, since a table emptied by a zap keeps its old rows in the "
        "file");
    count_allowed_ = false;
  } else if (counted > header_count_ && bad_past_count_) {
    say_past_data("the record count is not raised, since not every record past the " +
                  std::to_string(header_count_) + " the header counts has a valid marker");
    count_allowed_ = false;
  } else if (adjacent_bad_) {
    say_bad_run(
        "the record count is not written, since two adjacent records have bad markers, which shows a "
        "shifted or overwritten table");
    count_allowed_ = false;
  }
}

table_writer::repair table_writer::attempt_repair(std::int64_t at, std::uint8_t found) {
  if (!allowed_) return repair::left_alone;
  // A repair must not go unreported: the report so far is written out first.
  if (!run_.host.finish_output()) return repair::report_failed;
  const std::int64_t size = file_.size();
  if (size < 0) return repair::write_failed;
  if (at + record_size_ > size) return repair::left_alone;  // the file was shortened meanwhile
  // Between this read and the write nothing else happens; another program may still change the
  // byte in that moment, since a file offers no compare-and-write and no lock is taken.
  std::uint8_t now = 0;
  const std::int64_t got = file_.read_at(&now, 1, at);
  if (got < 0) return repair::read_failed;
  if (got != 1 || now != found) return repair::left_alone;  // another program changed it
  return file_.write_at(&dbf::live_marker, 1, at) == 1 ? repair::written : repair::write_failed;
}

bool table_writer::repair_marker(std::uint64_t k, std::uint8_t found, marker_verdict verdict) {
  const auto at = static_cast<std::int64_t>(dbf::record_start(header_size_, record_size_, k));
  repair outcome = repair::left_alone;
  if (verdict == marker_verdict::unreadable) {
    outcome = repair::read_failed;
  } else if (verdict == marker_verdict::repair) {
    outcome = attempt_repair(at, found);
  }
  run_.host.print(outcome == repair::written ? "Corrected.\n" : "No action taken.\n");
  switch (outcome) {
    case repair::written:
      wrote_ = true;
      return true;
    case repair::left_alone:
      return false;
    case repair::report_failed:  // the end of the run says so
      allowed_ = false;
      scan_must_end_ = true;
      return false;
    case repair::read_failed:
      run_.host.print_error(about_record(run_, k) + ": cannot read");
      run_.system_failed = true;
      allowed_ = false;
      scan_must_end_ = true;
      return false;
    case repair::write_failed:
      run_.host.print_error(about_record(run_, k) + ": cannot write the repair");
      // A full disk gives one failure, not one per record: the scan goes on, writing nothing.
      run_.system_failed = true;
      allowed_ = false;
      return false;
  }
  return false;
}

table_writer::count_write table_writer::write_count(std::uint32_t counted, std::uint32_t count_at_start,
                                                    std::int64_t size_at_start, std::uint32_t& now_reported) {
  // A record size of 0 counts no record whatever the file holds: such a count would only make
  // the damaged header worse.
  if (!allowed_ || !count_allowed_ || record_size_ == 0 || !run_.host.finish_output())
    return count_write::left_alone;
  const std::int64_t size = file_.size();
  if (size < 0) {
    run_.system_failed = true;
    return count_write::failed;
  }
  if (size != size_at_start) return count_write::left_alone;  // records came or went meanwhile
  std::uint8_t before[4];
  const std::int64_t got = platform::read_fully_at(file_, before, sizeof before, dbf::record_count_at);
  if (got < 0) {
    run_.system_failed = true;
    return count_write::failed;
  }
  if (got != sizeof before || dbf::get_u32(before) != count_at_start) return count_write::left_alone;
  std::uint8_t count[4];
  dbf::put_u32(count, counted);
  const std::size_t landed = file_.write_at(count, sizeof count, dbf::record_count_at);
  if (landed == sizeof count) {
    wrote_ = true;
    return count_write::written;
  }
  allowed_ = false;
  run_.system_failed = true;
  if (landed == 0) return count_write::failed;
  wrote_ = true;
  const std::size_t restored = file_.write_at(before, landed, dbf::record_count_at);
  if (restored == landed) return count_write::failed;
  // The bytes before `restored` hold their old value again, the others up to `landed` the new.
  std::uint8_t now[4];
  std::memcpy(now, before, sizeof now);
  std::memcpy(now + restored, count + restored, landed - restored);
  now_reported = dbf::get_u32(now);
  return count_write::written_in_part;
}

void table_writer::flush() {
  if (!wrote_ || file_.flush_to_disk()) return;
  run_.system_failed = true;
  run_.host.print_error(run_.table_path + ": cannot flush to disk");
}

const accept_table* accepted_bytes(std::uint8_t type) {
  switch (type) {
    case dbf::date_type:
      return &date_accepted;
    case dbf::numeric_type:
      return &numeric_accepted;
    case dbf::logical_type:
      return &logical_accepted;
    case dbf::character_type:
      return &character_accepted;
    default:
      return nullptr;
  }
}

int check_record(scrub_run& run, const std::vector<field_slot>& field_table, std::uint8_t* record,
                 std::uint16_t record_size, std::uint64_t k, table_writer& writer) {
  const auto record_number = static_cast<std::uint32_t>(k + 1);
  int changed = 0;
  const std::uint8_t marker = record[0];
  if (!char_in_set(marker, marker_characters)) {
    ++run.problem_count;
    // Judged before the line is printed, so that a line on standard error about why nothing is
    // written comes before it.
    const auto verdict =
        run.settings.write_corrections ? writer.judge_marker(k, marker) : table_writer::marker_verdict::leave;
    run.host.print("%s: Record %u: deleted() marker contains invalid character: %u.  ",
                   run.table_path.c_str(), unsigned{record_number}, unsigned{marker});
    if (!run.settings.write_corrections) {
      run.host.print("No action taken.\n");
    } else if (writer.repair_marker(k, marker, verdict)) {
      record[0] = dbf::live_marker;
      changed = 1;
    }
  }
  if (run.settings.set_deleted && record[0] == dbf::deleted_marker) return changed;

  for (const field_slot& field : field_table) {
    const accept_table* accepted = accepted_bytes(field.type);
    if (accepted == nullptr) continue;
    // Bytes that a damaged header places at or past the end of the record are not examined.
    const std::size_t begin = field.record_offset;
    const std::size_t end = std::min<std::size_t>(begin + field.width, record_size);
    for (std::size_t at = begin; at < end; ++at) {
      const std::uint8_t c = record[at];
      if ((*accepted)[c]) continue;
      // Every byte a Character field accepts is non-zero, so such a field says "suspicious" unless
      // its very first byte is a 0.
      const bool suspicious = field.type == dbf::character_type && (at != begin || c != 0);
      ++run.problem_count;
      run.host.print("%s: Record %u: Field %s contains %s character %u.\n", run.table_path.c_str(),
                     unsigned{record_number}, field.name, suspicious ? "suspicious" : "illegal", unsigned{c});
      break;
    }
  }
  if (run.memo != nullptr) check_memo_pointers(run, *run.memo, record, record_size, k);
  return changed;
}

namespace {

enum class scan_end { completed, stopped };

// The bytes of records that one guarded call screens: enough that the call's own cost vanishes
// even for the shortest records, few enough that its records are still in the processor's cache
// when the marked ones are checked.
constexpr std::size_t batch_bytes = 256 * 1024;

// Whether the file, at the size it has now, holds record k whole. When the size cannot be had,
// the record is taken as read.
bool file_holds(platform::host_file& file, std::uint16_t header_size, std::uint16_t record_size,
                std::uint64_t k) {
  const std::int64_t size = file.size();
  return size < 0 || dbf::record_start(header_size, record_size, k + 1) <= static_cast<std::uint64_t>(size);
}

// The record loop: every record the screen marks is checked, and repaired through `writer`.
// When it completes, `records_read` is the number of records it handled, in 64 bits.
scan_end scan_all(scrub_run& run, loaded_table& table, table_writer& writer, std::uint64_t& records_read) {
  const std::uint16_t header_size = table.header.header_size;
  const std::uint16_t record_size = table.header.record_size;
  platform::host_file& file = *table.file;
  record_source source(file, header_size, record_size);
  scan_progress progress(run.host, run.table_path, run.settings.show_progress != 0, file, header_size, record_size);
  std::vector<screened_field> screened;
  // The fields that check_record can report on, in table order: those of an examined type with
  // at least one byte inside the record. The others print nothing, so they are left out of the
  // loop once here rather than for every record.
  std::vector<field_slot> examined;
  for (const field_slot& field : table.field_table) {
    screened.push_back({field.record_offset, field.width, field.type});
    if (accepted_bytes(field.type) != nullptr && field.width > 0 && field.record_offset < record_size) {
      examined.push_back(field);
    }
  }
  // With the memo check on, every record that holds a memo pointer goes on to check_record.
  const record_screen screen(
      screened, record_size,
      run.memo != nullptr ? pointer_fields_screened(*run.memo) : std::vector<screened_field>{});
  std::uint8_t* record = table.record_buffer.data();
  std::uint64_t taken = 0;  // the records handled so far
  // As many records as fill batch_bytes are screened in one guarded call, and the screen's results
  // for them are kept here, one bit per record.
  const std::size_t batch_records = std::max<std::size_t>(1, batch_bytes / record_size);
  std::vector<std::uint64_t> suspects(record_screen::result_words(batch_records));
  for (;;) {
    const record_run batch = source.records(taken, batch_records);
    if (batch.empty()) break;  // a partial record, the end of the file, or a failed read
    const std::size_t count = batch.count;
    // Only the records the screen marks can hold a problem; the others print and change nothing.
    // The mapped bytes are touched only under the guard, which gives them up when one of them
    // cannot be had; the records from the first one not handled are then read anew.
    auto screen_batch = [&] { screen.screen(batch.bytes.data(), count, suspects.data()); };
    if (!platform::guarded(file, screen_batch)) {
      source.forget_view();
      continue;
    }
    std::size_t handled = count;  // all of them, unless the view must be read anew from one
    for (std::size_t w = 0; w < record_screen::result_words(count) && handled == count; ++w) {
      for (std::uint64_t word = suspects[w]; word != 0; word &= word - 1) {
        const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
        const std::uint8_t* bytes = batch.bytes.data() + i * record_size;
        auto copy_record = [&] { std::memcpy(record, bytes, record_size); };
        // The page of a mapping in which a file that another program shortened now ends reads as
        // zero past that end, without a fault; so a record whose last byte is 0 is one the file
        // must be seen to hold still. If it does not, the records from it on are read anew.
        if (!platform::guarded(file, copy_record) ||
            (source.mapped() && record[record_size - 1] == 0 &&
             !file_holds(file, header_size, record_size, taken + i))) {
          handled = i;
          break;
        }
        check_record(run, examined, record, record_size, taken + i, writer);
        if (writer.scan_must_end()) return scan_end::stopped;
      }
    }
    taken += handled;
    progress.records_done(taken);
    if (handled < count) source.forget_view();
  }
  records_read = taken;
  if (!source.failed()) return scan_end::completed;
  run.system_failed = true;
  run.host.print_error(about_record(run, taken) + ": cannot read");
  return scan_end::stopped;
}

}  // namespace

void scan_records(scrub_run& run, loaded_table& table) {
  const std::uint16_t record_size = table.header.record_size;
  table_writer writer(run, *table.file, table.header,
                      run.settings.write_corrections && !table.dbase_ii && !table.layout_refused);
  std::uint64_t records_read = 0;
  // A record size of 0 would give records of no bytes without end: no record is read.
  const scan_end end = record_size > 0 ? scan_all(run, table, writer, records_read) : scan_end::completed;
  table.record_buffer = {};
  table.memory.release(record_size);

  if (end == scan_end::completed) {
    // The count and the record numbers are printed in 32 bits.
    check_record_count(run, table, writer, static_cast<std::uint32_t>(records_read), table.size_at_start);
    // A memo file that could not be read leaves the verdict unsaid.
    if (run.problem_count == 0 && run.settings.display_messages && !run.system_failed) {
      run.host.print("%s: Nothing unusual detected.\n", run.table_path.c_str());
    }
  }
  writer.flush();

  table.field_table = {};
  table.memory.release(field_table_bytes(table.field_count));
}

}  // namespace scrubtab
