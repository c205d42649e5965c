/*
 * Checks the flag parser against a table of word lists and the usage text against its exact output
 * on an in-memory host. A rejected list still has its settings checked, because the words before
 * the bad one stay applied.
 */
#include "pairscan/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/memory_host.h"

namespace {

TEST(Switches, Parse) {
  const struct {
    std::vector<std::string> words;
    bool accepted;
    bool files, fields, memvars;
  } cases[] = {
      {{}, true, true, true, true},
      {{"-f"}, true, false, true, true},
      {{"-D"}, true, true, false, true},
      {{"-m"}, true, true, true, false},
      {{"+Fields"}, true, true, true, true},
      {{"-Fields", "-dbf"}, true, false, false, true},
      {{"-f", "+f"}, true, true, true, true},
      {{"+f", "-f"}, true, false, true, true},
      {{"-f", "-d", "-m"}, true, false, false, false},
      {{"-M", "+m", "-m"}, true, true, true, false},
      {{"+x"}, false, true, true, true},
      {{"f"}, false, true, true, true},
      {{"+"}, false, true, true, true},
      {{"-"}, false, true, true, true},
      {{""}, false, true, true, true},
      {{"*f"}, false, true, true, true},
      {{"-f", "+x"}, false, false, true, true},  // applied up to the rejected word
  };
  for (const auto& c : cases) {
    std::string words;
    // The brackets make an empty word visible in a failure message: it prints as [] and not as
    // nothing.
    for (const auto& w : c.words) words += "[" + w + "]";
    // Fresh settings for each case, so every switch starts out true and a false can come only from
    // the words of that case.
    pairscan::switches settings;
    EXPECT_EQ(c.accepted, pairscan::parse_switches(c.words, settings)) << words;
    EXPECT_EQ(c.files, settings.show_files) << words;
    EXPECT_EQ(c.fields, settings.show_fields) << words;
    EXPECT_EQ(c.memvars, settings.show_memvars) << words;
  }
}

TEST(Usage, SixLines) {
  testing_host::memory_host host;
  pairscan::print_usage(host);
  // Six strings give nine lines here: each gets one newline from the printing loop, and two of
  // them hold three more between them.
  EXPECT_EQ(
      "pairscan v1.21\n"
      "\n"
      "Usage: pairscan path1 path2 [flags]\n"
      "\n"
      "  flags and defaults:  (+ enables, - disables)\n"
      "\n"
      "    +f  show files (DBFs & MEMs) existing in one directory, but not the other\n"
      "    +d  show field differences between DBFs\n"
      "    +m  show memvar differences between MEMs\n",
      host.out);
}

}  // namespace
