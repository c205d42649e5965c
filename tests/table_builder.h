// Builders of DBF tables and MEM files for tests, fixtures and sample data. They write the usual
// layout (a 0x0D after the descriptors, a 0x1A after the records); a test then damages exactly the
// byte it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

using bytes = std::vector<std::uint8_t>;

class table_builder {
 public:
  table_builder& field(const std::string& name, char type, std::uint8_t width, std::uint8_t decimals = 0);
  // One record: its deletion marker, then the bytes of all its fields. A value shorter than the
  // record is padded with blanks, a longer one is cut.
  table_builder& record(const std::string& fields, char marker = ' ');
  // Overrides of the header's numbers; by default they follow from the fields and records.
  table_builder& record_count(std::uint32_t count);
  table_builder& header_size(std::uint16_t size);
  table_builder& record_size(std::uint16_t size);
  // What follows the last record instead of the single 0x1A.
  table_builder& trailer(const std::string& tail);

  bytes build() const;

  // The file offset of record k (from 0) in a built table.
  static std::size_t record_start(const bytes& table, std::size_t k);

 private:
  struct field_spec {
    std::string name;
    char type;
    std::uint8_t width;
    std::uint8_t decimals;
  };
  std::vector<field_spec> fields_;
  std::vector<std::string> records_;
  std::optional<std::uint32_t> record_count_;
  std::optional<std::uint16_t> header_size_;
  std::optional<std::uint16_t> record_size_;
  std::string trailer_ = "\x1a";
};

class memfile_builder {
 public:
  memfile_builder& number(const std::string& name);
  memfile_builder& date(const std::string& name);
  memfile_builder& logical(const std::string& name);
  // A character variable; its length word counts the value and its closing NUL.
  memfile_builder& character(const std::string& name, const std::string& value);
  // An entry with any type byte and length word, and `value_bytes` bytes of value.
  memfile_builder& entry(const std::string& name, std::uint8_t type, std::uint16_t length_word,
                         std::size_t value_bytes);
  memfile_builder& trailer(const std::string& tail);

  bytes build() const;

 private:
  bytes bytes_;
  std::string trailer_ = "\x1a";
};

}  // namespace fixtures

namespace fixtures {

// A field value padded with blanks on the right, or on the left, to `width` bytes.
std::string left(const std::string& value, std::size_t width);
std::string right(const std::string& value, std::size_t width);

// A memo file: a header of 512 bytes (or of one block, when that is longer), then each memo
// from a block of its own, one after the other, and the next free block after the last. The
// layout is that of the memo files of dBase III, dBase IV or FoxPro.
enum class memo_kind { dbase_iii, dbase_iv, foxpro };

struct built_memo {
  bytes file;
  std::vector<std::uint32_t> blocks;  // the first block of each memo, in order
  std::uint32_t next_free = 0;
};

// dBase III has 512-byte blocks whatever `block_size` says; a `block_size` of 0 is written as
// such and the blocks are of 512 bytes.
built_memo build_memo(memo_kind layout, std::uint16_t block_size, const std::vector<std::string>& memos);

// A memo pointer field's bytes: the block number right-aligned in 10 ASCII bytes, or as a 4-byte
// little-endian number.
std::string memo_pointer(std::uint32_t block, std::size_t width = 10);

}  // namespace fixtures
