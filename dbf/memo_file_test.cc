// The memo files' format: which fields hold pointers, the memo file's name and header, and the
// pointers' values.
#include "dbf/memo_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using dbf::memo_format;

// Sets accepted shapes beside near misses: W of width 4 passes for 0x30 to 0x32 but not for 0xF5,
// B of width 10 passes for 0x8B but not for 0x30, and a lower-case m is refused because type
// letters are matched exactly.
TEST(MemoFile, WhichFieldsHoldPointers) {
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
    // The int casts in the message make the version and width print as numbers, not as characters.
    EXPECT_EQ(c.pointer, dbf::holds_memo_pointer(c.version, static_cast<std::uint8_t>(c.type), c.width))
        << int{c.version} << " " << c.type << int{c.width};
  }
}

// 0x83 and 0x03 both reach the fallback, dBase III. The paths check that a dot in a folder name is
// left alone, that only the last of several dots starts the extension, and that a name without a
// dot gets one appended.
TEST(MemoFile, FormatAndPathFollowTheTable) {
  EXPECT_EQ(memo_format::foxpro, dbf::memo_format_of(0xF5));
  EXPECT_EQ(memo_format::foxpro, dbf::memo_format_of(0x31));
  EXPECT_EQ(memo_format::dbase_iv, dbf::memo_format_of(0x8B));
  EXPECT_EQ(memo_format::dbase_iv, dbf::memo_format_of(0x8E));
  EXPECT_EQ(memo_format::dbase_iii, dbf::memo_format_of(0x83));
  EXPECT_EQ(memo_format::dbase_iii, dbf::memo_format_of(0x03));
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
  for (const auto& c : cases) EXPECT_EQ(c.memo, dbf::memo_path_of(c.table, c.format)) << c.table;
}

// The length of a case's string is passed as the pointer's width, so a case must be 10 or 4 bytes
// long. Strings with NUL bytes are built with an explicit length, since a plain literal would end
// at the first one.
TEST(MemoFile, PointerValues) {
  const struct {
    std::string bytes;
    dbf::pointer_value value;
    std::uint64_t block;
  } cases[] = {
      {"         7", dbf::pointer_value::block, 7},
      {"0000000012", dbf::pointer_value::block, 12},
      {"9999999999", dbf::pointer_value::block, 9999999999},
      {"7         ", dbf::pointer_value::block, 7},  // left-justified, as some writers put it
      {"   42     ", dbf::pointer_value::block, 42},
      {"          ", dbf::pointer_value::none, 0},
      {std::string(10, '\0'), dbf::pointer_value::none, 0},  // a zero-filled record
      {"         0", dbf::pointer_value::none, 0},
      {"0000000000", dbf::pointer_value::none, 0},
      {"    1 2   ", dbf::pointer_value::invalid, 0},
      {"   -1     ", dbf::pointer_value::invalid, 0},
      {"  12a     ", dbf::pointer_value::invalid, 0},
      {std::string("12\0\0\0\0\0\0\0\0", 10), dbf::pointer_value::invalid, 0},
      {std::string("\x05\x00\x00\x00", 4), dbf::pointer_value::block, 5},
      {std::string("\x00\x01\x00\x80", 4), dbf::pointer_value::block, 0x80000100},
      {std::string(4, '\0'), dbf::pointer_value::none, 0},
  };
  for (const auto& c : cases) {
    // 99 is no case's expected block, so a pointer that is reported but not stored fails the
    // comparison below.
    std::uint64_t block = 99;
    const auto value = dbf::read_pointer(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                              static_cast<std::uint8_t>(c.bytes.size()), block);
    EXPECT_EQ(c.value, value) << c.bytes;
    // The block is compared only when one was reported; for none and invalid, 0 stands in for
    // whatever was stored.
    EXPECT_EQ(c.block, value == dbf::pointer_value::block ? block : 0) << c.bytes;
  }
}

// One buffer is decoded under all three formats, which shows that they read different offsets and
// byte orders from the same bytes.
TEST(MemoFile, Headers) {
  std::vector<std::uint8_t> header(512, 0);
  header[0] = 0x01;  // next free: 0x01000000 big-endian, 1 little-endian
  header[7] = 1;     // an FPT block size of 1 is legal
  header[20] = 0;    // a dBase IV block size of 0 means 512
  auto fpt = dbf::decode_memo_header(memo_format::foxpro, header.data(), header.size());
  EXPECT_TRUE(fpt.valid && fpt.has_next_free);
  // Bytes 6 and 7 are 0 and 1, which read big-endian as 1.
  EXPECT_EQ(1u, fpt.block_size);
  EXPECT_EQ(0x01000000u, fpt.next_free);
  auto iv = dbf::decode_memo_header(memo_format::dbase_iv, header.data(), header.size());
  EXPECT_TRUE(iv.valid);
  // Byte 0 is set here too, but dBase IV keeps no next free block there, so none may be reported.
  EXPECT_FALSE(iv.has_next_free);
  EXPECT_EQ(512u, iv.block_size);
  auto iii = dbf::decode_memo_header(memo_format::dbase_iii, header.data(), header.size());
  EXPECT_TRUE(iii.valid && iii.has_next_free);
  EXPECT_EQ(512u, iii.block_size);
  EXPECT_EQ(1u, iii.next_free);
  // Byte 6 is already 0, so clearing this one makes the FPT block size 0 and the header invalid.
  header[7] = 0;
  EXPECT_FALSE(dbf::decode_memo_header(memo_format::foxpro, header.data(), header.size()).valid);
  for (auto format : {memo_format::dbase_iii, memo_format::dbase_iv, memo_format::foxpro}) {
    // The buffer still holds 512 bytes; only the stated length is one short, and that alone must
    // make the header invalid in every format.
    EXPECT_FALSE(dbf::decode_memo_header(format, header.data(), 511).valid);
  }
}

}  // namespace
