/*
 * Turns flag words into switch settings and prints the usage text through the host. Each word is
 * written to `settings` as soon as it is read, so of two words for one switch the later wins.
 */
#include "pairscan/command_line.h"

namespace pairscan {

bool parse_switches(const std::vector<std::string>& words, switches& settings) {
  for (const std::string& word : words) {
    // The size test comes first, so word[0] and word[1] are read only when both exist.
    if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) return false;
    const bool value = word[0] == '+';
    switch (word[1]) {
      case 'f':
      case 'F':
        settings.show_files = value;
        break;
      case 'd':
      case 'D':
        settings.show_fields = value;
        break;
      case 'm':
      case 'M':
        settings.show_memvars = value;
        break;
      default:
        return false;
    }
  }
  return true;
}

void print_usage(platform::host& host) {
  const char* const lines[] = {
      "pairscan v1.21\n",
      "Usage: pairscan path1 path2 [flags]",
      "\n  flags and defaults:  (+ enables, - disables)\n",
      "    +f  show files (DBFs & MEMs) existing in one directory, but not the other",
      "    +d  show field differences between DBFs",
      "    +m  show memvar differences between MEMs",
  };
  // Every string gets a newline here, so a newline inside a string shows as a blank line.
  for (const char* line : lines) host.print("%s\n", line);
}

}  // namespace pairscan
