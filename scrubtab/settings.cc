/*
 * Builds the settings of a run by applying strings of signed letters one over the other: the
 * built-in defaults, then the environment variable, then the arguments after the table's name, so
 * the last one to set a letter wins. parse_options changes the settings as it reads, and
 * read_settings decides whether a rejected string matters: it does for an argument, not for the
 * variable. The usage text prints the same default string that is parsed first.
 */
#include "scrubtab/settings.h"

#include <cstddef>
#include <memory>
#include <optional>

#include "dbf/names.h"

namespace scrubtab {
namespace {

enum class sign { none, off, on };

}  // namespace

// Returns 0 when the whole string is accepted and 1 at the first byte that is not. A sign holds
// for all letters up to the next sign, blanks included: `+w c-m` turns W and C on and M off. A
// null or empty string changes nothing.
int parse_options(scrub_settings& settings, const char* options) {
  if (options == nullptr) return 0;
  sign current = sign::none;
  for (const char* at = options; *at != '\0'; ++at) {
    const char c = dbf::ascii_upper(*at);
    if (c == ' ') continue;  // only the blank is skipped; a tab is rejected like any other byte
    if (c == '-') {
      current = sign::off;
      continue;
    }
    if (c == '+') {
      current = sign::on;
      continue;
    }
    if (current == sign::none) return 1;  // a letter needs a sign before it in the same string
    const bool value = current == sign::on;
    switch (c) {
      case 'C':
        settings.check_count = value;
        break;
      case 'D':
        settings.set_deleted = value;
        break;
      case 'W':
        settings.write_corrections = value;
        break;
      case 'M':
        settings.display_messages = value;
        break;
      case 'Q':
        // Q is M reversed and sets the same field, so `+q+m` ends with messages on.
        settings.display_messages = !value;
        break;
      default:
        return 1;
    }
  }
  return 0;
}

bool read_settings(platform::host& host, const std::vector<std::string>& args, scrub_settings& settings) {
  settings = scrub_settings{};
  parse_options(settings, default_options);  // the built-in string is always accepted
  // A rejected value is never reported; the letters before the rejected byte stay in force.
  const auto variable = host.environment(options_variable);
  parse_options(settings, variable ? variable->c_str() : nullptr);
  if (args.size() < 2) return false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == no_progress_word) {
      settings.show_progress = false;
      continue;
    }
    if (args[i] == memo_word) {
      settings.check_memo = true;
      continue;
    }
    if (args[i] == index_word) {
      settings.production_index = true;
      continue;
    }
    // For a character array, `sizeof` counts the closing zero, which makes it the length of the
    // word plus its `=`.
    if (args[i].rfind(std::string(index_word) + "=", 0) == 0 && args[i].size() > sizeof index_word) {
      settings.index_paths.push_back(args[i].substr(sizeof index_word));
      continue;
    }
    if (parse_options(settings, args[i].c_str()) != 0) return false;
  }
  return true;
}

void print_usage(platform::host& host, const std::string& program_name) {
  host.print("Brassmoor, v2.11\n\n");
  host.print("usage: %s <dbfname> [options]\n", program_name.c_str());
  host.print("Options:\n");
  host.print("      -c Do not check record count       +c Check record count\n");
  host.print("      -d SET DELETED OFF                 +d SET DELETED ON\n");
  host.print("      -w Do not write ANY corrections    +w Write corrections\n");
  host.print("+q or -m Do not display messages         +m or -q Display messages\n");
  host.print("\nDefaults are %s\n", default_options);
}

}  // namespace scrubtab
