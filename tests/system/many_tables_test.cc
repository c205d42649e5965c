// The README's command for checking every table under a tree, run as documented on generated
// trees of application directories: it names every damaged table and only those, and the trap
// it warns of is real. The manual page shows the same commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

using fixtures::bytes;
using fixtures::table_builder;
using lines = std::vector<std::string>;

lines lines_of(const std::string& text) {
  lines result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The code blocks of the README's section "Checking many tables", each without its indent: a
// block begins after a blank line with a line indented by 4 (or, inside a list item, 6) spaces
// and runs up to the next line that is blank or indented less.
std::vector<lines> readme_blocks() {
  std::vector<lines> blocks;
  bool in_section = false;
  bool after_blank = false;
  std::size_t indent = 0;  // the indent of the block being read; 0 outside a block
  for (const auto& line : lines_of(system_test::file_content(SOURCE_DIR "/README.md"))) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Checking many tables";
    const std::size_t first = line.find_first_not_of(' ');
    if (indent > 0 && first != std::string::npos && first >= indent) {
      blocks.back().push_back(line.substr(indent));
    } else if (in_section && after_blank && (first == 4 || first == 6)) {
      indent = first;
      blocks.push_back({line.substr(indent)});
    } else {
      indent = 0;
    }
    after_blank = first == std::string::npos;
  }
  return blocks;
}

// The no-fill blocks of the manual page's section "Checking many tables", as they render.
std::vector<lines> manual_blocks() {
  std::vector<lines> blocks;
  bool in_section = false;
  bool in_block = false;
  for (auto line : lines_of(system_test::file_content(SOURCE_DIR "/scrubtab/scrubtab.1"))) {
    if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0)
      in_section = line == ".SS \"Checking many tables\"";
    if (!in_section) continue;
    if (line == ".nf" || line == ".fi") {
      in_block = line == ".nf";
      if (in_block) blocks.emplace_back();
      continue;
    }
    if (!in_block) continue;
    const struct {
      const char* escape;
      const char* shown;
    } escapes[] = {{"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(ha", "^"}};
    for (const auto& e : escapes) {
      for (std::size_t at = line.find(e.escape); at != std::string::npos; at = line.find(e.escape, at + 1)) {
        line.replace(at, std::string(e.escape).size(), e.shown);
      }
    }
    blocks.back().push_back(line);
  }
  return blocks;
}

// A small table of two records; `damage` names what is wrong with it, or nothing.
bytes table_with(const std::string& damage) {
  auto table = table_builder().field("NAME", 'C', 10).field("QTY", 'N', 5);
  table.record("Bolt        12").record("Nut         40");
  if (damage == "count") table.record_count(1);
  bytes content = table.build();
  if (damage == "marker") content[table_builder::record_start(content, 1)] = '0';
  if (damage == "character") content[table_builder::record_start(content, 0) + 3] = 7;
  return content;
}

void write_table(const fixtures::scratch_dir& tree, const std::string& path, const bytes& content) {
  tree.write(path, std::string(content.begin(), content.end()));
}

struct tree_table {
  std::string path;  // below the tree, as find prints it without the leading ./
  std::string damage;
};

// Application directories in several letter cases, with blanks and at several depths, each
// holding tables under names in several cases, a directory named like a table with a table in
// it, and files that are not tables. Every third table or so is damaged, in one of three ways.
std::vector<tree_table> application_tree(const fixtures::scratch_dir& tree) {
  const char* const directories[] = {
      "app01",   "App02/Data",         "APP03", "shop 04/2019", "shop 04/2020/Old",
      "Region5", "region6/sub/deeper", "x7",    "ACCOUNTS 8",   "app09.v2"};
  const char* const tables[] = {"cust.dbf", "ORDERS.DBF", "Parts.Dbf", "stock items.dbf", "x.v2.dbf"};
  const char* const damages[] = {"", "marker", "", "count", "", "", "character"};
  std::vector<tree_table> made;
  int n = 0;
  for (const char* directory : directories) {
    for (const char* table : tables) {
      const tree_table t{std::string(directory) + "/" + table, damages[n++ % 7]};
      write_table(tree, t.path, table_with(t.damage));
      made.push_back(t);
    }
    tree.write(std::string(directory) + "/notes.txt", "not a table\n");
    tree.write(std::string(directory) + "/cust.dbfx", "not a table either\n");
  }
  const tree_table inner{"app01/archive.dbf/inner.dbf", "marker"};
  write_table(tree, inner.path, table_with(inner.damage));
  made.push_back(inner);
  return made;
}

