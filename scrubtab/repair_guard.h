// What must hold before scrubtab writes anything into a table: its layout is the one its header
// describes. A repair blanks byte 0 of records where the header says records start; when the
// header's sizes do not match what the file holds (a record size that is not the fields' sum, a
// header size past the descriptors' end, a byte inserted by a transfer) those positions fall in
// the middle of field data, and a repair would overwrite it. So writing is allowed only when the
// header's own description and the end of the file agree; reading is not affected.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dbf/dbf.h"
#include "platform/host.h"

namespace scrubtab {

// Why the header's bytes from offset 32 up to the header size (`descriptor_area`, zeros where the
// file ends first) do not confirm the layout, as the end of a sentence; "" when they do. The
// descriptors run from offset 32 in steps of 32 up to the first whose first byte is the
// terminator, which must lie inside the header; the bytes after it must be all zeros, or exactly
// the backlink of Visual FoxPro; the record size must be 1 plus the fields' widths, a Character
// field's width read either as width + 256 x decimals (long character fields) or alone.
std::string header_refusal(std::span<const std::uint8_t> descriptor_area, std::uint16_t record_size);

// The run of 0x00 and end-of-file bytes that ends a file, from no lower than `data_start`.
struct file_tail {
  std::uint64_t run_start = 0;   // the first byte of the run; the file's size when it is empty
  bool has_mark = false;         // an end-of-file mark lies in the run
  std::uint64_t first_mark = 0;  // the lowest such mark
};

// Why the end of the file does not line up with the records, as the end of a sentence; "" when
// it does: the first end-of-file mark of the closing run must lie where a record starts, and
// without one only zeros may follow the last whole record. A file shorter than its header fails.
std::string tail_refusal(const dbf::dbf_header& header, std::uint64_t file_size, const file_tail& tail);

// Checks the layout of the open table of `file_size` bytes before a writing scan: the header's
// descriptor area, read by the loading and handed in, then the end of the file, read here.
// Returns false when a read failed (the host's print_error() tells why); otherwise true, with
// `refusal` "" when writing may go on, or why it may not.
bool confirm_layout(platform::host_file& file, const dbf::dbf_header& header,
                    std::span<const std::uint8_t> descriptor_area, std::uint64_t file_size,
                    std::string& refusal);

}  // namespace scrubtab
