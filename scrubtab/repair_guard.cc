/*
 * Decides whether a table's header and the end of its file agree well enough for records to be
 * written in place. confirm_layout first has header_refusal judge the descriptor bytes already in
 * memory, and reads the file only if they pass. It then walks back from the end of the file to
 * fill a file_tail, which tail_refusal compares with the record grid. Both judges return a reason,
 * or an empty string for agreement.
 */
#include "scrubtab/repair_guard.h"

#include <algorithm>
#include <vector>

namespace scrubtab {
namespace {

// The end of the file is read backwards in pieces of this size until the closing run ends.
constexpr std::size_t tail_piece_bytes = 64 * 1024;

bool closes_file(std::uint8_t byte) { return byte == 0 || byte == dbf::end_of_file_mark; }

std::string number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::string header_refusal(std::span<const std::uint8_t> descriptor_area, std::uint16_t record_size) {
  const std::uint64_t header_size = dbf::descriptors_at + descriptor_area.size();
  std::size_t terminator = 0;  // within descriptor_area
  // Only the first byte of each slot is tested, so a byte 13 inside a descriptor does not end the
  // list.
  while (terminator < descriptor_area.size() && descriptor_area[terminator] != dbf::descriptor_terminator) {
    terminator += dbf::descriptor_bytes;
  }
  if (terminator >= descriptor_area.size()) {
    return "the header size of " + number(header_size) +
           " holds no end mark (byte 13) of the field descriptors";
  }

  const auto after = descriptor_area.subspan(terminator + 1);
  const bool zeros = std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; });
  if (!zeros && after.size() != dbf::backlink_bytes) {
    return "the header size of " + number(header_size) + " leaves " + number(after.size()) +
           (after.size() == 1 ? " byte" : " bytes") +
           " after the end mark of the field descriptors at offset " +
           number(dbf::descriptors_at + terminator) + ", not all 0";
  }

  // Both sums are 64 bits wide, so they cannot wrap round to match the 16-bit record size. A lone
  // Character field of width 10 and decimals 1 allows 11 or 267.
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
  if (file_size < data_start) {
    return "the file of " + number(file_size) + " bytes ends inside its header of " + number(data_start) +
           " bytes";
  }
  // Guards the divisions below; header_refusal already turns a size of 0 away, since its sums
  // start at 1.
  if (header.record_size == 0) return "the record size is 0";
  if (tail.has_mark) {
    if ((tail.first_mark - data_start) % header.record_size == 0) return "";
    return "the end-of-file mark at offset " + number(tail.first_mark) + " is not where a record starts";
  }
  // With data from 97, records of 10 and a file of 120 bytes, 3 bytes are left over and whole_end
  // is 117; a run starting at 118 is refused.
  const std::uint64_t whole_end = file_size - (file_size - data_start) % header.record_size;
  if (tail.run_start <= whole_end) return "";
  return "the file ends in " + number(file_size - whole_end) +
         " bytes after its last whole record, not all 0";
}

bool confirm_layout(platform::host_file& file, const dbf::dbf_header& header,
                    std::span<const std::uint8_t> descriptor_area, std::uint64_t file_size,
                    std::string& refusal) {
  refusal = header_refusal(descriptor_area, header.record_size);
  // True here means only that no read failed.
  if (!refusal.empty()) return true;

  file_tail tail;
  tail.run_start = file_size;
  std::vector<std::uint8_t> piece;
  bool run_goes_on = true;
  while (run_goes_on && tail.run_start > header.header_size) {
    // The last piece is cut short at the header's end, so header bytes never join the run and
    // first_mark - data_start cannot go below zero.
    const auto bytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(tail_piece_bytes, tail.run_start - header.header_size));
    const std::uint64_t from = tail.run_start - bytes;
    piece.resize(bytes);
    const std::int64_t got =
        platform::read_fully_at(file, piece.data(), bytes, static_cast<std::int64_t>(from));
    // The refusal is still empty here, so the caller must test the result before reading it as
    // permission.
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) != bytes) {
      refusal = "the file became shorter while its end was read";
      return true;
    }
    std::size_t at = bytes;
    while (at > 0 && closes_file(piece[at - 1])) {
      --at;
      if (piece[at] == dbf::end_of_file_mark) {
        tail.has_mark = true;
        // Going backwards, each mark found replaces a higher one, which leaves the lowest.
        tail.first_mark = from + at;
      }
    }
    // Only a piece made up entirely of closing bytes lets the run continue into the one before it.
    run_goes_on = at == 0;
    tail.run_start = from + at;
  }
  refusal = tail_refusal(header, file_size, tail);
  return true;
}

}  // namespace scrubtab
