// The four settings that govern a scrubtab run, the grammar of an option string, and the three
// sources of option strings: the built-in string, the SCRUBTAB environment variable and the
// command-line words after the table name, applied in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace scrubtab {

struct scrub_settings {
  bool check_count = true;         // test the header's record count (only with display_messages on)
  bool set_deleted = true;         // leave the fields of a record marked "*" unexamined
  bool write_corrections = false;  // open read-write and write the repairs into the table
  bool display_messages = true;    // make the record-count test and print the closing verdict
  bool check_memo = false;         // check the memo file too (the word memo_word)
  // Not an option letter: the command-line word --no-progress turns the progress line off.
  bool show_progress = true;
  // The index files to check, by the words index_word=PATH in their order, and whether the
  // table's production index is to be checked too (the word index_word alone).
  std::vector<std::string> index_paths;
  bool production_index = false;
};

// Applying it gives exactly the start values above; the usage text shows it too.
inline constexpr char default_options[] = "+cmd-w";

// The command-line word that turns the progress line off.
inline constexpr char no_progress_word[] = "--no-progress";

// The command-line word that turns the memo check on; it is not an option string, so it has no
// place in SCRUBTAB.
inline constexpr char memo_word[] = "--memo";

// The command-line word that checks an index file: alone the table's production index, with
// "=PATH" the file PATH.
inline constexpr char index_word[] = "--index";

// The environment variable whose value is applied after the built-in string.
inline constexpr char options_variable[] = "SCRUBTAB";

// Applies one option string to `settings`: each letter takes effect as it is read, and a
// rejected string keeps the changes made before the rejected byte. `options` may be nullptr (an
// absent string: accepted, nothing changes). Returns 0 when the string is accepted, 1 when it is
// rejected.
int parse_options(scrub_settings& settings, const char* options);

// The start sequence: the start values, the built-in string, SCRUBTAB and every command-line word
// after the table name (`args` holds the program's own path first), among which the words
// no_progress_word and memo_word may stand anywhere. Returns false when a usage failure is
// pending: there is no table name, or a word was rejected; the words after a rejected one are
// not applied.
bool read_settings(platform::host& host, const std::vector<std::string>& args, scrub_settings& settings);

// Prints the usage text naming the program `program_name`.
void print_usage(platform::host& host, const std::string& program_name);

}  // namespace scrubtab
