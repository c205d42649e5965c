// The memo check on its own: which fields hold pointers, the memo file's name and header, the
// pointers' values, and whole runs on the in-memory host for what real files do not easily give.
#include "scrubtab/memo.h"

#include <gtest/gtest.h>

#include "scrubtab/screen.h"
#include "scrubtab/scrubtab.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::memo_kind;
using fixtures::memo_pointer;
using fixtures::table_builder;
using scrubtab::memo_format;

TEST(Memo, WhichFieldsHoldPointers) {
  const struct {
    std::uint8_t version;
    char type;
    std::uint8_t width;
    bool pointer;
  } cases[] = {
      {0x83, 'M', 10, true}, {0x30, 'M', 4, true},   {0x03, 'G', 10, true},  {0xF5, 'G', 4, true},
      {0x83, 'M', 8, false}, {0x30, 'W', 4, true},   {0x31, 'W', 4, true},   {0x32, 'W', 4, true},
      {0xF5, 'W', 4, false}, {0x30, 'W', 10, false}, {0x8B, 'B', 10, true},  {0x30, 'B', 10, false},
      {0x32, 'B', 8, false}, {0x8B, 'B', 4, false},  {0x83, 'm', 10, false}, {0x83, 'C', 10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.pointer, scrubtab::holds_memo_pointer(c.version, static_cast<std::uint8_t>(c.type), c.width))
        << int{c.version} << " " << c.type << int{c.width};
  }
}

