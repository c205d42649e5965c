/*
 * Pins the arithmetic that finds fields and records in a table, on hand-made bytes and sizes
 * instead of files.
 */
#include "dbf/dbf.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Format, FieldCountFromHeaderSize) {
  // The division drops its remainder: 95 / 32 - 1 is 1, while 96 gives 2.
  const struct {
    std::uint16_t header_size;
    int expected;
  } cases[] = {{0, -1}, {31, -1}, {32, 0}, {63, 0}, {95, 1}, {96, 2}, {97, 2}, {129, 3}, {65535, 2046}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, dbf::field_count(c.header_size)) << c.header_size;
}

TEST(Format, DecodesHeaderAndDescriptorLittleEndian) {
  std::uint8_t header[32] = {0x03, 1, 2, 3, 0x78, 0x56, 0x34, 0x12, 0x81, 0x00, 0x40, 0x9c};
  const auto decoded = dbf::decode_header(header);
  EXPECT_EQ(0x12345678u, decoded.record_count);
  EXPECT_EQ(129, decoded.header_size);
  // 0x9C40 has its top bit set, so a signed 16-bit read would give a negative size.
  EXPECT_EQ(40000, decoded.record_size);

  std::uint8_t descriptor[32] = {'T', 'E', 'N', 'L', 'E', 'T', 'T', 'E', 'R', 'S', 0, 'N'};
  descriptor[16] = 200;
  descriptor[17] = 2;
  const auto field = dbf::decode_descriptor(descriptor);
  EXPECT_EQ('S', field.name[9]);
  EXPECT_EQ(0, field.name[10]);
  EXPECT_EQ('N', field.type);
  EXPECT_EQ(200, field.width);
  EXPECT_EQ(2, field.decimals);
}

TEST(Format, RecordStartDoesNotWrap) {
  EXPECT_EQ(97u + 700u * 100u, dbf::record_start(97, 100, 700));
  // With the largest inputs the offset needs about 48 bits, so 32-bit arithmetic would fail here.
  EXPECT_EQ(65535u + 4294967295ull * 65535u, dbf::record_start(65535, 65535, 4294967295ull));
}

}  // namespace
