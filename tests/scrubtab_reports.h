// What scrubtab's report must look like after a failure part-way, derived from the report of the
// same run undisturbed, and whether what a report announces is what the table shows. The tests
// of failing calls on the in-memory host and on the real file system share them.
#pragma once

#include <cstdint>
#include <string>

#include "tests/table_builder.h"

namespace fixtures {

// The record a line of the report is about ("PATH: Record N: ..."), or 0 for any other line.
std::uint32_t record_of_line(const std::string& line);

// The report `out` as a run prints it that stops at record n (from 1): the lines about the
// table's fields and about the records before n, and with `keep_n` those about n as well. The
// count report and the verdict are not printed by such a run.
std::string report_until(const std::string& out, std::uint32_t n, bool keep_n);

// Whether a line of the report announces a repair: a deletion-marker line or the count line that
// ends in "Corrected.".
bool announces_repair(const std::string& line);

// The report `out` with "Corrected." at the end of each marker line about a record from n on,
// and at the end of the count line when `count_too`, turned into "No action taken.".
std::string uncorrected_from(const std::string& out, std::uint32_t n, bool count_too);

// The first line of `out` that announces "Corrected." for a marker or a count that the table
// `after` does not show repaired, or "" when every announced repair landed.
std::string unlanded_correction(const std::string& out, const bytes& after);

// The first line of a writing run's standard error that is not one of those with which it says
// why it leaves something alone on purpose (a layout it cannot confirm, a dBase II table, data
// past the count, a run of bad markers), or "" when there is none.
std::string unexplained_error_line(const std::string& err);

}  // namespace fixtures
