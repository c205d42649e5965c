#include "scrubtab/scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dbf/dbf.h"
#include "platform/host.h"
#include "scrubtab/memo.h"
#include "scrubtab/progress.h"
#include "scrubtab/range_screen.h"
#include "scrubtab/record_source.h"
#include "scrubtab/screen.h"
#include "scrubtab/settings.h"
#include "scrubtab/table_writer.h"

namespace scrubtab {
namespace {

constexpr accept_table date_accepted = accept_table_of(date_characters);
constexpr accept_table numeric_accepted = accept_table_of(numeric_characters);
constexpr accept_table logical_accepted = accept_table_of(logical_characters);
constexpr accept_table character_accepted = character_accept_table();

// The line about the bad deletion marker `found` of record k, and with writing on its repair
// through `writer`, whose outcome ends the line; a failure is told on standard error after it.
table_writer::repair report_bad_marker(const scrub_settings& settings, report& report, table_writer& writer,
                                       std::uint64_t k, std::uint8_t found) {
  const bool writing = settings.write_corrections;
  // Judged before the line is printed, so that a line on standard error about why nothing is
  // written comes before it.
  const auto judgement = writing ? writer.judge_marker(k, found) : table_writer::marker_judgement{};
  report.writer_notice(judgement.notice);
  report.bad_marker(k, found);
  const auto outcome =
      writing ? writer.repair_marker(k, found, judgement.verdict) : table_writer::repair::left_alone;
  // After a failed write the scan goes on, writing nothing more.
  report.bad_marker_repair(k, outcome, writer.last_failure());
  return outcome;
}

void check_record_count(const scrub_settings& settings, report& report, checked_table& table,
                        table_writer& writer, std::uint32_t records_read, std::int64_t size_at_start) {
  const std::uint32_t header_count = table.header.record_count;
  if (header_count == records_read || !settings.check_count || !settings.display_messages) return;
  report.writer_notice(writer.judge_count(records_read));
  report.record_count_wrong();
  report.record_count_write(writer.write_count(records_read, header_count, size_at_start), header_count,
                            records_read, writer.last_failure());
}

}  // namespace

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

record_check check_record(const scrub_settings& settings, report& report,
                          const std::vector<field_slot>& field_table, std::uint8_t* record,
                          std::uint16_t record_size, std::uint64_t k, table_writer& writer) {
  record_check result = record_check::checked;
  const std::uint8_t marker = record[0];
  if (!dbf::valid_marker(marker)) {
    switch (report_bad_marker(settings, report, writer, k, marker)) {
      case table_writer::repair::written:
        record[0] = dbf::live_marker;
        result = record_check::repaired;
        break;
      case table_writer::repair::report_failed:
      case table_writer::repair::read_failed:
        result = record_check::scan_ends;  // once the record's own lines are printed
        break;
      case table_writer::repair::left_alone:
      case table_writer::repair::write_failed:
      case table_writer::repair::locked:
      case table_writer::repair::lock_failed:
        break;
    }
  }
  if (settings.set_deleted && record[0] == dbf::deleted_marker) return result;

  for (const field_slot& field : field_table) {
    const accept_table* accepted = accepted_bytes(field.type);
    if (accepted == nullptr) continue;
    // Bytes that a damaged header places at or past the end of the record are not examined.
    const std::size_t begin = field.record_offset;
    const std::size_t end = std::min<std::size_t>(begin + field.width, record_size);
    // The loop over the bytes holds nothing but the test, so that it stays as short as it can
    // be: the record is checked byte by byte for every record the screen marks.
    std::size_t at = begin;
    while (at < end && (*accepted)[record[at]]) ++at;
    if (at >= end) continue;  // every byte accepted, or none inside the record
    const std::uint8_t c = record[at];
    // Every byte a Character field accepts is non-zero, so such a field says "suspicious" unless
    // its very first byte is a 0.
    const bool suspicious = field.type == dbf::character_type && (at != begin || c != 0);
    report.illegal_character(k, field.name, suspicious, c);
  }
  return result;
}

namespace {

enum class scan_end { completed, stopped };

scan_tuning tuning;

// How many threads screen the table's records, as scan_tuning tells; when more than one, `held`
// is set to the records the file holds now. A table is asked about its size, its pages and the
// processors only when its header counts records enough: a small table pays nothing for it.
unsigned screen_threads(platform::host& host, platform::host_file& file, const dbf::dbf_header& header,
                        std::uint64_t& held) {
  const std::uint16_t header_size = header.header_size;
  const std::uint16_t record_size = header.record_size;
  const bool forced = tuning.threads != 0;
  if (!forced && std::uint64_t{header.record_count} * record_size < parallel_from_bytes) return 1;
  const unsigned threads = forced ? tuning.threads : std::min(host.usable_processors(), max_scan_threads);
  if (threads < 2) return 1;
  const std::int64_t size = file.size();
  if (size <= header_size) return 1;
  held = (static_cast<std::uint64_t>(size) - header_size) / record_size;
  if (forced) return threads;
  const std::uint64_t bytes = held * record_size;
  if (bytes < parallel_from_bytes) return 1;
  // Most of it must be in memory; a table read from the disk is read best in one stream.
  if (file.share_in_memory(header_size, static_cast<std::int64_t>(bytes)) < 0.5) return 1;
  return threads;
}

// What became of a record that the screen marked, once the scan's own thread checked it.
enum class marked_check {
  checked,
  scan_ends,  // check_record() said so
  read_here,  // the record could not be had: the loop of one thread reads on from it
};

// The screen of the table's first records on several threads, whose findings this thread takes
// in record order: each marked record is checked here as the loop of one thread checks it.
// Returns the end of the scan when it ends here; otherwise nothing, and `taken` is the record
// from which the loop of one thread goes on: `records` when all of them were screened, or where
// the records stopped coming without a failed read of a range's own.
std::optional<scan_end> scan_in_ranges(report& report, checked_table& table, const scrub_settings& settings,
                                       const std::vector<field_slot>& examined, const record_screen& screen,
                                       record_source& source, scan_progress& progress, table_writer& writer,
                                       std::vector<std::unique_ptr<platform::host_file>> readers,
                                       std::uint64_t records, std::uint64_t& taken) {
  const std::uint16_t record_size = table.header.record_size;
  std::uint8_t* record = table.record_buffer.data();
  auto copy_record = [&](const std::uint8_t* bytes) { std::memcpy(record, bytes, record_size); };
  auto check_marked = [&](std::uint64_t k) {
    for (;;) {
      const record_run run = source.records(k, 1);
      if (run.empty()) return marked_check::read_here;
      if (source.visit_record(run, 0, copy_record) == visit_end::done) break;
    }
    return check_record(settings, report, examined, record, record_size, k, writer) == record_check::scan_ends
               ? marked_check::scan_ends
               : marked_check::checked;
  };
  range_screen ranges(std::move(readers), screen, table.header.header_size, record_size, records,
                      tuning.view_bytes);
  if (ranges.threads() == 0) return std::nullopt;  // no thread could be started: taken is 0
  for (std::size_t r = 0; r < ranges.ranges(); ++r) {
    const range_findings& found = ranges.findings(r);
    if (!found.screened) return std::nullopt;  // taken is where the range starts
    for (std::size_t w = 0; w < found.marked.size(); ++w) {
      for (std::uint64_t word = found.marked[w]; word != 0; word &= word - 1) {
        const std::uint64_t k = found.first + w * 64 + static_cast<unsigned>(__builtin_ctzll(word));
        switch (check_marked(k)) {
          case marked_check::checked:
            break;
          case marked_check::scan_ends:
            return scan_end::stopped;
          case marked_check::read_here:
            taken = k;
            return std::nullopt;
        }
      }
    }
    if (found.reached < found.end) {
      if (!found.failed) {
        taken = found.reached;  // the file ends sooner now: the loop finds where
        return std::nullopt;
      }
      report.record_unreadable(found.reached, found.why);
      return scan_end::stopped;
    }
    taken = found.end;
    progress.records_done(taken);
  }
  return std::nullopt;
}

// The record loop: every record the screen marks is checked, and repaired through `writer`, and
// with the memo check on every record the checker marks has its pointers checked after it. When
// the loop completes, `records_read` is the number of records it handled, in 64 bits.
scan_end scan_all(platform::host& host, const scrub_settings& settings, report& report, checked_table& table,
                  memo_checker* memo, table_writer& writer, std::uint64_t& records_read) {
  const std::uint16_t header_size = table.header.header_size;
  const std::uint16_t record_size = table.header.record_size;
  record_source source(*table.file, header_size, record_size, tuning.view_bytes);
  scan_progress progress(host, report.table_path(), settings.show_progress, *table.file, header_size,
                         record_size);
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
  // The screen is the same with the memo check on or off: it marks the records whose marker or
  // fields may hold a problem, and only those get the field check.
  const record_screen screen(screened, record_size);
  std::uint8_t* record = table.record_buffer.data();
  std::uint64_t taken = 0;  // the records handled so far

  // The memo check follows the records one by one as they come, so it keeps to this thread.
  std::uint64_t held = 0;  // the records the threads screen
  const unsigned threads = memo == nullptr ? screen_threads(host, *table.file, table.header, held) : 1;
  if (threads > 1) {
    // No more threads than pieces of the file to screen.
    const std::uint64_t pieces =
        (header_size + held * record_size + tuning.view_bytes - 1) / tuning.view_bytes;
    std::vector<std::unique_ptr<platform::host_file>> readers;
    for (unsigned t = 0; t < threads && t < pieces; ++t) {
      std::unique_ptr<platform::host_file> reader = table.file->reader();
      if (reader == nullptr) break;
      readers.push_back(std::move(reader));
    }
    if (!readers.empty()) {
      const std::optional<scan_end> end = scan_in_ranges(report, table, settings, examined, screen, source,
                                                         progress, writer, std::move(readers), held, taken);
      if (end) return *end;
    }
  }

  // As many records as fill screen_batch_bytes are screened in one visit, and the screen's
  // results for them are kept here, one bit per record.
  const std::size_t batch_records = std::max<std::size_t>(1, screen_batch_bytes / record_size);
  std::vector<std::uint64_t> suspects(record_screen::result_words(batch_records));
  if (memo != nullptr) memo->size_batches(batch_records);
  auto screen_batch = [&](const std::uint8_t* bytes, std::size_t count) {
    screen.screen(bytes, count, suspects.data());
  };
  // With the memo check on, the checker marks the records that hold a memo pointer in the same
  // visit; those the screen lets through get the pointer check alone.
  auto screen_batch_and_pointers = [&](const std::uint8_t* bytes, std::size_t count) {
    screen.screen(bytes, count, suspects.data());
    memo->mark_batch(bytes, count);
  };
  auto copy_record = [&](const std::uint8_t* bytes) { std::memcpy(record, bytes, record_size); };
  for (;;) {
    const record_run batch = source.records(taken, batch_records);
    if (batch.empty()) break;  // a partial record, the end of the file, or a failed read
    const std::size_t count = batch.count;
    // Only the records the screen marks can hold a problem; the others print and change nothing.
    // A visit that cannot have all of its bytes has the records from the first one not handled
    // read anew.
    const visit_end screened_end = memo != nullptr ? source.visit_records(batch, screen_batch_and_pointers)
                                                   : source.visit_records(batch, screen_batch);
    if (screened_end == visit_end::read_again) continue;
    std::size_t handled = count;  // all of them, unless the records must be read anew from one
    for (std::size_t w = 0; w < record_screen::result_words(count) && handled == count; ++w) {
      const std::uint64_t suspect_word = suspects[w];
      // Records in the order of the table, so that their lines come out as the field check of
      // every record would print them.
      for (std::uint64_t word = memo != nullptr ? suspect_word | memo->marks(w) : suspect_word; word != 0;
           word &= word - 1) {
        const std::size_t bit = static_cast<std::size_t>(__builtin_ctzll(word));
        const std::size_t i = w * 64 + bit;
        const bool suspect = (suspect_word >> bit & 1) != 0;
        // A record the screen lets through has a sound marker and sound fields: only its pointers
        // can hold a problem, and they are checked from the bytes kept of it where those suffice.
        if (!suspect && memo->kept_suffice(i)) {
          memo->check_kept(i, taken + i);
          continue;
        }
        if (source.visit_record(batch, i, copy_record) == visit_end::read_again) {
          handled = i;
          break;
        }
        const record_check checked =
            suspect ? check_record(settings, report, examined, record, record_size, taken + i, writer)
                    : record_check::checked;
        if (memo != nullptr) memo->check(record, taken + i);
        if (checked == record_check::scan_ends) return scan_end::stopped;
      }
    }
    taken += handled;
    progress.records_done(taken);
  }
  records_read = taken;
  if (!source.failed()) return scan_end::completed;
  report.record_unreadable(taken, table.file->last_failure());
  return scan_end::stopped;
}

}  // namespace

void tune_scan(const scan_tuning& chosen) { tuning = chosen; }

void scan_records(platform::host& host, const scrub_settings& settings, report& report, checked_table& table,
                  memo_checker* memo, index_check* indexes) {
  const std::uint16_t record_size = table.header.record_size;
  table_writer writer(host, *table.file, table.header, table.may_write);
  std::uint64_t records_read = 0;
  // A record size of 0 would give records of no bytes without end: no record is read.
  const scan_end end = record_size > 0 ? scan_all(host, settings, report, table, memo, writer, records_read)
                                       : scan_end::completed;
  table.record_buffer = {};
  table.memory.release(record_size);

  if (end == scan_end::completed) {
    if (indexes != nullptr) indexes->run(records_read);
    // The count and the record numbers are printed in 32 bits.
    check_record_count(settings, report, table, writer, static_cast<std::uint32_t>(records_read),
                       table.size_at_start);
    // A memo file that could not be read leaves the verdict unsaid.
    if (!report.found_problems() && settings.display_messages && !report.system_failed()) {
      report.nothing_unusual();
    }
  }
  if (!writer.flush()) report.flush_failed(writer.last_failure());

  table.field_table = {};
  table.memory.release(field_table_bytes(table.field_count));
}

}  // namespace scrubtab
