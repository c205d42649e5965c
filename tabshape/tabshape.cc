#include "tabshape/tabshape.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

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

// The usage status stays what it is when the text cannot be written whole, after the line that
// says so.
int usage(platform::host& host, const std::string& program_name) {
  print_usage(host, program_name);
  return dbf::finish_run(host, program_name, exit_usage, exit_usage);
}

// The usage text or the version line, asked for on the command line, is shown only once it has
// reached standard output whole.
int show_info(platform::host& host, dbf::info_request request, const std::string& program_name) {
  dbf::print_info(host, request, "tabshape", [&] { print_usage(host, program_name); });
  return dbf::finish_run(host, program_name, exit_info_shown, exit_output_failed);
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

// Prints the bytes as a JSON string: a quote and a backslash are escaped, and every other byte
// below 0x20 or above 0x7F is written as \u00XX, so the text is plain ASCII whatever code page
// the table was written in.
void print_json_string(platform::host& host, const std::uint8_t* bytes, std::size_t length) {
  host.print("\"");
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i <= length; ++i) {
    const bool plain = i < length && bytes[i] >= 0x20 && bytes[i] <= 0x7F && bytes[i] != '"' && bytes[i] != '\\';
    if (plain) continue;
    if (i > plain_from) {
      host.print("%.*s", static_cast<int>(i - plain_from), reinterpret_cast<const char*>(bytes + plain_from));
    }
    plain_from = i + 1;
    if (i == length) break;
    if (bytes[i] == '"' || bytes[i] == '\\') {
      host.print("\\%c", bytes[i]);
    } else {
      host.print("\\u%04X", unsigned{bytes[i]});
    }
  }
  host.print("\"");
}

// The structure as one JSON object, the numbers as the listing shows them and the field names
// as it prints them, with one line for the header's values and one per field.
void print_json(platform::host& host, const std::string& table_path, const dbf::dbf_header& header,
                int field_count) {
  const std::uint32_t total = header.record_count * std::uint32_t{header.record_size} + header.header_size;
  host.print("{\"path\": ");
  print_json_string(host, reinterpret_cast<const std::uint8_t*>(table_path.data()), table_path.size());
  host.print(", \"version\": %u, \"record_count\": %u, \"record_size\": %u, \"header_size\": %u, \"total\": %u,",
             unsigned{structure[0]}, unsigned{header.record_count}, unsigned{header.record_size},
             unsigned{header.header_size}, unsigned{total});
  host.print(" \"fields\": [");
  for (int number = 1; number <= field_count; ++number) {
    const std::size_t at = dbf::descriptors_at + static_cast<std::size_t>(number - 1) * dbf::descriptor_bytes;
    const dbf::field_descriptor field = dbf::decode_descriptor(structure + at);
    std::size_t name_length = 0;
    while (name_length < dbf::name_bytes && field.name[name_length] != 0) ++name_length;
    host.print("%s\n  {\"number\": %d, \"name\": ", number == 1 ? "" : ",", number);
    print_json_string(host, field.name.data(), name_length);
    host.print(", \"type\": ");
    print_json_string(host, &field.type, 1);
    host.print(", \"width\": %u, \"decimals\": %u}", unsigned{field.width}, unsigned{field.decimals});
  }
  host.print("%s]}\n", field_count >= 1 ? "\n" : "");
}

}  // namespace

int run(platform::host& host, const std::vector<std::string>& args) {
  const dbf::info_request request = dbf::sole_info_request(args);
  if (request != dbf::info_request::none) return show_info(host, request, program_name(args));
  if (args.size() < 2) return usage(host, program_name(args));

  const std::string table_path = dbf::normalise_table_path(args[1]);
  platform::opened opened = host.open(table_path, platform::open_mode::read_shared);
  if (!opened.file) {
    host.print_error(table_path, opened.why);
    return exit_open_failed;
  }
  const std::unique_ptr<platform::host_file> table = std::move(opened.file);
  // The listing would be written into the table it lists.
  if (platform::refused_as_own_output(host, *table, table_path)) return exit_open_failed;

  // The whole structure is read before anything is printed, so a failing read prints no listing
  // of zeros: only its reason.
  if (!dbf::read_structure(*table, structure, dbf::structure_bytes_max)) {
    host.print_error(table_path, table->last_failure());
    table->close();
    return exit_read_failed;
  }
  const dbf::dbf_header header = dbf::decode_header(structure);
  const int field_count = dbf::field_count(header.header_size);
  // Only the word right after the table name asks for JSON; any other further word is ignored.
  if (args.size() > 2 && args[2] == "--json") {
    print_json(host, table_path, header, field_count);
  } else {
    print_summary(host, table_path, header);
    for (int number = 1; number <= field_count; ++number) {
      const std::size_t at = dbf::descriptors_at + static_cast<std::size_t>(number - 1) * dbf::descriptor_bytes;
      print_field(host, number, dbf::decode_descriptor(structure + at));
    }
  }

  const bool closed = table->close();
  return dbf::finish_run(host, program_name(args), closed ? exit_listed : exit_close_failed, exit_output_failed);
}

}  // namespace tabshape
