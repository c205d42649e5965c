// The byte-range locks with which the programs that share a table keep one another from a record
// while one changes it, and from the header while one appends or writes it. Several schemes are in
// use (Clipper's two, the 32- and 64-bit extended ones of xBase runtimes, FoxPro's with and without
// a structural index, dBase IV's) and none is recorded in the table, so a repair takes the locks of
// every one. Each lock is exclusive and one byte long, far past the data.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace scrubtab {

// The bytes that the schemes lock for record n (from 1) of a table with these sizes, each scheme
// whose byte lies from 0 to 2^63 - 1.
std::vector<std::uint64_t> record_lock_bytes(std::uint64_t n, std::uint16_t header_size,
                                             std::uint16_t record_size);

// The bytes that the schemes lock while a program appends records or writes the header.
std::vector<std::uint64_t> header_lock_bytes();

// Locks each of `bytes` of `file`, never waiting. Unless every lock was taken, those taken are
// released again, and the outcome is that of the lock refused or failed: `held` when another
// program holds one, `failed` (the reason in the file's last_failure()) for any other failure.
platform::host_file::lock_outcome lock_all(platform::host_file& file,
                                           const std::vector<std::uint64_t>& bytes);

// Releases the locks lock_all() took.
void unlock_all(platform::host_file& file, const std::vector<std::uint64_t>& bytes);

}  // namespace scrubtab
