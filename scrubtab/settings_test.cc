#include "scrubtab/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>

#include "tests/memory_host.h"

namespace {

using scrubtab::scrub_settings;

// The four flags as a text "cdwm" of 0s and 1s: check_count, set_deleted, write_corrections,
// display_messages.
std::string flags(const scrub_settings& s) {
  return std::string{char('0' + s.check_count), char('0' + s.set_deleted), char('0' + s.write_corrections),
                     char('0' + s.display_messages)};
}

scrub_settings from_flags(const std::string& f) {
  scrub_settings settings;
  settings.check_count = f[0] == '1';
  settings.set_deleted = f[1] == '1';
  settings.write_corrections = f[2] == '1';
  settings.display_messages = f[3] == '1';
  return settings;
}

TEST(Settings, StartValues) {
  EXPECT_EQ("1101", flags(scrub_settings{}));
  scrub_settings all_off = from_flags("0000");
  EXPECT_EQ(0, scrubtab::parse_options(all_off, "+cmd-w"));
  EXPECT_EQ("1101", flags(all_off));
}

TEST(Settings, ParseOptions) {
  const struct {
    const char* before;
    const char* options;
    int result;
    const char* after;
  } cases[] = {
      {"1101", "+w", 0, "1111"},       {"1101", "+W", 0, "1111"},   // upper case works like lower case
      {"1101", "w", 1, "1101"},                                     // a letter before any sign
      {"1101", "+cw-d", 0, "1011"},                                 // a sign holds up to the next one
      {"0010", "+c -w", 0, "1000"},                                 // a blank between letters is skipped
      {"0000", "  +  c  ", 0, "1000"},                              // wherever it stands
      {"1111", "+-w", 0, "1101"},                                   // of several signs the last holds
      {"0000", "-q", 0, "0001"},                                    // q takes the opposite sign
      {"1111", "+q", 0, "1110"},       {"1111", "+mq", 0, "1110"},  // the later letter wins
      {"0000", "+qm", 0, "0001"},      {"0000", "+CDWM", 0, "1111"},  {"1111", "-cdwm", 0, "0000"},
      {"1101", "+", 0, "1101"},        {"1101", "-", 0, "1101"},      {"1101", "+-", 0, "1101"},
      {"1101", "", 0, "1101"},         {"1101", "+wz-c", 1, "1111"},   // rejected at z: w stays on, -c is
                                                                       // never read
      {"1101", "+w\t-c", 1, "1111"},                                   // a tab is not skipped
      {"1101", "+x", 1, "1101"},       {"1101", "+w\xe3", 1, "1111"},  // bytes from 0x80 up are rejected
      {"1101", "-\xc3", 1, "1101"},  // whether or not they would upper-case to a letter
  };
  for (const auto& c : cases) {
    scrub_settings settings = from_flags(c.before);
    EXPECT_EQ(c.result, scrubtab::parse_options(settings, c.options)) << c.options;
    EXPECT_EQ(c.after, flags(settings)) << c.options;
  }
}

TEST(Settings, AbsentStringIsAcceptedAndChangesNothing) {
  scrub_settings settings = from_flags("0110");
  EXPECT_EQ(0, scrubtab::parse_options(settings, nullptr));
  EXPECT_EQ("0110", flags(settings));
}

TEST(Settings, SignDoesNotCarryOverToTheNextString) {
  scrub_settings settings;
  EXPECT_EQ(0, scrubtab::parse_options(settings, "+"));
  EXPECT_EQ(1, scrubtab::parse_options(settings, "w"));
  EXPECT_EQ("1101", flags(settings));
}

TEST(Settings, SourcesInOrder) {
  const struct {
    std::vector<std::string> args;
    const char* variable;  // nullptr: SCRUBTAB is not set
    bool accepted;
    const char* after;
  } cases[] = {
      {{"scrubtab"}, nullptr, false, "1101"},  // no table name
      {{"scrubtab", "cust"}, nullptr, true, "1101"},
      {{"scrubtab", ""}, nullptr, true, "1101"},  // an empty name is still a name
      {{"scrubtab", "cust", "+w"}, nullptr, true, "1111"},
      {{"scrubtab", "cust", "w"}, nullptr, false, "1101"},
      {{"scrubtab", "cust", "+w", "x"}, nullptr, false, "1111"},        // +w was applied before x
      {{"scrubtab", "cust", "-d", "x", "+w"}, nullptr, false, "1001"},  // nothing after x
      {{"scrubtab", "+w", "cust"}, nullptr, false, "1101"},             // +w is the table name
      {{"scrubtab", "cust", "-c", "+m"}, nullptr, true, "0101"},
      {{"scrubtab", "cust"}, "+w", true, "1111"},
      {{"scrubtab", "cust"}, "+wz-c", true, "1111"},     // rejected quietly
      {{"scrubtab", "cust", "+w"}, "-w", true, "1111"},  // the command line comes last
      {{"scrubtab", "cust", "-c"}, "+q", true, "0100"},
      {{"scrubtab", "cust"}, "w", true, "1101"},
      {{"scrubtab"}, "+w", false, "1111"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    if (c.variable != nullptr) host.variables["SCRUBTAB"] = c.variable;
    scrub_settings settings = from_flags("0000");
    const std::string label =
        (c.args.size() > 1 ? c.args[1] : "") + " / " + (c.variable ? c.variable : "unset");
    EXPECT_EQ(c.accepted, scrubtab::read_settings(host, c.args, settings)) << label;
    EXPECT_EQ(c.after, flags(settings)) << label;
    EXPECT_EQ("", host.out) << label;
  }
}

// --no-progress may stand anywhere after the table name, among the option words, exactly as
// written; it is no option string, so SCRUBTAB cannot hold it.
TEST(Settings, NoProgressWord) {
  const struct {
    std::vector<std::string> args;
    const char* variable;
    bool accepted;
    const char* after;
    int progress;
  } cases[] = {
      {{"scrubtab", "cust"}, nullptr, true, "1101", 1},
      {{"scrubtab", "cust", "--no-progress"}, nullptr, true, "1101", 0},
      {{"scrubtab", "cust", "+w", "--no-progress", "-d"}, nullptr, true, "1011", 0},
      {{"scrubtab", "--no-progress"}, nullptr, true, "1101", 1},  // the table's name
      {{"scrubtab", "cust", "--NO-PROGRESS"}, nullptr, false, "1101", 1},
      {{"scrubtab", "cust", "--no-progress", "x"}, nullptr, false, "1101", 0},
      {{"scrubtab", "cust"}, "--no-progress", true, "1101", 1},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    if (c.variable != nullptr) host.variables["SCRUBTAB"] = c.variable;
    scrub_settings settings;
    const std::string label = c.args.back() + " / " + (c.variable ? c.variable : "unset");
    EXPECT_EQ(c.accepted, scrubtab::read_settings(host, c.args, settings)) << label;
    EXPECT_EQ(c.after, flags(settings)) << label;
    EXPECT_EQ(c.progress, settings.show_progress) << label;
  }
}

TEST(Settings, VariableNameIsMatchedExactly) {
  testing_host::memory_host host;
  host.variables["scrubtab"] = "+w";
  host.variables["SCRUBTAB "] = "+w";
  scrub_settings settings;
  EXPECT_TRUE(scrubtab::read_settings(host, {"scrubtab", "cust"}, settings));
  EXPECT_EQ("1101", flags(settings));
}

TEST(Settings, UsageText) {
  testing_host::memory_host host;
  scrubtab::print_usage(host, "Scrub");
  EXPECT_EQ(
      "Brassmoor, v2.11\n"
      "\n"
      "usage: Scrub <dbfname> [options]\n"
      "Options:\n"
      "      -c Do not check record count       +c Check record count\n"
      "      -d SET DELETED OFF                 +d SET DELETED ON\n"
      "      -w Do not write ANY corrections    +w Write corrections\n"
      "+q or -m Do not display messages         +m or -q Display messages\n"
      "\n"
      "Defaults are +cmd-w\n",
      host.out);
}

TEST(Settings, UsageColumns) {
  testing_host::memory_host host;
  scrubtab::print_usage(host, "x");
  // Lines 4 to 7: the second column starts in the 42nd character, after 7, 17, 4 and 9 blanks.
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = host.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(host.out.substr(start, end - start));
  }
  ASSERT_GE(lines.size(), 8u);
  const char* second[] = {"+c", "+d", "+w", "+m"};
  const std::size_t blanks[] = {7, 17, 4, 9};
  for (int i = 0; i < 4; ++i) {
    const std::string& line = lines[4 + i];
    EXPECT_EQ(second[i], line.substr(41, 2)) << line;
    EXPECT_EQ(std::string(blanks[i], ' '), line.substr(41 - blanks[i], blanks[i])) << line;
    EXPECT_NE(' ', line[40 - blanks[i]]) << line;
  }
}

}  // namespace
