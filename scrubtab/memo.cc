#include "scrubtab/memo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "dbf/bytes.h"
#include "scrubtab/screen.h"

namespace scrubtab {
namespace {

using finding = report::pointer_finding;

// The bits of word w of a block bitmap that stand for blocks in [first, end).
std::uint64_t blocks_in_word(std::uint64_t w, std::uint64_t first, std::uint64_t end) {
  // For blocks 60 to 69, word 0 gives bits 60 to 63 and word 1 gives bits 0 to 5. The word must
  // overlap the range: with `end` at or below w * 64 the subtraction for `to` would wrap.
  const std::uint64_t from = first > w * 64 ? first - w * 64 : 0;
  const std::uint64_t to = std::min<std::uint64_t>(end - w * 64, 64);
  // A shift by 64 is undefined, so a range that reaches the end of the word is handled apart.
  const std::uint64_t below_to = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & ~((std::uint64_t{1} << from) - 1);
}

void set_bit(std::vector<std::uint64_t>& bits, std::uint64_t b) {
  if (b / 64 >= bits.size()) bits.resize(b / 64 + 1);
  bits[b / 64] |= std::uint64_t{1} << (b % 64);
}

enum class extent { found, runs_past, no_mark, invalid_length, failed };

// Sets `bytes` to up to `count` (at most memo_window_bytes) bytes of the memo file from `at`,
// fewer where the file ends, taken from the window, which is read anew from `at` when it does
// not hold them all. False when that read failed.
bool read_memo(memo_reader& memo, std::uint64_t at, std::size_t count, std::span<const std::uint8_t>& bytes) {
  const std::uint64_t held_end = memo.window_start + memo.window.size();
  const std::uint64_t want_end = std::min<std::uint64_t>(at + count, memo.size);
  if (at < memo.window_start || want_end > held_end) {
    memo.window.resize(memo_window_bytes);
    const std::int64_t got = platform::read_fully_at(*memo.file, memo.window.data(), memo.window.size(),
                                                     static_cast<std::int64_t>(at));
    if (got < 0) {
      memo.window.clear();
      return false;
    }
    memo.window.resize(static_cast<std::size_t>(got));
    memo.window_start = at;
  }
  const std::uint64_t from = at - memo.window_start;
  const std::size_t length = static_cast<std::size_t>(
      std::min<std::uint64_t>(count, memo.window.size() > from ? memo.window.size() - from : 0));
  bytes = std::span<const std::uint8_t>(memo.window.data() + from, length);
  return true;
}

// Where the memo that starts at byte `start` (inside the file) ends: `end` is the offset past
// its last byte.
extent find_memo_end(memo_reader& memo, std::uint64_t start, std::uint64_t& end) {
  std::span<const std::uint8_t> bytes;
  if (memo.format != dbf::memo_format::dbase_iii) {
    if (!read_memo(memo, start, dbf::memo_head_bytes, bytes)) return extent::failed;
    const std::uint8_t* head = bytes.data();
    if (memo.format == dbf::memo_format::dbase_iv) {
      if (bytes.size() < sizeof dbf::dbase_iv_memo_mark ||
          std::memcmp(head, dbf::dbase_iv_memo_mark, sizeof dbf::dbase_iv_memo_mark) != 0)
        return extent::no_mark;
      if (bytes.size() < dbf::memo_head_bytes) return extent::runs_past;
      // The length counts the eight bytes of the mark and itself, so it is never less.
      const std::uint32_t length = dbf::get_u32(head + dbf::dbase_iv_memo_length_at);
      if (length < dbf::memo_head_bytes) return extent::invalid_length;
      end = start + length;
    } else {
      if (bytes.size() < dbf::memo_head_bytes) return extent::runs_past;
      end = start + dbf::memo_head_bytes + dbf::get_u32_big(head + dbf::foxpro_memo_length_at);
    }
    return end <= memo.size ? extent::found : extent::runs_past;
  }
  // dBase III: the memo runs to its first end mark, as applications read it; one that reaches
  // the end of the file without any runs past it, as a cut file does.
  for (std::uint64_t at = start; at < memo.size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(memo_window_bytes, memo.size - at));
    if (!read_memo(memo, at, want, bytes)) return extent::failed;
    if (bytes.empty()) break;  // the file is shorter now than when it was opened
    const void* mark = std::memchr(bytes.data(), dbf::dbase_iii_end_mark, bytes.size());
    if (mark != nullptr) {
      end = at + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(mark) - bytes.data()) + 1;
      return extent::found;
    }
    at += bytes.size();
  }
  return extent::runs_past;
}

