// scrubtab --index on real index files: those of the shared corpus beside the project, which its
// README describes (sound ones gain no line, stale ones their lines), copies of them damaged here,
// and index files that the xBase runtime in ../shared/harbour writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"
#include "tests/system/xbase_app.h"
#include "tests/table_builder.h"

namespace {

namespace fs = std::filesystem;

const fs::path corpus = fs::path(SOURCE_DIR) / ".." / "shared" / "corpus";

// The lines of scrubtab's report on `table` with `--index=INDEX` that are about the index.
std::vector<std::string> index_lines(const fs::path& folder, const std::string& table,
                                     const std::string& index, std::string* err = nullptr) {
  system_test::run_options options;
  options.folder = folder.string();
  const auto result = system_test::run(system_test::scrubtab_program(), {table, "--index=" + index}, options);
  if (err != nullptr) *err = result.err;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < result.out.size()) {
    const std::size_t end = result.out.find('\n', at);
    const std::string line = result.out.substr(at, end - at);
    if (line.find(": index ") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::uint32_t u32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
         std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])} << 24;
}

std::string hex(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The sound index files of the corpus, each with its table: no line about the index.
TEST(ScrubtabIndexOnTheRealSystem, TheCorpusSoundIndexesGainNoLine) {
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the project";
  const struct {
    const char* folder;
    const char* table;
    const char* index;
  } cases[] = {
      {"brauliomvaldes-proyectos-dbase3plus-clipper/Menupat_WIN", "CLIENTES", "CLIENTES.NTX"},
      {"brauliomvaldes-proyectos-dbase3plus-clipper/Menupat_WIN", "DETALLE", "DETALLE.NTX"},
      {"brauliomvaldes-proyectos-dbase3plus-clipper/Menupat_WIN", "MOVIM", "MOVIM.NTX"},
      {"brauliomvaldes-proyectos-dbase3plus-clipper/Menupat_WIN", "UF", "UF.NTX"},
      {"juaguero-PWOTDS", "Costos", "COSTVEPR.NTX"},    // ahead of the table's stale count
      {"juaguero-PWOTDS", "Producto", "PROMETRO.NTX"},  // duplicates out of record order
      {"juaguero-PWOTDS", "Pla_cuen", "PLAN_STR.NTX"},
      {"juaguero-PWOTDS", "Asmohead", "ASMOHEAD.NTX"},  // empty
      {"incubus-DBD-XBase", "ndx-char", "ndx-char.ndx"},
      {"incubus-DBD-XBase", "ndx-date", "ndx-date.ndx"},
      {"incubus-DBD-XBase", "ndx-num", "ndx-num.ndx"},
      {"incubus-DBD-XBase", "rooms", "rooms.cdx"},  // FOR tags
      {"infused-dbf", "calls", "calls.CDX"},
      {"infused-dbf", "contacts", "contacts.CDX"},  // a long field name, stored cut to 10 letters
      {"infused-dbf", "types", "types.CDX"},
      {"Infotecaperalta-INFOCEM", "ASIENTOS", "ASIENTOS.CDX"},      // TRANSFORM() by a picture of nines
      {"Infotecaperalta-INFOCEM", "expediente", "expediente.CDX"},  // PADL() of numbers
      {"infused-dbf", "FOXPRO-DB-TEST.DBC", "FOXPRO-DB-TEST.DCX"},
      {"Infotecaperalta-INFOCEM", "F_PROV", "F_PROV.CDX"},  // UNIQUE
      {"Infotecaperalta-INFOCEM", "DKCONTRL", "DKCONTRL.CDX"},
      {"Infotecaperalta-INFOCEM", "facturacion", "facturacion.CDX"},
      {"jaqnya-fp2.6a-accounting-aya", "EMPRESAS", "EMPRESAS.CDX"},  // 738 orphaned pages
      {"jaqnya-fp2.6a-accounting-aya/2", "CUENTAS", "CUENTAS.CDX"},
      {"Estuardo73-VFP", "librerias7_app", "librerias7_app.cdx"},
      {"jaqnya-fp2.6a-accounting-aya", "AYUDA", "AYUDA.IDX"},  // uncompressed IDX
      {"dbasellc-dBASEPlusGettingStarted_2_8_Samples", "engineer", "engineer.MDX"},
      {"dbasellc-dBASEPlusGettingStarted_2_8_Samples", "qaid", "qaid.MDX"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(std::vector<std::string>{}, index_lines(corpus / c.folder, c.table, c.index, &err)) << c.index;
    EXPECT_EQ("", err) << c.index;
  }
}

// The stale ones: each gains the lines its README entry tells.
TEST(ScrubtabIndexOnTheRealSystem, TheCorpusStaleIndexesGainTheirLines) {
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the project";
  const fs::path foxpro = corpus / "Infotecaperalta-INFOCEM";
  // Records 25 to 27 missing, and 15 keys holding 0 where CODSUC now holds 1.
  const auto talcomp = index_lines(foxpro, "TALCOMP", "TALCOMP.CDX");
  ASSERT_EQ(14u, talcomp.size());
  EXPECT_EQ("TALCOMP.DBF: index TALCOMP.CDX tag CODSUC lacks record 25.", talcomp[0]);
  EXPECT_EQ("TALCOMP.DBF: index TALCOMP.CDX tag CODSUC lacks record 27.", talcomp[2]);
  EXPECT_EQ("TALCOMP.DBF: index TALCOMP.CDX tag CODSUC holds a stale key for record 2.", talcomp[3]);
  EXPECT_EQ("TALCOMP.DBF: index TALCOMP.CDX tag CODSUC: and 5 more such records.", talcomp.back());
  // Keys of records 1 to 5 for COD_CLI 001 where the records now read 064.
  const auto ndx = index_lines(corpus / "brauliomvaldes-proyectos-dbase3plus-clipper/Menupat_WIN", "DETALLE",
                               "DETALLE.NDX");
  ASSERT_EQ(16u, ndx.size());
  EXPECT_EQ("DETALLE.DBF: index DETALLE.NDX lacks record 6.", ndx.front());
  EXPECT_EQ("DETALLE.DBF: index DETALLE.NDX: and 28834 more such records.", ndx[10]);
  EXPECT_EQ("DETALLE.DBF: index DETALLE.NDX holds a stale key for record 1.", ndx[11]);
  EXPECT_EQ("DETALLE.DBF: index DETALLE.NDX holds a stale key for record 5.", ndx.back());
  std::string err;
  const auto idx = index_lines(corpus / "merapaita-f0xpr0", "ESTFIN", "XX.IDX", &err);
  ASSERT_EQ(11u, idx.size());
  EXPECT_EQ("ESTFIN.DBF: index XX.IDX lacks record 121.", idx.front());
  EXPECT_EQ("ESTFIN.DBF: index XX.IDX: and 73 more such records.", idx.back());
  EXPECT_EQ("XX.IDX: not checked for order: its keys are weights of the collation SPANISH\n", err);
}

// Damage made in copies of a sound NTX of 1,820 records (a root of 29 keys over leaves): each
// gains its line.
TEST(ScrubtabIndexOnTheRealSystem, DamageMadeInCopiesGainsItsLine) {
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the project";
  const fixtures::scratch_dir folder;
  const std::string table = bytes_of(corpus / "juaguero-PWOTDS/Producto.dbf");
  const std::string sound = bytes_of(corpus / "juaguero-PWOTDS/INTERNO.NTX");
  const std::size_t root = u32(sound, 4);
  const auto item = [&](std::size_t page, std::size_t i) {
    return page + (static_cast<std::uint8_t>(sound[page + 2 + 2 * i]) |
                   static_cast<std::uint8_t>(sound[page + 3 + 2 * i]) << 8);
  };
  const std::size_t first_leaf = u32(sound, item(root, 0));
  const std::uint32_t leaf_record = u32(sound, item(first_leaf, 0) + 4);
  const std::uint16_t leaf_count = static_cast<std::uint8_t>(sound[first_leaf]);
  const std::uint32_t last_of_leaf = u32(sound, item(first_leaf, leaf_count - 1) + 4);
  write_bytes(folder.path() / "producto.dbf", table);

  struct damage {
    const char* what;
    std::string index;
    std::string first_line;
  };
  std::vector<damage> cases;
  std::string past_file = sound;
  put_u32(past_file, item(root, 0), 0x7FFFFC00);
  cases.push_back({"a page pointer past the end", past_file,
                   "PRODUCTO.DBF: index X.NTX is damaged: page 0x7FFFFC00 lies outside the file."});
  std::string shared_child = sound;
  put_u32(shared_child, item(root, 1), static_cast<std::uint32_t>(first_leaf));
  cases.push_back({"two pages pointing at one child", shared_child,
                   "PRODUCTO.DBF: index X.NTX is damaged: page " + hex(first_leaf) + " is reached twice."});
  std::string swapped = sound;
  for (std::size_t b = 0; b < 6; ++b)
    std::swap(swapped[item(first_leaf, 0) + 8 + b], swapped[item(first_leaf, 1) + 8 + b]);
  cases.push_back(
      {"keys swapped", swapped,
       "PRODUCTO.DBF: index X.NTX is damaged: a key of page " + hex(first_leaf) + " is out of order."});
  std::string past_record = sound;
  put_u32(past_record, item(first_leaf, 0) + 4, 99999);
  cases.push_back({"a record number past the end", past_record,
                   "PRODUCTO.DBF: index X.NTX holds record 99999, past the end of the table."});
  std::string dropped = sound;
  dropped[first_leaf] = static_cast<char>(leaf_count - 1);
  cases.push_back({"a record dropped from a leaf", dropped,
                   "PRODUCTO.DBF: index X.NTX lacks record " + std::to_string(last_of_leaf) + "."});
  std::string freed = sound;
  put_u32(freed, 8, static_cast<std::uint32_t>(first_leaf));
  cases.push_back({"a page of the tree on the free list", freed,
                   "PRODUCTO.DBF: index X.NTX is damaged: page " + hex(first_leaf) +
                       " is both in the tree and on the free list."});
  ASSERT_NE(0u, leaf_record);
  for (const auto& c : cases) {
    write_bytes(folder.path() / "x.ntx", c.index);
    const auto lines = index_lines(folder.path(), "producto", "x.ntx");
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(c.first_line, lines.front()) << c.what;
  }

  // Records appended by a program that does not update the index.
  write_bytes(folder.path() / "x.ntx", sound);
  std::string longer = table;
  const std::size_t header = static_cast<std::uint8_t>(longer[8]) | static_cast<std::uint8_t>(longer[9]) << 8;
  const std::size_t record = static_cast<std::uint8_t>(longer[10]) | static_cast<std::uint8_t>(longer[11])
                                                                         << 8;
  const std::uint32_t count = u32(longer, 4);
  const std::string first_record = longer.substr(header, record);
  longer.resize(header + std::size_t{count} * record);
  for (int i = 0; i < 3; ++i) longer += first_record;
  put_u32(longer, 4, count + 3);
  write_bytes(folder.path() / "producto.dbf", longer);
  EXPECT_EQ(
      (std::vector<std::string>{"PRODUCTO.DBF: index X.NTX lacks record " + std::to_string(count + 1) + ".",
                                "PRODUCTO.DBF: index X.NTX lacks record " + std::to_string(count + 2) + ".",
                                "PRODUCTO.DBF: index X.NTX lacks record " + std::to_string(count + 3) + "."}),
      index_lines(folder.path(), "producto", "x.ntx"));
}

// An MDX whose tag LASTNAME lost the last key of its one leaf (record 6, "Worrell"): that record
// is lacking there alone.
TEST(ScrubtabIndexOnTheRealSystem, AKeyDroppedFromAnMdxTag) {
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the project";
  const fixtures::scratch_dir folder;
  const fs::path samples = corpus / "dbasellc-dBASEPlusGettingStarted_2_8_Samples";
  write_bytes(folder.path() / "engineer.dbf", bytes_of(samples / "engineer.dbf"));
  std::string mdx = bytes_of(samples / "engineer.MDX");
  const std::size_t tag_header = 10 * 512;  // LASTNAME's, from the table of tags
  const std::size_t leaf = std::size_t{u32(mdx, tag_header)} * 512;
  const std::uint32_t keys = u32(mdx, leaf);
  const std::uint32_t last = u32(mdx, leaf + 8 + (keys - 1) * 24);
  put_u32(mdx, leaf, keys - 1);
  put_u32(mdx, leaf + 8 + (keys - 1) * 24, 0);  // the pointer after the last key of a leaf is 0
  write_bytes(folder.path() / "engineer.mdx", mdx);
  EXPECT_EQ(std::vector<std::string>{"ENGINEER.DBF: index ENGINEER.MDX tag LASTNAME lacks record " +
                                     std::to_string(last) + "."},
            index_lines(folder.path(), "engineer", "engineer.mdx"));
}

// The index files that the xBase runtime writes, NTX files and the tags of a CDX, after many
// changes through them: no line. Then fields changed by a program that does not update them: the
// keys of exactly the changed records are stale, and the index with the FOR condition QTY > 50
// lacks the record the change brings in and holds the one it leaves out. Then records appended
// so: the indexes lack them, the one with the FOR condition too, for the appended copies of
// record 1 have a QTY of 53.5; but not the unique one, for no record is lacking from a unique
// index: the runtime itself leaves a key out of it once the record that held the key changes,
// though later records still have that key (records 11, 17, 23 and more here).
TEST(ScrubtabIndexOnTheRealSystem, WhatTheRuntimeWritesIsSound) {
  const fixtures::scratch_dir folder;
  std::string why_not;
  const std::string app = system_test::xbase_app("tests/system/index_app.prg", folder.path(), why_not);
  if (app.empty()) {
    if (!system_test::xbase_runtime_absent(why_not)) FAIL() << why_not;
    GTEST_SKIP() << why_not;
  }
  const std::string stale = "holds a stale key for record ";
  // Each index (in the order of a CDX's tags) and its lines after the fields change.
  const struct {
    const char* name;
    std::vector<std::string> changed;
    bool appended_lack;
  } indexes[] = {
      {"BYCOMP", {stale + "10.", stale + "30."}, true},  // Upper( NAME ) + DToS( SEEN )
      {"BYDESC", {stale + "10."}, true},                 // Descend( NAME )
      {"BYNAME", {stale + "10."}, true},
      {"BYOK", {stale + "30."}, true},
      {"BYQTY", {stale + "2.", stale + "20."}, true},  // descending
      {"BYSEEN", {stale + "30."}, true},
      {"BYSTR",
       {stale + "2.", stale + "10.", stale + "20."},
       true},                                            // Str( QTY, 8, 2 ) + SubStr( NAME, 3, 4 )
      {"BYWIDTH", {stale + "2.", stale + "20."}, true},  // Str( QTY ), the field's width
      {"FORQ",
       {"lacks record 2.", stale + "10.", "holds record 20, which its FOR condition excludes."},
       true},
      {"UNIQ", {}, false},  // Left( NAME, 7 ) UNIQUE
  };
  for (const char* driver : {"DBFNTX", "DBFCDX"}) {
    system_test::run_options options;
    options.host_program = true;
    options.folder = folder.path().string();
    ASSERT_EQ(0, system_test::run(app, {driver}, options).status) << driver;
    const bool ntx = std::string(driver) == "DBFNTX";
    // The lines of every index: of each NTX file, or of the CDX file's tags.
    const auto all_lines = [&](std::string* err) {
      if (!ntx) return index_lines(folder.path(), "t", "t.cdx", err);
      std::vector<std::string> lines;
      for (const auto& index : indexes) {
        std::string one_err;
        for (const auto& line : index_lines(folder.path(), "t", std::string(index.name) + ".ntx", &one_err))
          lines.push_back(line);
        if (err != nullptr) *err += one_err;
      }
      return lines;
    };
    const auto expected = [&](bool appended) {
      std::vector<std::string> lines;
      for (const auto& index : indexes) {
        const std::string name =
            ntx ? std::string(index.name) + ".NTX" : "T.CDX tag " + std::string(index.name);
        std::vector<std::string> tails = index.changed;
        if (appended)
          tails = index.appended_lack ? std::vector<std::string>{"lacks record 551.", "lacks record 552."}
                                      : std::vector<std::string>{};
        for (const auto& tail : tails) lines.push_back("T.DBF: index " + name + " " + tail);
      }
      return lines;
    };
    std::string err;
    EXPECT_EQ(std::vector<std::string>{}, all_lines(&err)) << driver;
    EXPECT_EQ("", err) << driver;

    const std::string sound = bytes_of(folder.path() / "t.dbf");
    std::string table = sound;
    const std::size_t header = static_cast<std::uint8_t>(table[8]) | static_cast<std::uint8_t>(table[9]) << 8;
    const std::size_t record = static_cast<std::uint8_t>(table[10]) | static_cast<std::uint8_t>(table[11])
                                                                          << 8;
    const std::uint32_t count = u32(table, 4);
    ASSERT_EQ(550u, count);
    ASSERT_EQ(38u, record);  // NAME C 20 at 1, QTY N 8.2 at 21, SEEN D at 29, OK L at 37
    const auto field_of = [&](std::uint32_t n, std::size_t offset) {
      return header + (n - 1) * record + offset;
    };
    table.replace(field_of(10, 1), 20, "stale name 0010     ");
    table.replace(field_of(2, 21), 8, "  100.00");    // was 13.50
    table.replace(field_of(20, 21), 8, "   -5.00");   // was 79.50
    table.replace(field_of(30, 29), 9, "20230615F");  // was 20240131, T
    write_bytes(folder.path() / "t.dbf", table);
    EXPECT_EQ(expected(false), all_lines(nullptr)) << driver;

    table = sound;
    const std::string first = table.substr(header, record);
    table.resize(header + std::size_t{count} * record);
    table += first + first + "\x1A";
    put_u32(table, 4, count + 2);
    write_bytes(folder.path() / "t.dbf", table);
    EXPECT_EQ(expected(true), all_lines(nullptr)) << driver;
    for (const char* leftover : {"t.dbf", "t.cdx"}) fs::remove(folder.path() / leftover);
  }
}

// The built program with the fault shim: the last positioned read of a run is the key
// comparison's read of the table (after the index's own), and when it fails the run says so on
// standard error and ends with status 4, not as a clean check.
TEST(ScrubtabIndexOnTheRealSystem, AFailedReadWhileKeysAreComparedIsAFailure) {
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the project";
  const fixtures::scratch_dir folder;
  write_bytes(folder.path() / "producto.dbf", bytes_of(corpus / "juaguero-PWOTDS/Producto.dbf"));
  write_bytes(folder.path() / "interno.ntx", bytes_of(corpus / "juaguero-PWOTDS/INTERNO.NTX"));
  const std::string log = (folder.path() / "calls").string();
  system_test::run_options options;
  options.folder = folder.path().string();
  options.fault_log = log;
  const auto clean =
      system_test::run(system_test::scrubtab_program(), {"producto", "--index=interno.ntx"}, options);
  ASSERT_EQ(3, clean.status) << clean.err;  // suspicious characters in its records
  ASSERT_EQ("", clean.err);
  const long preads = system_test::logged_calls(log, "pread");
  ASSERT_GT(preads, 0);
  options.fault_log.clear();
  options.faults = "pread:" + std::to_string(preads) + ":EIO";
  const auto failed =
      system_test::run(system_test::scrubtab_program(), {"producto", "--index=interno.ntx"}, options);
  EXPECT_EQ(4, failed.status);
  EXPECT_NE(std::string::npos, failed.err.find(": cannot read: Input/output error\n")) << failed.err;
  EXPECT_EQ(std::string::npos, failed.out.find("Nothing unusual detected")) << failed.out;
}

// A FIFO named as an index, and an index that is the program's own output, are refused.
TEST(ScrubtabIndexOnTheRealSystem, SpecialFilesAreRefused) {
  const fixtures::scratch_dir folder;
  const auto table = fixtures::table_builder().field("A", 'C', 1).record("a").build();
  folder.write("t.dbf", std::string(table.begin(), table.end()));
  ASSERT_EQ(0, mkfifo((folder.path() / "pipe.ntx").c_str(), 0644));
  system_test::run_options options;
  options.folder = folder.path().string();
  const auto result = system_test::run(system_test::scrubtab_program(), {"t", "--index=pipe.ntx"}, options);
  EXPECT_EQ(4, result.status);
  EXPECT_EQ("PIPE.NTX: Not a regular file\n", result.err);
}

}  // namespace
