// scrubtab --memo on the real file system: memo files that exist but cannot be read fail the run
// with their reason while the rest of the report is made, and the real memo pairs of the shared
// corpus, when it lies beside the project, report nothing more with the memo check than without.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"
#include "tests/table_builder.h"

namespace {

namespace fs = std::filesystem;
using fixtures::scratch_dir;
using fixtures::table_builder;

std::string text(const fixtures::bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A dBase III table whose two records point at the one memo of its memo file; the second also
// holds a bad byte in CODE.
std::string memo_table() {
  auto table = table_builder()
                   .field("CODE", 'C', 2)
                   .field("NOTES", 'M', 10)
                   .record("a1" + fixtures::memo_pointer(1))
                   .record("a\x07" + fixtures::right("", 10))
                   .build();
  table[0] = 0x83;
  return text(table);
}

std::string clean_memo_table() {
  auto table = table_builder()
                   .field("CODE", 'C', 2)
                   .field("NOTES", 'M', 10)
                   .record("a1" + fixtures::memo_pointer(1))
                   .build();
  table[0] = 0x83;
  return text(table);
}

TEST(ScrubtabMemoOnTheRealSystem, AMemoFileThatCannotBeReadFailsTheRunAfterTheReport) {
  scratch_dir dir;
  const std::string folder = dir.path().string();
  const std::string scrubtab = system_test::copy_for_every_user(system_test::scrubtab_program(), folder);
  const std::string memo = text(fixtures::build_memo(fixtures::memo_kind::dbase_iii, 512, {"text"}).file);
  dir.write("dir/T.DBF", memo_table());
  fs::create_directories(dir.path() / "dir" / "t.dbt");
  dir.write("dir/CLEAN.DBF", clean_memo_table());
  fs::create_directories(dir.path() / "dir" / "CLEAN.DBT");
  dir.write("locked/t.dbf", memo_table());
  dir.write("locked/T.DBT", memo);
  fs::permissions(dir.path() / "locked" / "T.DBT", fs::perms::none);
  dir.write("sound/T.DBF", memo_table());
  dir.write("sound/T.DBT", memo);

  const std::string bad_code = ": Record 2: Field CODE contains suspicious character 7.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"dir/t", "--memo"}, 4, "DIR/T.DBF" + bad_code, "DIR/T.DBT: Is a directory\n"},
      // No verdict: the memo file was not checked.
      {{"dir/clean", "--memo"}, 4, "", "DIR/CLEAN.DBT: Is a directory\n"},
      {{"locked/t", "--memo"}, 4, "LOCKED/T.DBF" + bad_code, "LOCKED/T.DBT: Permission denied\n"},
      // Without the word nothing looks at the memo file.
      {{"dir/t"}, 3, "DIR/T.DBF" + bad_code, ""},
      {{"locked/t"}, 3, "LOCKED/T.DBF" + bad_code, ""},
      {{"sound/t", "--memo"}, 3, "SOUND/T.DBF" + bad_code, ""},
  };
  system_test::run_options options;
  options.folder = folder;
  options.as_ordinary_user = true;
  for (const auto& c : cases) {
    std::string line = "scrubtab";
    for (const auto& a : c.args) line += " " + a;
    const auto result = system_test::run(scrubtab, c.args, options);
    EXPECT_EQ(c.status, result.status) << line;
    EXPECT_EQ(c.out, result.out) << line;
    EXPECT_EQ(c.err, result.err) << line;
  }
  fs::permissions(dir.path() / "locked" / "T.DBT", fs::perms::owner_all);
}

// Runs scrubtab on `table` without and with --memo: the memo check adds no line.
void expect_no_memo_line(const system_test::run_options& options, const char* table) {
  const auto without = system_test::run(system_test::scrubtab_program(), {table}, options);
  const auto with = system_test::run(system_test::scrubtab_program(), {table, "--memo"}, options);
  EXPECT_EQ(without.status, with.status) << table;
  EXPECT_EQ(without.out, with.out) << table;
  EXPECT_EQ("", with.err) << table;
}

// The tables of the corpus that have a memo file beside them. Their memos are sound: the memo
// check adds no line, while the problems the tables have of their own stay as they are.
TEST(ScrubtabMemoOnTheRealSystem, TheCorpusMemoPairsGainNoLine) {
  const fs::path corpus = fs::path(SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the project";
  const char* tables[] = {"infused-dbf/dbase_83.dbf", "infused-dbf/dbase_8b.dbf", "infused-dbf/dbase_30.dbf",
                          "infused-dbf/dbase_f5.dbf", "olemb-dbfread/memotest.dbf", "infused-dbf/calls.dbf",
                          "infused-dbf/contacts.dbf", "Estuardo73-VFP/librerias7_app.dbf",
                          "Infotecaperalta-INFOCEM/APPUSER.DBF", "Infotecaperalta-INFOCEM/gestion_ref.DBF",
                          // Clipper memos that end in one 0x1A followed by what the block held
                          // before, or in one 0x1A at the end of the file.
                          "juaguero-PWOTDS/Clientes.dbf", "juaguero-PWOTDS/Pro_leye.dbf",
                          "juaguero-PWOTDS/Producto.dbf", "juaguero-PWOTDS/Proveedo.dbf"};
  system_test::run_options options;
  options.folder = corpus.string();
  for (const char* table : tables) expect_no_memo_line(options, table);
  // The check does look at these memos: a copy of a pair whose memo file lost its second half
  // reports the pointers that now lead past its end.
  scratch_dir dir;
  fs::copy_file(corpus / "infused-dbf/dbase_83.dbf", dir.path() / "dbase_83.dbf");
  fs::copy_file(corpus / "infused-dbf/dbase_83.dbt", dir.path() / "dbase_83.dbt");
  fs::resize_file(dir.path() / "dbase_83.dbt", fs::file_size(dir.path() / "dbase_83.dbt") / 2);
  options.folder = dir.path().string();
  const auto cut = system_test::run(system_test::scrubtab_program(), {"dbase_83", "--memo"}, options);
  EXPECT_EQ(3, cut.status);
  EXPECT_NE(std::string::npos, cut.out.find("DBASE_83.DBF: Record 67: Field DESC points at memo block "));
  EXPECT_NE(std::string::npos, cut.out.find(" past the end of DBASE_83.DBT.\n"));
}

// Memo files as DBF libraries and an xBase runtime write them, in every dialect they write (the
// README beside them says how they were made): the memo check adds no line to any of them.
TEST(ScrubtabMemoOnTheRealSystem, WhatRealWritersMakeGainsNoLine) {
  const fs::path data = fs::path(SOURCE_DIR) / "tests" / "data" / "memo_writers";
  const char* tables[] = {"py_db3", "py_clp", "py_fp",  "py_vfp", "pl_v3",
                          "pl_v4",  "pl_v5",  "pl_v5f", "hb_dbt", "hb_fpt"};
  system_test::run_options options;
  options.folder = data.string();
  for (const char* table : tables) expect_no_memo_line(options, table);
}

}  // namespace