// The first block of [first, end) already held by a memo, or `end` when there is none. A memo
// mostly covers a block or a few, so this looks at a word or two of the bitmap.
std::uint64_t first_used(const block_maps& blocks, std::uint64_t first, std::uint64_t end) {
  const std::uint64_t last_word = std::min<std::uint64_t>((end - 1) / 64 + 1, blocks.used.size());
  for (std::uint64_t w = first / 64; w < last_word; ++w) {
    const std::uint64_t held = blocks.used[w] & blocks_in_word(w, first, end);
    if (held != 0) return w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(held));
  }
  return end;
}

void mark_used(block_maps& blocks, std::uint64_t first, std::uint64_t end) {
  if ((end + 63) / 64 > blocks.used.size()) blocks.used.resize((end + 63) / 64);
  for (std::uint64_t w = first / 64; w <= (end - 1) / 64; ++w)
    blocks.used[w] |= blocks_in_word(w, first, end);
  set_bit(blocks.starts, first);
}

// The first block of the sound memo that holds block b: the last start at or before it, since
// the sound memos never share a block.
std::uint64_t holding_start(const block_maps& blocks, std::uint64_t b) {
  for (std::uint64_t w = std::min<std::uint64_t>(b / 64, blocks.starts.size() - 1) + 1; w-- > 0;) {
    std::uint64_t bits = blocks.starts[w];
    if (w == b / 64) bits &= b % 64 == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << (b % 64)) - 1;
    if (bits != 0) return w * 64 + 63 - static_cast<std::uint64_t>(__builtin_clzll(bits));
  }
  return b;
}

}  // namespace

// The bytes kept of a record: its first and last byte and the pointers between them. Fields of 10
// and 4 bytes make 16.
std::size_t kept_bytes(const std::vector<pointer_field>& fields) {
  std::size_t bytes = 2;
  for (const pointer_field& field : fields) bytes += field.width;
  return bytes;
}

void mark_pointing(const std::vector<pointer_field>& fields, const std::uint8_t* records,
                   std::uint16_t record_size, std::size_t count, std::uint64_t* pointing,
                   std::uint8_t* kept) {
  static constexpr std::uint8_t blanks[10] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::memset(pointing, 0, record_screen::result_words(count) * sizeof *pointing);
  const std::size_t stride = kept_bytes(fields);
  for (std::size_t i = 0; i < count; ++i, kept += stride) {
    const std::uint8_t* record = records + i * record_size;
    bool points = false;
    std::uint8_t* to = kept;
    *to++ = record[0];
    for (const pointer_field& field : fields) {
      const std::uint8_t* bytes = record + field.record_offset;
      if (field.width == 4) {
        std::memcpy(to, bytes, 4);
        points |= dbf::get_u32(bytes) != 0;
      } else {
        std::memcpy(to, bytes, sizeof blanks);
        points |= std::memcmp(bytes, blanks, sizeof blanks) != 0;
      }
      to += field.width;
    }
    *to = record[record_size - 1];
    pointing[i / 64] |= std::uint64_t{points} << (i % 64);
  }
}

