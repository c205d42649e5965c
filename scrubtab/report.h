// The report of one run: every line that scrubtab prints about a table, on standard output and on
// standard error, and the count of the problems among them. The checks hand it what they find,
// each finding one call that prints its line and counts it when it is a problem, so the count is
// kept in one place and only by what is printed. The texts are the program's own, byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "scrubtab/table_writer.h"

namespace scrubtab {

class report {
 public:
  report(platform::host& host, std::string program_name, std::string table_path);

  platform::host& host() const { return host_; }
  const std::string& table_path() const { return table_path_; }
  // The problems reported so far, and whether there are any.
  std::uint64_t problem_count() const { return problem_count_; }
  bool found_problems() const { return problem_count_ != 0; }
  // Whether the system failed part-way (a read or a write of the table or of the memo file),
  // after a line on standard error that says so.
  bool system_failed() const { return system_failed_; }

  // The system's reason for a failure of a call about the table, on standard error; the run's
  // status is decided by the caller.
  void table_error(const platform::failure& why) const;
  // A failure of the system that a line on standard error has told already.
  void failure_told() { system_failed_ = true; }

  // The loading.
  void more_fields_than_handled() const;
  void record_size_too_big() const;
  void character_field_with_decimals(const char* field);
  void unknown_field_type(const char* field, std::uint8_t type);
  void field_with_decimals(const char* field);
  // `type_name` is Logical, Date or Memo.
  void field_of_wrong_width(const char* field, const char* type_name, unsigned width);
  // Why nothing is written into the table, on standard error.
  void nothing_written(const std::string& reason) const;
  // A lock on the table could not be taken, for the reason `why`: nothing more is written, and the
  // run fails.
  void lock_failed(const platform::failure& why);
  // Why the writer keeps one write from happening, on standard error; nothing when empty.
  void writer_notice(const std::string& notice) const;

  // The records of the table; k counts from 0, and the lines give k + 1.
  // The start of the line about a bad deletion marker, which bad_marker_repair() ends.
  void bad_marker(std::uint64_t k, std::uint8_t found);
  // The end of that line, with what the repair did, and a line on standard error when it failed,
  // for the reason `why`.
  void bad_marker_repair(std::uint64_t k, table_writer::repair outcome, const platform::failure& why);
  void illegal_character(std::uint64_t k, const char* field, bool suspicious, std::uint8_t c);
  // Record k could not be read, for the reason `why`: by the scan, which stops there, or again by
  // the memo check or the index check, whose findings are then incomplete (status 4).
  void record_unreadable(std::uint64_t k, const platform::failure& why);

  // The record count.
  // The start of the count's line, which record_count_write() ends.
  void record_count_wrong();
  void record_count_write(const table_writer::count_result& result, std::uint32_t header_count,
                          std::uint32_t counted, const platform::failure& why);

  // The closing verdict, when nothing was found.
  void nothing_unusual() const;
  void flush_failed(const platform::failure& why);

  // The memo file at `memo_path`.
  void memo_not_found(const std::string& memo_path);
  void memo_invalid_header(const std::string& memo_path);
  // The system's reason for a failure of a call about the memo file, on standard error.
  void memo_error(const std::string& memo_path, const platform::failure& why);
  enum class pointer_finding {
    invalid_number,       // the field holds no block number
    in_header,            // the block lies inside the memo file's header
    past_end,             // past the end of the memo file
    past_next_free,       // at or past the next free block, `next_free`
    no_mark,              // the block holds no memo mark (dBase IV)
    invalid_length,       // the mark's length is less than the mark itself (dBase IV)
    runs_past_end,        // the memo runs past the end of the file
    runs_over_next_free,  // it starts below the next free block, `next_free`, and ends at or past it
  };
  void pointer_problem(std::uint64_t k, const char* field, pointer_finding finding, std::uint64_t block,
                       const std::string& memo_path, std::uint64_t next_free = 0);
  // The index check; INDEX is the index file's path as printed, or "FILE tag NAME" for a tag.
  void index_not_found(const std::string& index);
  void index_invalid_header(const std::string& index);
  void index_damaged(const std::string& index, const std::string& reason);
  void index_record_past_end(const std::string& index, std::uint64_t n);
  void index_lacks(const std::string& index, std::uint64_t n);
  void index_twice(const std::string& index, std::uint64_t n);
  void index_stale_key(const std::string& index, std::uint64_t n);
  void index_excluded(const std::string& index, std::uint64_t n);
  void index_more_records(const std::string& index, std::uint64_t more);
  // The system's reason for a failure of a call about an index file: that file's check ends, and
  // the run fails.
  void index_error(const std::string& path, const platform::failure& why);
  // A line on standard error about an index that is no problem (a layout not checked).
  void index_note(const std::string& line) const;
  // Record k's memo in `field` shares `block` with the memo of record `holder` (from 1) in
  // `holder_field`.
  void memo_used_twice(std::uint32_t holder, std::uint64_t k, std::uint64_t block, const char* holder_field,
                       const char* field);

 private:
  // "TABLE: Record N", as the lines about record k begin.
  std::string about_record(std::uint64_t k) const;

  platform::host& host_;
  std::string program_name_;
  std::string table_path_;
  // Only ever tested for zero; 64 bits, so that no number of problems wraps it back to zero.
  std::uint64_t problem_count_ = 0;
  bool system_failed_ = false;
};

}  // namespace scrubtab
