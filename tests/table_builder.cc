/*
 * Builds the bytes of DBF tables, MEM files and memo files in memory, with nothing read from or
 * written to disk. The two builders collect their input through calls that return the builder
 * itself, so calls chain, and `build()` then lays out a fresh byte vector without changing the
 * builder. `build_memo` works in one call and also returns the block numbers, which `memo_pointer`
 * turns into field bytes for a table's record. Numbers are written byte by byte, so the result
 * does not depend on the host's byte order.
 */
#include "tests/table_builder.h"

#include <algorithm>
#include <memory>

namespace fixtures {
namespace {

void put_u16(bytes& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(bytes& out, std::size_t at, std::uint32_t value) {
  put_u16(out, at, static_cast<std::uint16_t>(value));
  put_u16(out, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Copies at most 11 bytes and writes no terminator: a shorter name ends in the zeros already
// there, an 11-byte name fills its slot up to the type byte at offset 11.
void put_name(bytes& out, std::size_t at, const std::string& name) {
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 11),
              out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

table_builder& table_builder::field(const std::string& name, char type, std::uint8_t width,
                                    std::uint8_t decimals) {
  fields_.push_back({name, type, width, decimals});
  return *this;
}

// The marker is stored as the record's first byte, so it counts toward the record size when
// `build()` pads or cuts.
table_builder& table_builder::record(const std::string& fields, char marker) {
  records_.push_back(std::string(1, marker) + fields);
  return *this;
}

// Changes only the number in the header; the records written stay those that were added.
table_builder& table_builder::record_count(std::uint32_t count) {
  record_count_ = count;
  return *this;
}

table_builder& table_builder::header_size(std::uint16_t size) {
  header_size_ = size;
  return *this;
}

// Changes the records too, not just the header: each is padded or cut to this size, while the
// descriptors keep their widths.
table_builder& table_builder::record_size(std::uint16_t size) {
  record_size_ = size;
  return *this;
}

table_builder& table_builder::trailer(const std::string& tail) {
  trailer_ = tail;
  return *this;
}

bytes table_builder::build() const {
  // Starts at 1 for the deletion marker. Fields of widths 10 and 5 give a record size of 16 and a
  // header of 32 + 2 * 32 + 1 = 97 bytes.
  std::size_t widths = 1;
  for (const auto& f : fields_) widths += f.width;
  const std::uint16_t record_size = record_size_.value_or(static_cast<std::uint16_t>(widths));
  const std::size_t descriptors_end = 32 + 32 * fields_.size();
  const std::uint16_t header_size = header_size_.value_or(static_cast<std::uint16_t>(descriptors_end + 1));

  // Sized for the larger of the two headers, so the descriptors and the 0x0D can be written in
  // full even when a smaller header size was asked for. A larger one leaves zeros after the 0x0D.
  bytes out(std::max<std::size_t>(descriptors_end + 1, header_size), 0);
  out[0] = 0x03;  // dBase III without memo
  out[1] = 126;   // last update 2026-12-23
  out[2] = 12;
  out[3] = 23;
  put_u32(out, 4, record_count_.value_or(static_cast<std::uint32_t>(records_.size())));
  put_u16(out, 8, header_size);
  put_u16(out, 10, record_size);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const std::size_t at = 32 + 32 * i;
    put_name(out, at, fields_[i].name);
    out[at + 11] = static_cast<std::uint8_t>(fields_[i].type);
    out[at + 16] = fields_[i].width;
    out[at + 17] = fields_[i].decimals;
  }
  out[descriptors_end] = 0x0D;
  out.resize(header_size);  // a header size below the descriptors' end cuts them off
  for (const auto& r : records_) {
    std::string padded = r;
    padded.resize(record_size, ' ');
    out.insert(out.end(), padded.begin(), padded.end());
  }
  out.insert(out.end(), trailer_.begin(), trailer_.end());
  return out;
}

// Reads both sizes back from the table's header, so overrides are honoured; the table must hold at
// least 12 bytes. With a header of 97 and records of 16, record 2 starts at 97 + 2 * 16 = 129.
std::size_t table_builder::record_start(const bytes& table, std::size_t k) {
  const std::size_t header_size = table[8] | table[9] << 8;
  const std::size_t record_size = table[10] | table[11] << 8;
  return header_size + k * record_size;
}

memfile_builder& memfile_builder::number(const std::string& name) {
  return entry(name, 'N' | 0x80, 0x0A13, 8);
}

memfile_builder& memfile_builder::date(const std::string& name) { return entry(name, 'D' | 0x80, 0x0108, 8); }

memfile_builder& memfile_builder::logical(const std::string& name) {
  return entry(name, 'L' | 0x80, 0x0001, 1);
}

memfile_builder& memfile_builder::character(const std::string& name, const std::string& value) {
  // Taken before `entry` grows the buffer, so it marks where the new entry begins; the value goes
  // after its 32 header bytes, and the extra zero byte stays as the closing NUL.
  const std::size_t at = bytes_.size();
  entry(name, 'C' | 0x80, static_cast<std::uint16_t>(value.size() + 1), value.size() + 1);
  std::copy(value.begin(), value.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at + 32));
  return *this;
}

// Appends 32 header bytes and the value, all zero until filled in. `length_word` and `value_bytes`
// are independent, so an entry can declare a length its value does not have.
memfile_builder& memfile_builder::entry(const std::string& name, std::uint8_t type, std::uint16_t length_word,
                                        std::size_t value_bytes) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + 32 + value_bytes, 0);
  put_name(bytes_, at, name);
  bytes_[at + 11] = type;
  put_u16(bytes_, at + 16, length_word);
  return *this;
}

memfile_builder& memfile_builder::trailer(const std::string& tail) {
  trailer_ = tail;
  return *this;
}

bytes memfile_builder::build() const {
  bytes out = bytes_;
  out.insert(out.end(), trailer_.begin(), trailer_.end());
  return out;
}

}  // namespace fixtures

