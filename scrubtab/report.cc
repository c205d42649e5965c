/*
 * Turns what the checks find into printed lines that name the table, the memo file or the index,
 * and keeps the two results of a run: problem_count_ for findings and system_failed_ for calls to
 * the system that failed. A finding is counted and goes through host_.print(); a failure sets the
 * flag instead and goes through print_error(). The lines about a bad marker and about the record
 * count are printed in two calls, the first leaving the line open, so no other output may come
 * between the halves.
 */
#include "scrubtab/report.h"

#include <string>
#include <utility>

namespace scrubtab {
namespace {

// Record numbers and counts are printed in 32 bits, block numbers in 64.
unsigned record_number(std::uint64_t k) { return static_cast<std::uint32_t>(k + 1); }
// %llu takes an unsigned long long, while std::uint64_t is unsigned long on some platforms; the
// cast makes the argument match the format on each of them.
unsigned long long as_llu(std::uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

// The host is held by reference and must outlive the report; the two strings are the report's own.
report::report(platform::host& host, std::string program_name, std::string table_path)
    : host_(host), program_name_(std::move(program_name)), table_path_(std::move(table_path)) {}

// k = 0 gives "Record 1". The number wraps at 32 bits as in the other record lines: k = 4294967295
// gives "Record 0".
std::string report::about_record(std::uint64_t k) const {
  return table_path_ + ": Record " + std::to_string(record_number(k));
}

// Leaves system_failed_ as it is, unlike memo_error() and index_error(); a caller that wants the
// flag sets it with failure_told().
void report::table_error(const platform::failure& why) const { host_.print_error(table_path_, why); }

// Neither counted nor flagged. The line begins with the program's name and not the table's path;
// both arguments are plain strings, so the compiler would not notice them swapped.
void report::more_fields_than_handled() const {
  host_.print("%s: DBF file %s has more fields than I can handle.\n", program_name_.c_str(),
              table_path_.c_str());
}

void report::record_size_too_big() const {
  host_.print("%s: DBF file %s has record size too big for me to handle.\n", program_name_.c_str(),
              table_path_.c_str());
}

void report::character_field_with_decimals(const char* field) {
  ++problem_count_;
  host_.print(
      "%s: field %s has 'decimals'.  Clipper and dBase will handle this field differently.  Fairly "
      "serious.\n",
      table_path_.c_str(), field);
}

void report::unknown_field_type(const char* field, std::uint8_t type) {
  ++problem_count_;
  host_.print("%s: field %s has unknown type %c.  Probably corrupted header.\n", table_path_.c_str(), field,
              type);
}

// Counted like the graver findings although the text plays it down: one such field makes
// found_problems() true, and scan_records() then leaves out nothing_unusual().
void report::field_with_decimals(const char* field) {
  ++problem_count_;
  host_.print("%s: field %s has 'decimals'.  Possibly corrupted header, but probably no big deal.\n",
              table_path_.c_str(), field);
}

void report::field_of_wrong_width(const char* field, const char* type_name, unsigned width) {
  ++problem_count_;
  host_.print("%s: field %s has %s type, but width %u.  Probably corrupted header.\n", table_path_.c_str(),
              field, type_name, width);
}

// Neither a problem nor a failure, so a table that is not written to can still get the closing
// verdict.
void report::nothing_written(const std::string& reason) const {
  host_.print_warning(table_path_ + ": " + reason + ": nothing is written");
}

// Also called by bad_marker_repair() and record_count_write(), which rely on it to set
// system_failed_ and call it after they have ended their open line.
void report::lock_failed(const platform::failure& why) {
  host_.print_error(table_path_ + ": cannot lock", why);
  system_failed_ = true;
}

void report::writer_notice(const std::string& notice) const {
  // Callers hand the notice over untested; without this check an empty one would print the bare
  // table path and a colon.
  if (!notice.empty()) host_.print_warning(table_path_ + ": " + notice);
}

void report::bad_marker(std::uint64_t k, std::uint8_t found) {
  ++problem_count_;
  // No newline, since bad_marker_repair() adds the ending. unsigned{found} prints the byte as a
  // number: 65, not A.
  host_.print("%s: Record %u: deleted() marker contains invalid character: %u.  ", table_path_.c_str(),
              record_number(k), unsigned{found});
}

void report::bad_marker_repair(std::uint64_t k, table_writer::repair outcome, const platform::failure& why) {
  // Ends the open line before anything goes to standard error. Every outcome but `written` reads
  // "No action taken.", failures included; the switch then adds the reason.
  host_.print(outcome == table_writer::repair::written ? "Corrected.\n" : "No action taken.\n");
  switch (outcome) {
    case table_writer::repair::read_failed:
      host_.print_error(about_record(k) + ": cannot read", why);
      system_failed_ = true;
      break;
    case table_writer::repair::write_failed:
      host_.print_error(about_record(k) + ": cannot write the repair", why);
      system_failed_ = true;
      break;
    // A lock held elsewhere is a warning and leaves system_failed_ alone; failing to take a lock,
    // below, sets it.
    case table_writer::repair::locked:
      host_.print_warning(about_record(k) + " is locked by another program: not repaired");
      break;
    case table_writer::repair::lock_failed:
      lock_failed(why);
      break;
    case table_writer::repair::written:
    case table_writer::repair::left_alone:
    case table_writer::repair::report_failed:  // the end of the run says so
      break;
  }
}

// check_record() stops at the first byte a field does not accept, so a field with five bad bytes
// gives one line and adds one to the count.
void report::illegal_character(std::uint64_t k, const char* field, bool suspicious, std::uint8_t c) {
  ++problem_count_;
  host_.print("%s: Record %u: Field %s contains %s character %u.\n", table_path_.c_str(), record_number(k),
              field, suspicious ? "suspicious" : "illegal", unsigned{c});
}

void report::record_unreadable(std::uint64_t k, const platform::failure& why) {
  system_failed_ = true;
  host_.print_error(about_record(k) + ": cannot read", why);
}

// check_record_count() makes the write between the two halves of this line, as an argument of
// record_count_write(), so the ending can tell its outcome.
void report::record_count_wrong() {
  ++problem_count_;
  host_.print("%s: Record count in header is incorrect: ", table_path_.c_str());
}

void report::record_count_write(const table_writer::count_result& result, std::uint32_t header_count,
                                std::uint32_t counted, const platform::failure& why) {
  switch (result.outcome) {
    case table_writer::count_write::written:
      host_.print("Corrected.\n");
      break;
    case table_writer::count_write::left_alone:
    case table_writer::count_write::failed:
    case table_writer::count_write::locked:
    case table_writer::count_write::lock_failed:
      host_.print("No action taken.\n");
      break;
    case table_writer::count_write::written_in_part:
      host_.print("\n");  // neither ending would be true
      break;
  }
  // The count from before the write: with 120 in the header and 118 records read, this says 120
  // even after "Corrected."
  host_.print("     Header reported %u\n", unsigned{header_count});
  host_.print("     Actual count is %u\n", unsigned{counted});
  host_.print("(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n");
  // The reasons wait until the whole block about the count is printed. `why` is used for a failed
  // or partial write and for a failed lock, not for `locked`.
  if (result.outcome == table_writer::count_write::failed ||
      result.outcome == table_writer::count_write::written_in_part) {
    host_.print_error(table_path_ + ": cannot write the record count", why);
    system_failed_ = true;
  }
  if (result.outcome == table_writer::count_write::locked) {
    host_.print_warning(table_path_ +
                        ": the header is locked by another program: the record count is not written");
  }
  if (result.outcome == table_writer::count_write::lock_failed) lock_failed(why);
  // A partial write can leave a number that is neither count. The header stores it low byte first,
  // so going from 255 to 256 with one byte written leaves 0.
  if (result.outcome == table_writer::count_write::written_in_part) {
    host_.print_warning(table_path_ + ": the record count was written only in part: the header now reports " +
                        std::to_string(result.now_reported));
  }
}

void report::nothing_unusual() const { host_.print("%s: Nothing unusual detected.\n", table_path_.c_str()); }

// scan_records() flushes after the verdict, so this line can follow "Nothing unusual detected.";
// system_failed_ is what then marks the run.
void report::flush_failed(const platform::failure& why) {
  system_failed_ = true;
  host_.print_error(table_path_ + ": cannot flush to disk", why);
}

// A missing memo file is a finding and is counted, whereas memo_error() sets system_failed_ and
// counts nothing.
void report::memo_not_found(const std::string& memo_path) {
  ++problem_count_;
  host_.print("%s: memo file %s not found.\n", table_path_.c_str(), memo_path.c_str());
}

void report::memo_invalid_header(const std::string& memo_path) {
  ++problem_count_;
  host_.print("%s: memo file %s has an invalid header.\n", table_path_.c_str(), memo_path.c_str());
}

void report::memo_error(const std::string& memo_path, const platform::failure& why) {
  host_.print_error(memo_path, why);
  system_failed_ = true;
}

void report::pointer_problem(std::uint64_t k, const char* field, pointer_finding finding, std::uint64_t block,
                             const std::string& memo_path, std::uint64_t next_free) {
  ++problem_count_;
  host_.print("%s: Record %u: Field %s", table_path_.c_str(), record_number(k), field);
  // Each case ends the line begun above. `block` is not used for invalid_number, and `next_free`
  // matters to past_next_free and runs_over_next_free alone, so other callers can leave it at 0.
  // For k = 9, block 40 and next_free 38, past_next_free gives "Record 10" and "memo block 40 at
  // or past the next free block 38".
  switch (finding) {
    case pointer_finding::invalid_number:
      host_.print(" holds an invalid memo block number.\n");
      break;
    case pointer_finding::in_header:
      host_.print(" points at memo block %llu inside the header of %s.\n", as_llu(block), memo_path.c_str());
      break;
    case pointer_finding::past_end:
      host_.print(" points at memo block %llu past the end of %s.\n", as_llu(block), memo_path.c_str());
      break;
    case pointer_finding::past_next_free:
      host_.print(" points at memo block %llu at or past the next free block %llu.\n", as_llu(block),
                  as_llu(next_free));
      break;
    case pointer_finding::no_mark:
      host_.print(": memo block %llu has no memo mark.\n", as_llu(block));
      break;
    case pointer_finding::invalid_length:
      host_.print(": memo block %llu holds an invalid length.\n", as_llu(block));
      break;
    case pointer_finding::runs_past_end:
      host_.print(": the memo at block %llu runs past the end of %s.\n", as_llu(block), memo_path.c_str());
      break;
    case pointer_finding::runs_over_next_free:
      host_.print(": the memo at block %llu runs over the next free block %llu.\n", as_llu(block),
                  as_llu(next_free));
      break;
  }
}

void report::index_not_found(const std::string& index) {
  ++problem_count_;
  host_.print("%s: index %s not found.\n", table_path_.c_str(), index.c_str());
}

void report::index_invalid_header(const std::string& index) {
  ++problem_count_;
  host_.print("%s: index %s has an invalid header.\n", table_path_.c_str(), index.c_str());
}

void report::index_damaged(const std::string& index, const std::string& reason) {
  ++problem_count_;
  host_.print("%s: index %s is damaged: %s.\n", table_path_.c_str(), index.c_str(), reason.c_str());
}

// Here and in the index lines below, n is printed as given and in 64 bits, while k elsewhere gets
// 1 added and is cut to 32.
void report::index_record_past_end(const std::string& index, std::uint64_t n) {
  ++problem_count_;
  host_.print("%s: index %s holds record %llu, past the end of the table.\n", table_path_.c_str(),
              index.c_str(), as_llu(n));
}

void report::index_lacks(const std::string& index, std::uint64_t n) {
  ++problem_count_;
  host_.print("%s: index %s lacks record %llu.\n", table_path_.c_str(), index.c_str(), as_llu(n));
}

void report::index_twice(const std::string& index, std::uint64_t n) {
  ++problem_count_;
  host_.print("%s: index %s holds record %llu twice.\n", table_path_.c_str(), index.c_str(), as_llu(n));
}

void report::index_stale_key(const std::string& index, std::uint64_t n) {
  ++problem_count_;
  host_.print("%s: index %s holds a stale key for record %llu.\n", table_path_.c_str(), index.c_str(),
              as_llu(n));
}

void report::index_excluded(const std::string& index, std::uint64_t n) {
  ++problem_count_;
  host_.print("%s: index %s holds record %llu, which its FOR condition excludes.\n", table_path_.c_str(),
              index.c_str(), as_llu(n));
}

// Adds one to the count whatever `more` is, so 500 further records count as one problem. "Such"
// refers to the line before, so this must directly follow the lines of its own kind.
void report::index_more_records(const std::string& index, std::uint64_t more) {
  ++problem_count_;
  host_.print("%s: index %s: and %llu more such records.\n", table_path_.c_str(), index.c_str(),
              as_llu(more));
}

void report::index_error(const std::string& path, const platform::failure& why) {
  host_.print_error(path, why);
  system_failed_ = true;
}

// Printed as it comes, without the table's path, so the caller supplies the whole text; neither
// counted nor flagged.
void report::index_note(const std::string& line) const { host_.print_warning(line); }

void report::memo_used_twice(std::uint32_t holder, std::uint64_t k, std::uint64_t block,
                             const char* holder_field, const char* field) {
  ++problem_count_;
  // `holder` already counts from 1 and k from 0, so only k goes through record_number(): holder 3
  // and k = 7 print "Records 3 and 8".
  host_.print("%s: Records %u and %u: memo block %llu is used twice (Field %s, Field %s).\n",
              table_path_.c_str(), unsigned{holder}, record_number(k), as_llu(block), holder_field, field);
}

}  // namespace scrubtab
