#include "tabshape/tabshape.h"

#include <cstdint>

#include "dbf/dbf.h"
#include "dbf/names.h"
#include "dbf/structure.h"

namespace tabshape {
namespace {

// Carried in the program's data, never printed.
[[gnu::used]] const char version_marker[] = "VeRsIoN=Vintelle V1.2";

// The table's header and descriptors; tabshape allocates nothing on the heap.
std::uint8_t structure[dbf::structure_bytes_max];

std::string program_name(const std::vector<std::string>& args) {
  return dbf::derive_program_name(args.empty() ? "" : args[0]);
}

void print_usage(platform::host& host, const std::string& program_name) {
  host.print("usage: %s dbfname\n", program_name.c_str());
}

int usage(platform::host& host, const std::string& program_name) {
  print_usage(host, program_name);
  if (!host.finish_output()) host.print_error(program_name + ": write error");
  return exit_usage;
}

// The usage text or the version line, asked for on the command line, is shown only once it has
// reached standard output whole.
int show_info(platform::host& host, dbf::info_request request, const std::string& program_name) {
  if (request == dbf::info_request::help) {
    print_usage(host, program_name);
  } else {
    host.print("%s\n", dbf::version_line("tabshape").c_str());
  }
  if (host.finish_output()) return exit_info_shown;
  host.print_error(program_name + ": write error");
  return exit_output_failed;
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
  const dbf::info_request request = dbf::sole_info_request(args);
  if (request != dbf::info_request::none) return show_info(host, request, program_name(args));
  if (args.size() < 2) return usage(host, program_name(args));

  const std::string table_path = dbf::normalise_table_path(args[1]);
  auto table = host.open(table_path, platform::open_mode::read_shared);
  if (!table) {
    host.print_error(table_path);
    return exit_open_failed;
  }
  // The listing would be written into the table it lists.
  if (platform::refused_as_own_output(host, *table, table_path)) return exit_open_failed;

  // The whole structure is read before anything is printed, so a failing read prints no listing
  // of zeros: only its reason.
  if (!dbf::read_structure(*table, structure, dbf::structure_bytes_max)) {
    host.print_error(table_path);
    table->close();
    return exit_read_failed;
  }
  const dbf::dbf_header header = dbf::decode_header(structure);
  print_summary(host, table_path, header);
  const int field_count = dbf::field_count(header.header_size);
  for (int number = 1; number <= field_count; ++number) {
    const std::size_t at = dbf::descriptors_at + static_cast<std::size_t>(number - 1) * dbf::descriptor_bytes;
    print_field(host, number, dbf::decode_descriptor(structure + at));
  }

  const bool closed = table->close();
  if (!host.finish_output()) {
    host.print_error(program_name(args) + ": write error");
    return exit_output_failed;
  }
  return closed ? exit_listed : exit_close_failed;
}

}  // namespace tabshape