// Runs `block` with its first line, which sets the tree and the report folder or moves into the
// tree, replaced by `first_line`, and with the built scrubtab first on the PATH.
system_test::run_result run_block(const lines& block, const std::string& first_line) {
  const std::string program = system_test::scrubtab_program();
  std::string script =
      "PATH=" + program.substr(0, program.rfind('/')) + ":$PATH; export PATH\n" + first_line + "\n";
  for (std::size_t i = 1; i < block.size(); ++i) script += block[i] + "\n";
  system_test::run_options options;
  options.host_program = true;
  return system_test::run("/bin/sh", {"-c", script}, options);
}

std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

TEST(ManyTables, TheManualShowsTheReadmesCommands) {
  const auto readme = readme_blocks();
  ASSERT_EQ(2u, readme.size());
  EXPECT_EQ(readme, manual_blocks());
}

TEST(ManyTables, TheCommandNamesExactlyTheDamagedTables) {
  const auto blocks = readme_blocks();
  ASSERT_EQ(2u, blocks.size());
  ASSERT_EQ(0u, blocks[0][0].rfind("tree=", 0)) << "the command's first line sets tree and out";

  const fixtures::scratch_dir tree;
  const fixtures::scratch_dir reports;
  const auto made = application_tree(tree);
  const auto result = run_block(blocks[0], "tree='" + tree.path().string() + "' out='" +
                                               reports.path().string() + "/checked'; export out");
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);

  lines expected;
  for (const auto& t : made) {
    if (!t.damage.empty()) expected.push_back("3 ./" + t.path);
  }
  std::sort(expected.begin(), expected.end());
  lines named = lines_of(result.out);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(expected, named);

  // Every table has a report of its own that speaks of that table alone.
  for (const auto& t : made) {
    const std::string report =
        system_test::file_content(reports.path().string() + "/checked/" + t.path + ".txt");
    const std::string shown = "./" + upper(t.path) + ": ";
    EXPECT_EQ(0u, report.rfind(shown, 0)) << t.path << ":\n" << report;
    for (const auto& line : lines_of(report)) {
      if (line.rfind("./", 0) == 0) {
        EXPECT_EQ(0u, line.rfind(shown, 0)) << t.path << ": " << line;
      }
    }
  }
}

TEST(ManyTables, NamesThatClashInCaseOrHoldABackslashAreTheTrapTheReadmeTells) {
  const auto blocks = readme_blocks();
  ASSERT_EQ(2u, blocks.size());
  ASSERT_EQ(0u, blocks[1][0].rfind("cd ", 0)) << "the check's first line moves into the tree";

  // The damaged table of each clashing pair is never checked: its run reaches the clean one.
  const fixtures::scratch_dir tree;
  const fixtures::scratch_dir reports;
  write_table(tree, "app/cust.dbf", table_with("marker"));
  write_table(tree, "app/CUST.DBF", table_with(""));
  write_table(tree, "Sales/a.dbf", table_with("marker"));
  write_table(tree, "SALES/a.dbf", table_with(""));
  write_table(tree, "app/a\\b.dbf", table_with(""));
  const auto run = run_block(blocks[0], "tree='" + tree.path().string() + "' out='" +
                                            reports.path().string() + "/checked'; export out");
  EXPECT_EQ("2 ./app/a\\b.dbf\n", run.out);

  const auto check = run_block(blocks[1], "cd '" + tree.path().string() + "'");
  EXPECT_EQ(0, check.status);
  EXPECT_EQ("./APP/CUST.DBF\n./SALES/A.DBF\n./app/a\\b.dbf\n", check.out);
}

}  // namespace
