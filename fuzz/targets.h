// The fuzz targets: each runs one program's run() on the in-memory host with input bytes from
// the fuzzer, and aborts when the run breaks one of the program's guarantees. libFuzzer drives
// them in the fuzz build; the replay test feeds them the saved seeds and regressions in every
// build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The bytes are one table; tabshape lists it, then lists it again with one host call failing.
void tabshape_one(const std::uint8_t* data, std::size_t size);

// The first byte chooses the option words (and may take the next four as one more word), the
// rest is one table; scrubtab runs on it with writing off and on, and the repaired table is held
// to the write guarantee.
void scrubtab_one(const std::uint8_t* data, std::size_t size);

// The bytes are one index file, named in turn as each format's file; scrubtab checks a table of
// keyed fields with it, which must neither fail nor write, and print on standard error only notes
// about the index.
void scrubtab_index_one(const std::uint8_t* data, std::size_t size);

// The bytes are cut into a table and a MEM file in each of two directories, under the same names;
// pairscan compares them, then compares them again with one host call failing.
void pairscan_one(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
