#include "tabshape/tabshape.h"

#include <cstdint>

#include "dbf/dbf.h"
#include "dbf/names.h"

namespace tabshape {
namespace {

// Carried in the program's data, never printed.
[[gnu::used]] const char version_marker[] = "VeRsIoN=Vintelle V1.2";

int usage(platform::host& host, const std::string& program_name) {
  host.print("usage: %s dbfname\n", program_name.c_str());
  return exit_usage;
}

// The 11-character text of the type column.
const char* type_label(std::uint8_t type) {
  switch (type) {
    case dbf::numeric_type:
      return "  Numeric  ";
    case dbf::character_type:
      return "  Character";
    case dbf::logical_type:
      return "  Logical  ";
    case dbf::date_type:
      return "  Date     ";
    case dbf::memo_type:
      return "  Memo     ";
    default:
      return "           ";
  }
}

void print_summary(platform::host& host, const std::string& table_path, const dbf::dbf_header& header) {
  // The total is computed in 32 bits and wraps, as the header's own numbers would.
  const std::uint32_t total = header.record_count * std::uint32_t{header.record_size} + header.header_size;
  host.print("Name: %s\n", table_path.c_str());
  host.print("%u records of size %u plus header size %u", unsigned{header.record_count},
             unsigned{header.record_size}, unsigned{header.header_size});
  host.print(" for a total of %u bytes.\n\n", unsigned{total});
  host.print("     Field Name  Type         Width\n\n");
}

void print_field(platform::host& host, int number, const dbf::field_descriptor& field) {
  // The name runs to its first NUL, or over all 11 bytes when it holds none.
  char name[dbf::name_bytes + 1] = {};
  for (std::size_t i = 0; i < dbf::name_bytes && field.name[i] != 0; ++i) name[i] = static_cast<char>(field.name[i]);
  if (field.type == dbf::numeric_type) {
    host.print("%3d  %-10s%s%7u  %1u\n", number, name, type_label(field.type), unsigned{field.width},
               unsigned{field.decimals});
  } else {
    host.print("%3d  %-10s%s%7u\n", number, name, type_label(field.type), unsigned{field.width});
  }
}

}  // namespace

int run(platform::host& host, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage(host, dbf::derive_program_name(args.empty() ? "" : args[0]));

  const std::string table_path = dbf::normalise_table_path(args[1]);
  auto table = host.open(table_path, platform::open_mode::read_shared);
  if (!table) {
    host.print_error(table_path);
    return exit_open_failed;
  }
  // The listing would be written into the table it lists.
  if (platform::refused_as_own_output(host, *table, table_path)) return exit_open_failed;

  // Bytes the file does not deliver read as zero.
  std::uint8_t header_bytes[dbf::header_bytes] = {};
  platform::read_fully(*table, header_bytes, sizeof header_bytes);
  const dbf::dbf_header header = dbf::decode_header(header_bytes);
  print_summary(host, table_path, header);

  const int field_count = dbf::field_count(header.header_size);
  for (int number = 1; number <= field_count; ++number) {
    std::uint8_t descriptor[dbf::descriptor_bytes] = {};
    platform::read_fully(*table, descriptor, sizeof descriptor);
    print_field(host, number, dbf::decode_descriptor(descriptor));
  }

  return table->close() ? exit_listed : exit_close_failed;
}

}  // namespace tabshape
