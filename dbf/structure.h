// Reading a table's structure, its header and field descriptors, in as few reads as the file
// allows, as tabshape and pairscan read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbf/dbf.h"
#include "platform/host.h"

namespace dbf {

// The most bytes a header and its descriptors take: a header size of 65,535 announces 2,046.
constexpr std::size_t structure_bytes_max = header_bytes + 2046 * descriptor_bytes;

// The bytes of the header and of the descriptors that `header_size` announces.
std::size_t structure_bytes(std::uint16_t header_size);

// Reads the header and every descriptor it announces from the start of `file` into `buffer`,
// which holds structure_bytes_max bytes. The first read asks for `first_read` bytes (32 up to
// structure_bytes_max), which hold the whole structure of most tables; more reads follow only
// when it delivered less than the header announces. Bytes the file does not deliver, where it
// ends sooner, read as zero. False when a read failed; the file's last_failure() then tells why.
bool read_structure(platform::host_file& file, std::uint8_t* buffer, std::size_t first_read);

}  // namespace dbf