TEST(Memo, FormatAndPathFollowTheTable) {
  EXPECT_EQ(memo_format::foxpro, scrubtab::memo_format_of(0xF5));
  EXPECT_EQ(memo_format::foxpro, scrubtab::memo_format_of(0x31));
  EXPECT_EQ(memo_format::dbase_iv, scrubtab::memo_format_of(0x8B));
  EXPECT_EQ(memo_format::dbase_iv, scrubtab::memo_format_of(0x8E));
  EXPECT_EQ(memo_format::dbase_iii, scrubtab::memo_format_of(0x83));
  EXPECT_EQ(memo_format::dbase_iii, scrubtab::memo_format_of(0x03));
  const struct {
    const char* table;
    memo_format format;
    const char* memo;
  } cases[] = {
      {"CUST.DBF", memo_format::dbase_iii, "CUST.DBT"},
      {"DATA/SALES.TBL", memo_format::foxpro, "DATA/SALES.FPT"},
      {"OLD.DIR/CUST", memo_format::dbase_iv, "OLD.DIR/CUST.DBT"},
      {"OLD.DIR\\A.B.DBF", memo_format::dbase_iii, "OLD.DIR\\A.B.DBT"},
      {"A:X", memo_format::foxpro, "A:X.FPT"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.memo, scrubtab::memo_path_of(c.table, c.format)) << c.table;
}

TEST(Memo, PointerValues) {
  const struct {
    std::string bytes;
    scrubtab::pointer_value value;
    std::uint64_t block;
  } cases[] = {
      {"         7", scrubtab::pointer_value::block, 7},
      {"0000000012", scrubtab::pointer_value::block, 12},
      {"9999999999", scrubtab::pointer_value::block, 9999999999},
      {"          ", scrubtab::pointer_value::none, 0},
      {"7         ", scrubtab::pointer_value::invalid, 0},
      {"    1 2   ", scrubtab::pointer_value::invalid, 0},
      {std::string(10, '\0'), scrubtab::pointer_value::invalid, 0},
      {"   -1     ", scrubtab::pointer_value::invalid, 0},
      {std::string("\x05\x00\x00\x00", 4), scrubtab::pointer_value::block, 5},
      {std::string("\x00\x01\x00\x80", 4), scrubtab::pointer_value::block, 0x80000100},
      {std::string(4, '\0'), scrubtab::pointer_value::none, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t block = 99;
    const auto value = scrubtab::read_pointer(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                              static_cast<std::uint8_t>(c.bytes.size()), block);
    EXPECT_EQ(c.value, value) << c.bytes;
    EXPECT_EQ(c.block, value == scrubtab::pointer_value::block ? block : 0) << c.bytes;
  }
}

TEST(Memo, Headers) {
  std::vector<std::uint8_t> header(512, 0);
  header[0] = 0x01;  // next free: 0x01000000 big-endian, 1 little-endian
  header[7] = 1;     // an FPT block size of 1 is legal
  header[20] = 0;    // a dBase IV block size of 0 means 512
  auto fpt = scrubtab::decode_memo_header(memo_format::foxpro, header.data(), header.size());
  EXPECT_TRUE(fpt.valid && fpt.has_next_free);
  EXPECT_EQ(1u, fpt.block_size);
  EXPECT_EQ(0x01000000u, fpt.next_free);
  auto iv = scrubtab::decode_memo_header(memo_format::dbase_iv, header.data(), header.size());
  EXPECT_TRUE(iv.valid);
  EXPECT_FALSE(iv.has_next_free);
  EXPECT_EQ(512u, iv.block_size);
  auto iii = scrubtab::decode_memo_header(memo_format::dbase_iii, header.data(), header.size());
  EXPECT_TRUE(iii.valid && iii.has_next_free);
  EXPECT_EQ(512u, iii.block_size);
  EXPECT_EQ(1u, iii.next_free);
  header[7] = 0;
  EXPECT_FALSE(scrubtab::decode_memo_header(memo_format::foxpro, header.data(), header.size()).valid);
  for (auto format : {memo_format::dbase_iii, memo_format::dbase_iv, memo_format::foxpro}) {
    EXPECT_FALSE(scrubtab::decode_memo_header(format, header.data(), 511).valid);
  }
}

// A run of scrubtab on NOTES.DBF (first byte `version`) and its memo file `memo_name`.
struct memo_run {
  int status;
  std::string out;
  std::string err;
};

memo_run run_on(testing_host::memory_host& host, const std::vector<std::string>& words) {
  std::vector<std::string> args{"scrubtab", "notes"};
  args.insert(args.end(), words.begin(), words.end());
  const int status = scrubtab::run(host, args);
  return {status, host.out, host.err};
}

fixtures::bytes notes_table(std::uint8_t version, const std::vector<std::pair<std::string, char>>& records,
                            std::uint8_t width = 10) {
  table_builder builder;
  builder.field("NOTES", 'M', width);
  for (const auto& [pointer, marker] : records) builder.record(pointer, marker);
  auto table = builder.build();
  table[0] = version;
  return table;
}

TEST(Memo, DeletedRecordsFollowTheDSetting) {
  const auto memo = fixtures::build_memo(memo_kind::dbase_iii, 512, {"a"});
  const auto table = notes_table(
      0x83, {{memo_pointer(1), '*'}, {memo_pointer(1), ' '}, {memo_pointer(1), ' '}, {memo_pointer(7), '*'}});
  const struct {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {{"--memo"}, "NOTES.DBF: Records 2 and 3: memo block 1 is used twice (Field NOTES, Field NOTES).\n"},
      {{"-d", "--memo"},
       "NOTES.DBF: Records 1 and 2: memo block 1 is used twice (Field NOTES, Field NOTES).\n"
       "NOTES.DBF: Records 1 and 3: memo block 1 is used twice (Field NOTES, Field NOTES).\n"
       "NOTES.DBF: Record 4: Field NOTES points at memo block 7 past the end of NOTES.DBT.\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("NOTES.DBF", table);
    host.add("NOTES.DBT", memo.file);
    const auto result = run_on(host, c.words);
    EXPECT_EQ(c.out, result.out) << c.words[0];
    EXPECT_EQ("", result.err);
  }
}

// The record that holds a block used twice is found again in the table, which is read in pieces:
// here the holder lies in a later piece than the first, and the block is the second of its memo.
TEST(Memo, TheHolderOfASharedBlockIsNamed) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; ++i) texts.push_back(i == 999 ? std::string(600, 'x') : "memo");
  const auto memo = fixtures::build_memo(memo_kind::dbase_iii, 512, texts);
  table_builder builder;
  builder.field("NOTES", 'M', 10).field("TEXT", 'C', 90);
  for (int i = 0; i < 1500; ++i) builder.record(memo_pointer(memo.blocks[i]));
  builder.record(memo_pointer(memo.blocks[999] + 1));
  auto table = builder.build();
  table[0] = 0x83;
  testing_host::memory_host host;
  host.add("NOTES.DBF", table);
  host.add("NOTES.DBT", memo.file);
  // The search from the long memo's second block finds the long memo's own end.
  const std::string shared = std::to_string(memo.blocks[999] + 1);
  EXPECT_EQ(scrubtab::exit_problems_found, run_on(host, {"--memo"}).status);
  EXPECT_EQ("NOTES.DBF: Records 1000 and 1501: memo block " + shared +
                " is used twice (Field NOTES, Field NOTES).\n",
            host.out);
}

// Without the word the memo file is never opened, however damaged it is.
TEST(Memo, WithoutTheWordNothingChanges) {
  testing_host::memory_host host;
  host.add("NOTES.DBF", notes_table(0x83, {{memo_pointer(9), ' '}}));
  host.add("NOTES.DBT", {1, 2, 3});
  const auto result = run_on(host, {});
  EXPECT_EQ(scrubtab::exit_nothing_found, result.status);
  EXPECT_EQ("NOTES.DBF: Nothing unusual detected.\n", result.out);
  EXPECT_EQ(1u, host.open_modes.size());
  // With it, the header is too short to hold any block.
  host.out.clear();
  EXPECT_EQ(scrubtab::exit_problems_found, run_on(host, {"--memo"}).status);
  EXPECT_EQ("NOTES.DBF: memo file NOTES.DBT has an invalid header.\n", host.out);
}

// An FPT with blocks of one byte: the header is blocks 0 to 511, and the memos lie anywhere past
// it, each as long as its 8 bytes and its data.
TEST(Memo, FoxproBlocksOfOneByte) {
  const auto memo = fixtures::build_memo(memo_kind::foxpro, 1, {"abc", "defg"});
  ASSERT_EQ((std::vector<std::uint32_t>{512, 523}), memo.blocks);
  testing_host::memory_host host;
  host.add("NOTES.DBF", notes_table(0xF5, {{memo_pointer(512), ' '},
                                           {memo_pointer(523), ' '},
                                           {memo_pointer(511), ' '},
                                           {memo_pointer(514), ' '}}));
  host.add("NOTES.FPT", memo.file);
  const auto result = run_on(host, {"--memo"});
  EXPECT_EQ(
      "NOTES.DBF: Record 3: Field NOTES points at memo block 511 inside the header of NOTES.FPT.\n"
      "NOTES.DBF: Record 4: Field NOTES: the memo at block 514 runs past the end of NOTES.FPT.\n",
      result.out);
}

// A dBase III memo ends at its first 0x1A 0x1A also when the two bytes lie in two pieces of the
// file as it is read: here the first memo's pair is the last byte of one piece and the first of
// the next, so the memo ends in its block 129 and the memo at 130 is one of its own.
TEST(Memo, TheEndOfADbaseIiiMemoAcrossTwoPieces) {
  const std::size_t text = scrubtab::memo_window_bytes - 1;
  const auto memo = fixtures::build_memo(memo_kind::dbase_iii, 512, {std::string(text, 'a'), "b"});
  ASSERT_EQ(130u, memo.blocks[1]);
  testing_host::memory_host host;
  host.add("NOTES.DBF", notes_table(0x83, {{memo_pointer(1), ' '}, {memo_pointer(130), ' '}}));
  host.add("NOTES.DBT", memo.file);
  EXPECT_EQ("NOTES.DBF: Nothing unusual detected.\n", run_on(host, {"--memo"}).out);
  // Without its pair the first memo runs into the second.
  host.out.clear();
  for (auto& [name, bytes] : host.files) {
    if (name == "NOTES.DBT") bytes[512 + text + 1] = 0;
  }
  EXPECT_EQ("NOTES.DBF: Records 1 and 2: memo block 130 is used twice (Field NOTES, Field NOTES).\n",
            run_on(host, {"--memo"}).out);
}

// A read of the memo file that fails ends the memo check with its reason, and the run fails;
// the table's own problems are still reported, and so is the record count.
TEST(Memo, AReadThatFailsEndsTheMemoCheck) {
  // The first memo is longer than the window, so the second is read with a read of its own.
  const auto memo = fixtures::build_memo(memo_kind::dbase_iv, 512, {std::string(70000, 'a'), "b"});
  const std::uint32_t second = memo.blocks[1];
  auto table = notes_table(
      0x8B, {{memo_pointer(1), ' '}, {memo_pointer(second), '#'}, {memo_pointer(second + 9), ' '}});
  table[4] = 5;  // the record count
  testing_host::memory_host probe;
  probe.add("NOTES.DBF", table);
  probe.add("NOTES.DBT", memo.file);
  run_on(probe, {"--memo"});
  // The read of the second memo is the one that fails.
  long failing = 0;
  for (std::size_t i = 0; i < probe.call_log.size(); ++i) {
    if (probe.call_log[i].kind == testing_host::call_kind::read_at &&
        probe.call_log[i].position == std::int64_t{second} * 512) {
      failing = static_cast<long>(i) + 1;
    }
  }
  ASSERT_NE(0, failing);
  testing_host::memory_host host;
  host.add("NOTES.DBF", table);
  host.add("NOTES.DBT", memo.file);
  host.fail_call = failing;
  const auto result = run_on(host, {"--memo"});
  EXPECT_EQ(scrubtab::exit_system_failed, result.status);
  EXPECT_EQ(
      "NOTES.DBF: Record 2: deleted() marker contains invalid character: 35.  No action taken.\n"
      "NOTES.DBF: Record count in header is incorrect: No action taken.\n"
      "     Header reported 5\n"
      "     Actual count is 3\n"
      "(This is NORMAL in DBFs that are open in shared mode by Clipper.)\n",
      result.out);
  EXPECT_EQ("NOTES.DBT: Input/output error\n", result.err);
}

// A memo file that is the program's own output would have the report written into it.
TEST(Memo, AMemoFileThatIsTheOutputIsRefused) {
  testing_host::memory_host host;
  const auto memo = fixtures::build_memo(memo_kind::dbase_iii, 512, {"a"});
  host.add("NOTES.DBF", notes_table(0x83, {{memo_pointer(1), ' '}}));
  host.add("NOTES.DBT", memo.file);
  host.own_output_files.push_back("notes.dbt");
  const auto result = run_on(host, {"--memo"});
  EXPECT_EQ(scrubtab::exit_system_failed, result.status);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("NOTES.DBT: input file is output file\n", result.err);
  EXPECT_EQ(memo.file, host.file("NOTES.DBT"));
}

TEST(Memo, TheScreenPassesOnlyBlankPointers) {
  const std::vector<scrubtab::screened_field> fields{{1, 2, 'C'}};
  const std::vector<scrubtab::screened_field> pointers{{3, 4, 0}};
  const scrubtab::record_screen screen(fields, 7, pointers);
  const std::string records =
      std::string(" ab    ") + " ab   1" + std::string(" ab\0\0\0\0", 7) + " a\x01    ";
  std::uint64_t suspects = 0;
  screen.screen(reinterpret_cast<const std::uint8_t*>(records.data()), 4, &suspects);
  EXPECT_EQ(0b1110u, suspects);
}

}  // namespace