std::unique_ptr<memo_checker> memo_checker::open(platform::host& host, const scrub_settings& settings,
                                                 report& report, const checked_table& table) {
  std::unique_ptr<memo_checker> memo(new memo_checker(report, *table.file, table, settings.set_deleted));
  bool any_pointer = false;
  for (const field_slot& field : table.field_table) {
    if (!dbf::holds_memo_pointer(table.version, field.type, field.width)) continue;
    any_pointer = true;
    // A pointer that a damaged header places partly past the end of the record is not examined.
    if (std::size_t{field.record_offset} + field.width > table.header.record_size) continue;
    pointer_field pointer{field.record_offset, field.width, {}};
    std::memcpy(pointer.name, field.name, sizeof pointer.name);
    memo->fields_.push_back(pointer);
  }
  if (!any_pointer) return nullptr;
  memo->kept_stride_ = kept_bytes(memo->fields_);
  memo->memo_.format = dbf::memo_format_of(table.version);
  memo->path_ = dbf::memo_path_of(report.table_path(), memo->memo_.format);
  platform::opened opened = host.open(memo->path_, platform::open_mode::read_shared);
  if (!opened.file && opened.why.missing) {
    // Some writers put the other kind of memo file beside a table: when the one its first byte
    // names does not exist, the other is taken, and its kind decides the layout.
    const dbf::memo_format other = memo->memo_.format == dbf::memo_format::foxpro
                                       ? dbf::memo_format::dbase_iii
                                       : dbf::memo_format::foxpro;
    const std::string other_path = dbf::memo_path_of(report.table_path(), other);
    platform::opened found = host.open(other_path, platform::open_mode::read_shared);
    if (found.file || !found.why.missing) {
      memo->memo_.format = other;
      memo->path_ = other_path;
      opened = std::move(found);
    }
  }
  if (!opened.file) {
    if (opened.why.missing) {
      report.memo_not_found(memo->path_);
    } else {
      report.memo_error(memo->path_, opened.why);
    }
    return nullptr;
  }
  memo->memo_.file = std::move(opened.file);
  // The report would land in the memo file, which is never to be written.
  if (platform::refused_as_own_output(host, *memo->memo_.file, memo->path_)) {
    report.failure_told();
    return nullptr;
  }
  // The header, and the first bytes of the block after it, which may show a dBase IV memo mark.
  std::uint8_t header[dbf::memo_header_bytes + sizeof dbf::dbase_iv_memo_mark];
  const std::int64_t size = memo->memo_.file->size();
  const std::int64_t got =
      size < 0 ? -1 : platform::read_fully_at(*memo->memo_.file, header, sizeof header, 0);
  if (got < 0) {
    report.memo_error(memo->path_, memo->memo_.file->last_failure());
    return nullptr;
  }
  memo->memo_.size = static_cast<std::uint64_t>(size);
  if (memo->memo_.format == dbf::memo_format::dbase_iii &&
      dbf::dbt_holds_dbase_iv_memos(header, static_cast<std::size_t>(got))) {
    memo->memo_.format = dbf::memo_format::dbase_iv;
  }
  memo->layout_ = dbf::decode_memo_header(memo->memo_.format, header, static_cast<std::size_t>(got));
  if (!memo->layout_.valid) {
    report.memo_invalid_header(memo->path_);
    return nullptr;
  }
  // With every pointer field outside the record there is nothing to check, but the memo file has
  // been looked for and its header read, as for any table with pointer fields.
  if (memo->fields_.empty()) return nullptr;
  return memo;
}

memo_checker::memo_checker(report& report, platform::host_file& table_file, const checked_table& table,
                           bool skip_deleted)
    : report_(report),
      skip_deleted_(skip_deleted),
      table_file_(table_file),
      header_size_(table.header.header_size),
      record_size_(table.header.record_size),
      header_count_(table.header.record_count),
      kept_stride_(0) {}

void memo_checker::size_batches(std::size_t most) {
  marks_.assign(record_screen::result_words(most), 0);
  kept_.assign(kept_stride_ * most, 0);
}

void memo_checker::mark_batch(const std::uint8_t* records, std::size_t count) {
  mark_pointing(fields_, records, record_size_, count, marks_.data(), kept_.data());
}

bool memo_checker::past_end_mark(std::uint64_t k, std::uint8_t marker) {
  if (k >= header_count_ && marker == dbf::end_of_file_mark) past_end_mark_ = true;
  return past_end_mark_;
}

void memo_checker::check_kept(std::size_t i, std::uint64_t k) {
  const std::uint8_t* kept = kept_.data() + i * kept_stride_;
  if (ended_ || past_end_mark(k, kept[0]) || (skip_deleted_ && kept[0] == dbf::deleted_marker)) return;
  const std::uint8_t* bytes = kept + 1;
  for (std::size_t f = 0; f < fields_.size() && !ended_; bytes += fields_[f].width, ++f) {
    check_pointer(f, bytes, k);
  }
}

void memo_checker::check(const std::uint8_t* record, std::uint64_t k) {
  if (ended_ || past_end_mark(k, record[0]) || (skip_deleted_ && record[0] == dbf::deleted_marker)) return;
  for (std::size_t f = 0; f < fields_.size() && !ended_; ++f) {
    check_pointer(f, record + fields_[f].record_offset, k);
  }
}

void memo_checker::hold(std::uint64_t start, std::uint64_t end, first_pointer holder) {
  for (const held_memo& held : held_) {
    if (held.start == start && held.end == end) return;  // the earlier holder of the span stays
  }
  held_.push_back({start, end, holder});
}

