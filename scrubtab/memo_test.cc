// The memo check on its own: whole runs on the in-memory host for what real files do not easily
// give.
#include "scrubtab/memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <utility>

#include "dbf/dbf.h"
#include "scrubtab/scan.h"
#include "scrubtab/scrubtab.h"
#include "scrubtab/settings.h"
#include "scrubtab/table_writer.h"
#include "tests/memory_host.h"
#include "tests/table_builder.h"

namespace {

using fixtures::memo_kind;
using fixtures::memo_pointer;
using fixtures::table_builder;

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

void put_u32(fixtures::bytes& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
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

// The blocks of a long memo span several words of the bitmap of used blocks: memos that start
// inside it share a block with it, from either side of a word's edge, and the memo right after
// its last block shares none.
TEST(Memo, BlocksUsedTwiceAcrossTheWordsOfTheBitmap) {
  // With blocks of one byte the long memo holds blocks 512 to 719: its 8 bytes and 200 of data,
  // with whole memos of 12 bytes written into the data at blocks 640 and 700.
  std::string long_text(200, 'x');
  const std::string inner("\0\0\0\1\0\0\0\4abcd", 12);
  long_text.replace(640 - 520, inner.size(), inner);
  long_text.replace(700 - 520, inner.size(), inner);
  const auto memo = fixtures::build_memo(memo_kind::foxpro, 1, {long_text, "b"});
  ASSERT_EQ((std::vector<std::uint32_t>{512, 720}), memo.blocks);
  testing_host::memory_host host;
  host.add("NOTES.DBF", notes_table(0xF5, {{memo_pointer(512), ' '},
                                           {memo_pointer(640), ' '},
                                           {memo_pointer(700), ' '},
                                           {memo_pointer(720), ' '}}));
  host.add("NOTES.FPT", memo.file);
  EXPECT_EQ(
      "NOTES.DBF: Records 1 and 2: memo block 640 is used twice (Field NOTES, Field NOTES).\n"
      "NOTES.DBF: Records 1 and 3: memo block 700 is used twice (Field NOTES, Field NOTES).\n",
      run_on(host, {"--memo"}).out);
}

// A dBase III memo ends at its first 0x1A 0x1A also when the two bytes lie in two pieces of the
// file as it is read: here the first memo's pair is the last byte of one piece and the first of
// the next, so the memo ends in its block 129 and the memo at 130 is one of its own.
// The memo files that real writers make, and the damage that the rules of sound files still
// catch, as cases of a table of one memo field: what each gives, and no more.
TEST(Memo, WhatRealWritersMakeAndWhatStillIsDamage) {
  // Three memos of two blocks, one and one, in blocks 1-2, 3 and 4; the next free block is 5.
  const std::vector<std::string> texts = {std::string(600, 'a'), "b", "c"};
  const auto iii = fixtures::build_memo(memo_kind::dbase_iii, 512, texts);
  const auto iv = fixtures::build_memo(memo_kind::dbase_iv, 512, texts);
  const auto pointers = [](std::initializer_list<std::uint32_t> blocks) {
    std::vector<std::pair<std::string, char>> records;
    for (const std::uint32_t b : blocks) records.push_back({memo_pointer(b), ' '});
    return records;
  };
  const auto changed = [](fixtures::bytes file,
                          std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    for (const auto& [at, value] : bytes) file[at] = value;
    return file;
  };
  struct table_case {
    const char* what;
    fixtures::bytes table;
    fixtures::bytes memo;
    std::string out;
  };
  auto chain_head = iv.file;  // a chain of freed blocks that begins at block 2
  chain_head[0] = 2;
  auto unmarked_length = iv.file;  // the block length at 20 lost; the memos keep their marks
  unmarked_length[20] = unmarked_length[21] = 0;
  auto versioned = iii.file;  // dBase III with its version byte, and a block length beside it
  versioned[16] = 3;
  versioned[21] = 2;
  auto one_mark_at_end = iii.file;  // the last memo ends in one 0x1A at the end of the file
  one_mark_at_end.resize(4 * 512 + 2);
  auto tail = iii.file;  // cut just after the first memo's text: it has no 0x1A left
  tail.resize(512 + 600);
  auto long_fourth = fixtures::build_memo(memo_kind::dbase_iii, 512, {"a", "b", "c", std::string(1500, 'd')});
  put_u32(long_fourth.file, 0, 5);  // the next free block is 5, inside the last memo
  const std::string nothing = "NOTES.DBF: Nothing unusual detected.\n";
  const table_case cases[] = {
      {"dBase IV memos beside a 0x84 table", notes_table(0x84, pointers({1, 3, 4})), iv.file, nothing},
      {"and a freed-block chain at 0", notes_table(0x84, pointers({1, 3, 4})), chain_head, nothing},
      {"marked memos without the block length, 0x85", notes_table(0x85, pointers({1, 3, 4})), unmarked_length,
       nothing},
      {"dBase III with version 3 and 512 at 20", notes_table(0x83, pointers({1, 3, 4})), versioned, nothing},
      {"a memo ends at its first 0x1A, what follows is old bytes", notes_table(0x83, pointers({1, 3, 4})),
       changed(iii.file, {{512 + 601, 'N'}, {512 + 602, 'T'}}), nothing},
      {"one 0x1A at the end of the file", notes_table(0x83, pointers({1, 3, 4})), one_mark_at_end, nothing},
      {"a dBase III memo without any 0x1A runs past the end", notes_table(0x83, pointers({1})), tail,
       "NOTES.DBF: Record 1: Field NOTES: the memo at block 1 runs past the end of NOTES.DBT.\n"},
      {"a memo that runs over the next free block", notes_table(0x83, pointers({1, 2, 3, 4})),
       long_fourth.file,
       "NOTES.DBF: Record 4: Field NOTES: the memo at block 4 runs over the next free block 5.\n"},
      {"a memo that runs on into the ones after it", notes_table(0x83, pointers({1, 2, 2, 3})),
       changed(iii.file, {{512 + 600, 'x'}, {512 + 601, 'x'}}),
       // The first memo now runs on into block 3: records 2 and 3 share its second block, and
       // record 4's memo starts inside what record 1's holds.
       "NOTES.DBF: Records 1 and 2: memo block 2 is used twice (Field NOTES, Field NOTES).\n"
       "NOTES.DBF: Records 1 and 3: memo block 2 is used twice (Field NOTES, Field NOTES).\n"
       "NOTES.DBF: Records 1 and 4: memo block 3 is used twice (Field NOTES, Field NOTES).\n"},
      {"dBase IV lengths below 8", notes_table(0x8B, pointers({1, 3, 4})),
       changed(iv.file, {{3 * 512 + 4, 4}, {4 * 512 + 4, 0}}),
       "NOTES.DBF: Record 2: Field NOTES: memo block 3 holds an invalid length.\n"
       "NOTES.DBF: Record 3: Field NOTES: memo block 4 holds an invalid length.\n"},
  };
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("NOTES.DBF", c.table);
    host.add("NOTES.DBT", c.memo);
    EXPECT_EQ(c.out, run_on(host, {"--memo"}).out) << c.what;
  }
}

// When the memo file that the table's first byte names does not exist, the other kind beside it
// is taken, with its own layout.
TEST(Memo, TheOtherKindOfMemoFileBesideTheTable) {
  const auto fpt = fixtures::build_memo(memo_kind::foxpro, 64, {"a", "b"});
  const auto dbt = fixtures::build_memo(memo_kind::dbase_iii, 512, {"a", "b"});
  const struct {
    std::uint8_t version;
    const char* memo_name;
    const fixtures::bytes& memo;
    std::vector<std::uint32_t> blocks;
  } cases[] = {{0x85, "NOTES.FPT", fpt.file, fpt.blocks}, {0x30, "NOTES.DBT", dbt.file, dbt.blocks}};
  for (const auto& c : cases) {
    testing_host::memory_host host;
    host.add("NOTES.DBF",
             notes_table(c.version, {{memo_pointer(c.blocks[0]), ' '}, {memo_pointer(c.blocks[0]), ' '}}));
    host.add(c.memo_name, c.memo);
    EXPECT_EQ("NOTES.DBF: Records 1 and 2: memo block " + std::to_string(c.blocks[0]) +
                  " is used twice (Field NOTES, Field NOTES).\n",
              run_on(host, {"--memo"}).out)
        << c.memo_name;
  }
}

// A memo that starts inside one which shares a block with an earlier memo is named with the
// earliest record whose memo holds the block it shares: a memo reported as used twice still
// holds its blocks.
TEST(Memo, OverlapsWithAMemoAlreadyReported) {
  // dBase IV memos, whose lengths say where they end. Record 1: blocks 1-2; record 2: blocks 2-4
  // (it shares 2 with record 1); record 3: block 4, which only record 2's memo holds.
  auto memo = fixtures::build_memo(memo_kind::dbase_iv, 512, {std::string(600, 'a'), "b", "c", "d"});
  const auto mark = [&](std::size_t block, std::uint32_t length) {
    const std::uint8_t head[4] = {0xFF, 0xFF, 0x08, 0x00};
    std::copy(head, head + 4, memo.file.begin() + static_cast<long>(block * 512));
    put_u32(memo.file, block * 512 + 4, length);
  };
  mark(2, 1100);
  mark(4, 9);
  testing_host::memory_host host;
  host.add("NOTES.DBF",
           notes_table(0x8B, {{memo_pointer(1), ' '}, {memo_pointer(2), ' '}, {memo_pointer(4), ' '}}));
  host.add("NOTES.DBT", memo.file);
  EXPECT_EQ(
      "NOTES.DBF: Records 1 and 2: memo block 2 is used twice (Field NOTES, Field NOTES).\n"
      "NOTES.DBF: Records 2 and 3: memo block 4 is used twice (Field NOTES, Field NOTES).\n",
      run_on(host, {"--memo"}).out);
}

// From the first record at or past the header's count that begins with the end-of-file mark,
// pointers are not checked; records past a stale count that are live keep their check.
TEST(Memo, NoPointerIsCheckedFromTheEndMarkOn) {
  const auto memo = fixtures::build_memo(memo_kind::dbase_iii, 512, {"a", "b"});
  auto table = notes_table(
      0x83,
      {{memo_pointer(1), ' '}, {memo_pointer(99), ' '}, {memo_pointer(98), ' '}, {memo_pointer(97), ' '}});
  put_u32(table, dbf::record_count_at, 1);              // a stale count: records 2 to 4 are past it
  table[table_builder::record_start(table, 2)] = 0x1A;  // record 3 begins with the end mark
  testing_host::memory_host host;
  host.add("NOTES.DBF", table);
  host.add("NOTES.DBT", memo.file);
  const std::string out = run_on(host, {"--memo", "-c"}).out;
  EXPECT_EQ(
      "NOTES.DBF: Record 2: Field NOTES points at memo block 99 past the end of NOTES.DBT.\n"
      "NOTES.DBF: Record 3: deleted() marker contains invalid character: 26.  No action taken.\n",
      out);
}

// A dBase III memo ends at its first 0x1A, here the first byte of the second piece in which the
// memo file is read.
TEST(Memo, TheEndOfADbaseIiiMemoAcrossTwoPieces) {
  const std::size_t text = scrubtab::memo_window_bytes;
  const auto memo = fixtures::build_memo(memo_kind::dbase_iii, 512, {std::string(text, 'a'), "b"});
  ASSERT_EQ(130u, memo.blocks[1]);
  testing_host::memory_host host;
  host.add("NOTES.DBF", notes_table(0x83, {{memo_pointer(1), ' '}, {memo_pointer(130), ' '}}));
  host.add("NOTES.DBT", memo.file);
  EXPECT_EQ("NOTES.DBF: Nothing unusual detected.\n", run_on(host, {"--memo"}).out);
  // Without its end marks the first memo runs into the second.
  host.out.clear();
  for (auto& [name, bytes] : host.files) {
    if (name == "NOTES.DBT") bytes[512 + text] = bytes[512 + text + 1] = 0;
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

// What the scan must print for a table with the memo check on: the lines of the whole check of
// every record, one after the other, as check_record and then the memo checker give them (marker,
// fields, then pointers).
std::string every_record_checked(testing_host::memory_host& host, const char* options) {
  scrubtab::scrub_settings settings;
  scrubtab::parse_options(settings, options);
  settings.check_memo = true;
  scrubtab::report report{host, "scrubtab", "NOTES.DBF"};
  scrubtab::checked_table table;
  EXPECT_TRUE(scrubtab::load_table(host, settings, report, table));
  const auto memo = scrubtab::memo_checker::open(host, settings, report, table);
  EXPECT_NE(nullptr, memo);
  scrubtab::table_writer writer(host, *table.file, table.header, false);
  const std::uint16_t size = table.header.record_size;
  const std::vector<std::uint8_t> bytes = host.file("NOTES.DBF");
  for (std::uint64_t k = 0; k < table.header.record_count; ++k) {
    std::vector<std::uint8_t> record(
        bytes.begin() + table.header.header_size + static_cast<long>(k * size),
        bytes.begin() + table.header.header_size + static_cast<long>((k + 1) * size));
    scrubtab::check_record(settings, report, table.field_table, record.data(), size, k, writer);
    if (memo != nullptr) memo->check(record.data(), k);
  }
  return host.out;
}

// Records that the screen lets through and that are checked only for their pointers, among
// records with problems in their marker or fields and pointers of their own: the report is line
// for line that of the whole check of every record, across words of the screen's results and
// across the pieces in which the scan screens the table, with the d setting either way. With the
// 4-byte pointer last, most records end in a 0 byte, which has them read again before their
// pointers are checked; with it before the other, none does.
TEST(Memo, PointerChecksInterleavedWithFieldChecksKeepTheOrder) {
  constexpr int records = 4000;  // more than one piece of 256 KiB of 90-byte records
  std::vector<std::string> texts;
  for (int i = 0; i < records; ++i) texts.push_back("memo " + std::to_string(i));
  const auto memo = fixtures::build_memo(memo_kind::foxpro, 64, texts);
  auto block = [&](int i) { return memo.blocks[static_cast<std::size_t>(i)]; };
  for (const bool pic_last : {true, false}) {
    table_builder builder;
    builder.field("NAME", 'C', 70).field("QTY", 'N', 5);
    if (pic_last) {
      builder.field("NOTES", 'M', 10).field("PIC", 'G', 4);
    } else {
      builder.field("PIC", 'G', 4).field("NOTES", 'M', 10);
    }
    auto add = [&](const std::string& front, const std::string& notes, const std::string& pic,
                   char marker = ' ') {
      builder.record(front + (pic_last ? notes + pic : pic + notes), marker);
    };
    const std::string no_pic = memo_pointer(0, 4);
    const std::string no_notes(10, ' ');
    for (int i = 0; i < records; ++i) {
      const std::string own = memo_pointer(block(i));
      const std::string name = fixtures::left("n" + std::to_string(i), 70);
      switch (i % 10) {
        case 0:  // sound, with a memo of its own
          add(name + "   12", own, no_pic);
          break;
        case 1:  // sound fields, a pointer past the end
          add(name + "   12", memo_pointer(999999), no_pic);
          break;
        case 2:  // a field problem, a sound memo
          add(name + "  1x2", own, no_pic);
          break;
        case 3:  // a field problem and an invalid pointer
          add(fixtures::left("n\x01", 70) + "   12", "  12a     ", no_pic);
          break;
        case 4:  // a bad marker and a pointer into the header
          add(name + "   12", memo_pointer(3), no_pic, '#');
          break;
        case 5:  // sound fields, the memo of the record five before, and one in the other field
          add(name + "   12", memo_pointer(block(i - 5)), memo_pointer(block(i), 4));
          break;
        case 6:  // a field problem, no pointer
          add(name + "   1?", no_notes, no_pic);
          break;
        case 7:  // deleted, a pointer past the next free block, and every second time a field problem
          add(name + (i / 10 % 2 == 0 ? "  x12" : "   12"), memo_pointer(memo.next_free), no_pic, '*');
          break;
        case 8:  // a field problem, two sound pointers, one of them into the memo of record 6 before
          add(name + "   -x", own, memo_pointer(block(i - 6), 4));
          break;
        default:  // sound fields, a pointer in the 4-byte field alone, past the end
          add(name + "   12", no_notes, memo_pointer(2000000000, 4));
          break;
      }
    }
    auto table = builder.build();
    table[0] = 0xF5;
    for (const char* options : {"", "-d"}) {
      testing_host::memory_host oracle;
      oracle.add("NOTES.DBF", table);
      oracle.add("NOTES.FPT", memo.file);
      const std::string expected = every_record_checked(oracle, options);
      testing_host::memory_host host;
      host.add("NOTES.DBF", table);
      host.add("NOTES.FPT", memo.file);
      std::vector<std::string> words{"--memo"};
      if (*options != '\0') words.insert(words.begin(), options);
      const auto result = run_on(host, words);
      EXPECT_EQ(scrubtab::exit_problems_found, result.status);
      EXPECT_EQ(expected, result.out) << options << " " << pic_last;
      EXPECT_EQ("", result.err);
    }
    if (!pic_last) continue;
    // The whole check itself, on the first ten records, with the d setting on.
    testing_host::memory_host host;
    host.add("NOTES.DBF", table);
    host.add("NOTES.FPT", memo.file);
    const std::string out = every_record_checked(host, "");
    // G is a type the field check does not know in this table, as the loading says first.
    const std::string first_ten =
        "NOTES.DBF: field PIC has unknown type G.  Probably corrupted header.\n"
        "NOTES.DBF: Record 2: Field NOTES points at memo block 999999 past the end of NOTES.FPT.\n"
        "NOTES.DBF: Record 3: Field QTY contains illegal character 120.\n"
        "NOTES.DBF: Record 4: Field NAME contains suspicious character 1.\n"
        "NOTES.DBF: Record 4: Field NOTES holds an invalid memo block number.\n"
        "NOTES.DBF: Record 5: deleted() marker contains invalid character: 35.  No action taken.\n"
        "NOTES.DBF: Record 5: Field NOTES points at memo block 3 inside the header of NOTES.FPT.\n"
        "NOTES.DBF: Records 1 and 6: memo block " +
        std::to_string(block(0)) +
        " is used twice (Field NOTES, Field NOTES).\n"
        "NOTES.DBF: Record 7: Field QTY contains illegal character 63.\n"
        "NOTES.DBF: Record 9: Field QTY contains illegal character 120.\n"
        "NOTES.DBF: Records 3 and 9: memo block " +
        std::to_string(block(2)) +
        " is used twice (Field NOTES, Field PIC).\n"
        "NOTES.DBF: Record 10: Field PIC points at memo block 2000000000 past the end of NOTES.FPT.\n";
    EXPECT_EQ(first_ten, out.substr(0, first_ten.size()));
  }
}

TEST(Memo, RecordsThatPoint) {
  const std::vector<scrubtab::pointer_field> fields{{1, 10, "A"}, {11, 4, "B"}};
  const std::string blank_a(10, ' ');
  const std::string records = " " + blank_a + std::string(4, '\0') +                    // no memo
                              " " + std::string("         7") + std::string(4, '\0') +  // A
                              " " + blank_a + std::string("\0\0\0\x01", 4) +            // B
                              " " + std::string(10, '\0') + std::string(4, '\0');       // A, not blanks: marked, and read as no memo
  std::uint64_t pointing = ~std::uint64_t{0};
  ASSERT_EQ(16u, scrubtab::kept_bytes(fields));
  std::vector<std::uint8_t> kept(4 * 16);
  scrubtab::mark_pointing(fields, reinterpret_cast<const std::uint8_t*>(records.data()), 15, 4, &pointing,
                          kept.data());
  EXPECT_EQ(0b1110u, pointing);
  // Each record's marker, its pointer bytes, and its last byte.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string record = records.substr(i * 15, 15);
    EXPECT_EQ(record + record.back(), std::string(kept.begin() + static_cast<long>(i * 16),
                                                  kept.begin() + static_cast<long>(i * 16 + 16)))
        << i;
  }
}

}  // namespace
