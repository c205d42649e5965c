// The write guarantee of scrubtab, checked from the outside: what a run may have changed in the
// table it was given, and what a second run on the repaired table may still report. The tests and
// the fuzz target both hold every writing run to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/table_builder.h"

namespace fixtures {

// The number of complete records of a table of these bytes, as its header's record count must
// hold it: (size - header_size) / record_size in 64 bits, then cut to 32; 0 when the record size
// is 0 or the file is shorter than its header. Header bytes the file does not have count as 0.
std::uint32_t complete_records(const bytes& table);

// Compares a table before and after a scrubtab run. With writing off, for a dBase II table
// (first byte 2), and for a table whose header and end do not confirm its layout, nothing may
// change. With writing on the size stays, and a changed byte is either one of the four count
// bytes at offset 4, which then hold complete_records() of the table before, only when its
// record size is not 0, never raised from 0 nor over a record past the count with a bad
// marker, nor written when two adjacent records have bad markers; or byte 0 of a complete
// record before the header's count, which then is a blank and was neither a blank, "*" nor
// 0x1A before, between records with valid markers (the first record at or past the count that
// begins with 0x1A, and those after it, are no neighbours). Returns a description of the first
// byte that breaks this, or "" when every change is allowed.
std::string write_guarantee_breach(const bytes& before, const bytes& after, bool writing);

// Runs scrubtab on `repaired` with the same option words as the run that repaired it (writing on
// among them) and returns the first line of its report that announces a repair, or "" when there
// is none: one repair leaves nothing that a second one would change. What a repair leaves alone
// on purpose (a table it may not write, data past the count, a run of bad markers) stays so.
std::string second_run_breach(const bytes& repaired, const std::vector<std::string>& option_words);

// The most output a scrubtab run on `table` may print, in bytes. The header size gives the field
// count, each field with at most one line; every complete record gets at most a marker line and
// one line per field that reaches into it. The fields of one turn of the 16-bit running position
// do not overlap, so at most record_size of them reach into a record per turn, and widths of at
// most 255 make at most 1 + fields * 255 / 65,536 turns. Then the count report, the verdict or
// the usage text; no line is longer than 160 bytes.
std::size_t scrubtab_output_bound(const bytes& table);

}  // namespace fixtures