// Finds the first checked record up to record k (from 0) with a pointer at block `start`, reading
// the table's records on from where the last search stopped. The table may have changed
// meanwhile, so the record may not be found.
memo_checker::lookup memo_checker::find_pointer(std::uint64_t start, std::uint64_t k, first_pointer& found) {
  const std::size_t size = record_size_;
  const std::size_t per_read = std::max<std::size_t>(1, memo_window_bytes / size);
  std::vector<std::uint8_t> records;
  for (;;) {
    const auto known = pointed_at_.find(start);
    if (known != pointed_at_.end()) {
      found = known->second;
      return lookup::found;
    }
    if (looked_through_ > k) return lookup::not_found;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(per_read, k + 1 - looked_through_));
    records.resize(n * size);
    const auto at = dbf::record_start(header_size_, record_size_, looked_through_);
    const std::int64_t got =
        platform::read_fully_at(table_file_, records.data(), records.size(), static_cast<std::int64_t>(at));
    if (got < 0) return lookup::failed;
    const std::size_t whole = static_cast<std::size_t>(got) / size;
    for (std::size_t r = 0; r < whole; ++r) {
      const std::uint8_t* record = records.data() + r * size;
      if (skip_deleted_ && record[0] == dbf::deleted_marker) continue;
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        const pointer_field& field = fields_[i];
        std::uint64_t block = 0;
        if (dbf::read_pointer(record + field.record_offset, field.width, block) != dbf::pointer_value::block)
          continue;
        pointed_at_.try_emplace(block, first_pointer{static_cast<std::uint32_t>(looked_through_ + r + 1),
                                                     static_cast<std::uint16_t>(i)});
      }
    }
    looked_through_ += n;
    if (whole < n) looked_through_ = k + 1;  // the table ends sooner now
  }
}

// Checks pointer field f of record k (from 0), whose bytes are at `bytes`.
void memo_checker::check_pointer(std::size_t f, const std::uint8_t* bytes, std::uint64_t k) {
  const pointer_field& field = fields_[f];
  const std::uint64_t size = layout_.block_size;
  std::uint64_t block = 0;
  const dbf::pointer_value value = dbf::read_pointer(bytes, field.width, block);
  if (value == dbf::pointer_value::none) return;
  if (value == dbf::pointer_value::invalid) {
    report_.pointer_problem(k, field.name, finding::invalid_number, block, path_);
    return;
  }
  const std::uint64_t start = block * size;
  const bool in_header =
      memo_.format == dbf::memo_format::foxpro ? start < dbf::memo_header_bytes : block == 0;
  if (in_header) {
    report_.pointer_problem(k, field.name, finding::in_header, block, path_);
    return;
  }
  if (start >= memo_.size) {
    report_.pointer_problem(k, field.name, finding::past_end, block, path_);
    return;
  }
  if (layout_.has_next_free && block >= layout_.next_free) {
    report_.pointer_problem(k, field.name, finding::past_next_free, block, path_, layout_.next_free);
    return;
  }
  std::uint64_t end = 0;
  switch (find_memo_end(memo_, start, end)) {
    case extent::failed:
      report_.memo_error(path_, memo_.file->last_failure());
      ended_ = true;
      return;
    case extent::no_mark:
      report_.pointer_problem(k, field.name, finding::no_mark, block, path_);
      return;
    case extent::invalid_length:
      report_.pointer_problem(k, field.name, finding::invalid_length, block, path_);
      return;
    case extent::runs_past:
      report_.pointer_problem(k, field.name, finding::runs_past_end, block, path_);
      return;
    case extent::found:
      break;
  }
  const std::uint64_t end_block = std::max(block + 1, (end + size - 1) / size);
  const first_pointer own{static_cast<std::uint32_t>(k + 1), static_cast<std::uint16_t>(f)};
  // The first block this memo shares with an earlier one, sound or not.
  std::uint64_t shared = first_used(blocks_, block, end_block);
  for (const held_memo& held : held_) {
    if (held.start < end_block && block < held.end) shared = std::min(shared, std::max(held.start, block));
  }
  if (shared == end_block) {
    // The next memo the application writes goes to the next free block, over this one's tail.
    if (layout_.has_next_free && end_block > layout_.next_free) {
      report_.pointer_problem(k, field.name, finding::runs_over_next_free, block, path_, layout_.next_free);
      hold(block, end_block, own);
      return;
    }
    mark_used(blocks_, block, end_block);
    return;
  }
  // The earliest record whose memo holds the shared block: the sound memo's first pointer, or
  // the holder of a memo that got a line.
  first_pointer holder{std::numeric_limits<std::uint32_t>::max(), 0};
  for (const held_memo& held : held_) {
    if (held.start <= shared && shared < held.end && held.holder.record < holder.record) holder = held.holder;
  }
  if (first_used(blocks_, shared, shared + 1) == shared) {
    first_pointer sound{};
    switch (find_pointer(holding_start(blocks_, shared), k, sound)) {
      case lookup::failed:
        report_.record_unreadable(looked_through_, table_file_.last_failure());
        ended_ = true;
        return;
      case lookup::not_found:  // the table changed meanwhile
        break;
      case lookup::found:
        if (sound.record < holder.record) holder = sound;
        break;
    }
  }
  // A memo reported as used twice still holds its blocks.
  hold(block, end_block, own);
  if (holder.record == std::numeric_limits<std::uint32_t>::max()) return;  // nothing to name
  report_.memo_used_twice(holder.record, k, shared, fields_[holder.field].name, field.name);
}

}  // namespace scrubtab