namespace fixtures {

std::string left(const std::string& value, std::size_t width) {
  return value.size() >= width ? value.substr(0, width) : value + std::string(width - value.size(), ' ');
}

// Only the padding differs from `left`: a value that is too long also keeps its first bytes, so
// "12345" at width 3 becomes "123".
std::string right(const std::string& value, std::size_t width) {
  return value.size() >= width ? value.substr(0, width) : std::string(width - value.size(), ' ') + value;
}

built_memo build_memo(memo_kind layout, std::uint16_t block_size, const std::vector<std::string>& memos) {
  const std::size_t block = layout == memo_kind::dbase_iii || block_size == 0 ? 512 : block_size;
  built_memo built;
  built.file.assign(std::max<std::size_t>(512, block), 0);
  // Rounds the header up to whole blocks so that memos start on a block boundary: blocks of 100
  // bytes turn 512 into 600, and the first memo gets block 6.
  built.file.resize((built.file.size() + block - 1) / block * block, 0);
  for (const std::string& text : memos) {
    // Exact, because the file's size is a multiple of `block` before each memo is added.
    built.blocks.push_back(static_cast<std::uint32_t>(built.file.size() / block));
    bytes memo;
    switch (layout) {
      case memo_kind::dbase_iii:
        memo.assign(text.begin(), text.end());
        // This layout stores no length; two 0x1A bytes end the text.
        memo.push_back(0x1A);
        memo.push_back(0x1A);
        break;
      case memo_kind::dbase_iv: {
        // The length counts the 8 bytes before the text as well, low byte first: a text of 5 bytes
        // is stored as 13.
        const auto length = static_cast<std::uint32_t>(text.size() + 8);
        memo = {0xFF,
                0xFF,
                0x08,
                0x00,
                static_cast<std::uint8_t>(length),
                static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 24)};
        memo.insert(memo.end(), text.begin(), text.end());
        break;
      }
      case memo_kind::foxpro: {
        // Here the length is that of the text alone, high byte first: a text of 5 bytes is stored
        // as 5.
        const auto length = static_cast<std::uint32_t>(text.size());
        memo = {0,
                0,
                0,
                1,
                static_cast<std::uint8_t>(length >> 24),
                static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length)};
        memo.insert(memo.end(), text.begin(), text.end());
        break;
      }
    }
    // Fills the last block with zeros. With 512-byte blocks, a dBase III text of 511 bytes becomes
    // 513 with its end bytes and takes two blocks.
    memo.resize((memo.size() + block - 1) / block * block, 0);
    built.file.insert(built.file.end(), memo.begin(), memo.end());
  }
  built.next_free = static_cast<std::uint32_t>(built.file.size() / block);
  const std::uint32_t next = built.next_free;
  // Waits until all memos are in place, since the next free block is known only then. The dBase IV
  // case does not store it in the file; callers still get it in `next_free`.
  switch (layout) {
    case memo_kind::dbase_iii:
      built.file[0] = static_cast<std::uint8_t>(next);
      built.file[1] = static_cast<std::uint8_t>(next >> 8);
      built.file[2] = static_cast<std::uint8_t>(next >> 16);
      built.file[3] = static_cast<std::uint8_t>(next >> 24);
      break;
    case memo_kind::dbase_iv:  // no freed blocks; the block size at 20
      built.file[20] = static_cast<std::uint8_t>(block_size);
      built.file[21] = static_cast<std::uint8_t>(block_size >> 8);
      break;
    case memo_kind::foxpro:
      built.file[0] = static_cast<std::uint8_t>(next >> 24);
      built.file[1] = static_cast<std::uint8_t>(next >> 16);
      built.file[2] = static_cast<std::uint8_t>(next >> 8);
      built.file[3] = static_cast<std::uint8_t>(next);
      // Writes the size as given, not the `block` used for the layout, so a 0 stays 0 here.
      built.file[6] = static_cast<std::uint8_t>(block_size >> 8);
      built.file[7] = static_cast<std::uint8_t>(block_size);
      break;
  }
  return built;
}

std::string memo_pointer(std::uint32_t block, std::size_t width) {
  // Any width other than 10 gives the 4-byte form. Block 300 is seven blanks and "300", or the
  // bytes 0x2C 0x01 0x00 0x00; the largest 32-bit number has 10 digits, so the text form never
  // cuts one.
  if (width == 10) return right(std::to_string(block), 10);
  return std::string{static_cast<char>(block), static_cast<char>(block >> 8), static_cast<char>(block >> 16),
                     static_cast<char>(block >> 24)};
}

}  // namespace fixtures
