/*
 * Builds byte images of tables and MEM files that are cut short or carry contradictory or extreme
 * sizes, each paired with a phrase naming the case. Most start from a small valid image, copied
 * afresh so that one case's damage never reaches the next.
 */
#include "tests/hostile_inputs.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace fixtures {
namespace {

// Stores the low byte first; at + 1 must lie inside the table.
void set_u16(bytes& table, std::size_t at, std::uint16_t value) {
  table[at] = static_cast<std::uint8_t>(value);
  table[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Each record text is 15 characters, 10 for NAME and 5 for QTY. Returning the builder lets a
// caller override the record count before building.
table_builder two_fields() {
  return table_builder().field("NAME", 'C', 10).field("QTY", 'N', 5).record("WIDGET       12").record("GADGET        7");
}

}  // namespace

std::vector<hostile_input> hostile_tables() {
  std::vector<hostile_input> inputs;
  const bytes valid = two_fields().build();
  for (std::size_t size = 0; size <= 40; ++size) {
    inputs.push_back({"the first " + std::to_string(size) + " bytes of a table", bytes(valid.begin(), valid.begin() + size)});
  }
  // 31, 32 and 33 surround the end of the fixed header; 63 is one byte short of a first whole
  // descriptor.
  for (unsigned header_size : {0u, 1u, 16u, 31u, 32u, 33u, 47u, 63u, 65535u}) {
    bytes table = valid;
    set_u16(table, 8, static_cast<std::uint16_t>(header_size));
    inputs.push_back({"header size " + std::to_string(header_size), table});
  }
  for (unsigned record_size : {0u, 1u, 65535u}) {
    bytes table = valid;
    set_u16(table, 10, static_cast<std::uint16_t>(record_size));
    inputs.push_back({"record size " + std::to_string(record_size), table});
  }
  // The fields and the deletion marker need 1 + 200 + 250 = 451 bytes, the record has 20.
  inputs.push_back({"fields reaching past the record",
                    table_builder().field("WIDE", 'C', 200).field("PAST", 'N', 250).record_size(20).record("x").build()});
  {
    auto wrapping = table_builder();
    // F257 starts at 1 + 257 * 255 = 65,536, which is 0 in 16 bits.
    for (int i = 0; i < 300; ++i) wrapping.field("F" + std::to_string(i), i % 2 ? 'N' : 'C', 255);
    inputs.push_back({"record offsets that wrap past 65,535", wrapping.record_size(100).record("1").record("2").build()});
  }
  {
    bytes table = two_fields().build();
    set_u16(table, 8, 32 * 40 + 1);  // 39 descriptors announced, 2 stored, the file ends first
    inputs.push_back({"descriptors past the end of the file", table});
  }
  inputs.push_back({"a record count of 4,294,967,295", two_fields().record_count(4294967295u).build()});
  inputs.push_back({"a record size of 1 and a trailing end-of-file byte",
                    table_builder().record_size(1).record("").record("").build()});
  return inputs;
}

std::vector<hostile_input> hostile_memfiles() {
  std::vector<hostile_input> inputs;
  const bytes valid = memfile_builder().number("COUNT").character("NAME", "abc").logical("FLAG").build();
  // The first entry takes 32 bytes plus an 8-byte number, so 39, 40 and 41 surround its end.
  for (std::size_t size : {0u, 1u, 2u, 11u, 12u, 31u, 32u, 39u, 40u, 41u}) {
    inputs.push_back({"the first " + std::to_string(size) + " bytes of a MEM file", bytes(valid.begin(), valid.begin() + size)});
  }
  inputs.push_back({"a C length word of 0", memfile_builder().entry("NAME", 'C' | 0x80, 0, 4).build()});
  // The cut falls inside FLAG, the last entry; COUNT and NAME stay whole.
  inputs.push_back({"an entry cut short", bytes(valid.begin(), valid.end() - 10)});
  inputs.push_back({"two stray bytes at the end", memfile_builder().number("COUNT").trailer("\x1a\x1a").build()});
  inputs.push_back({"a type byte 0", memfile_builder().entry("ZERO", 0, 0, 0).build()});
  inputs.push_back({"a C length word of 65,535", memfile_builder().entry("HUGE", 'C', 65535, 3).build()});
  return inputs;
}

}  // namespace fixtures
