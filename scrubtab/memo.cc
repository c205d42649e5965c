#include "scrubtab/memo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "scrubtab/screen.h"
#include "scrubtab/settings.h"

namespace scrubtab {
namespace {

unsigned long long as_printed(std::uint64_t value) { return static_cast<unsigned long long>(value); }

// Ends the memo check after a read of the memo file failed.
void read_failed(scrub_run& run, memo_check& memo) {
  run.host.print_error(memo.path);
  run.system_failed = true;
  run.memo = nullptr;
}

// The start of a line about a pointer field of record k (from 0); the caller ends the line.
void print_field(const scrub_run& run, std::uint64_t k, const pointer_field& field) {
  run.host.print("%s: Record %u: Field %s", run.table_path.c_str(),
                 static_cast<unsigned>(static_cast<std::uint32_t>(k + 1)), field.name);
}

enum class extent { found, runs_past, no_mark, failed };

// Where the memo that starts at byte `start` (inside the file) ends: `end` is the offset past
// its last byte.
extent find_memo_end(memo_check& memo, std::uint64_t start, std::uint64_t& end) {
  std::span<const std::uint8_t> bytes;
  if (memo.format != dbf::memo_format::dbase_iii) {
    if (!read_memo(memo, start, 8, bytes)) return extent::failed;
    const std::uint8_t* head = bytes.data();
    if (memo.format == dbf::memo_format::dbase_iv) {
      if (bytes.size() < 4 || std::memcmp(head, dbf::dbase_iv_memo_mark, sizeof dbf::dbase_iv_memo_mark) != 0)
        return extent::no_mark;
      if (bytes.size() < 8) return extent::runs_past;
      // The length counts the eight bytes of the mark and itself.
      end = start +
            std::max<std::uint64_t>(dbf::get_u32(head + dbf::dbase_iv_memo_length_at), dbf::memo_head_bytes);
    } else {
      if (bytes.size() < 8) return extent::runs_past;
      end = start + dbf::memo_head_bytes + dbf::get_u32_big(head + dbf::foxpro_memo_length_at);
    }
    return end <= memo.file_size ? extent::found : extent::runs_past;
  }
  // dBase III: the memo runs to the first 0x1A 0x1A.
  bool after_1a = false;  // the byte before the piece was a 0x1A
  for (std::uint64_t at = start; at < memo.file_size;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(memo_window_bytes, memo.file_size - at));
    if (!read_memo(memo, at, want, bytes)) return extent::failed;
    if (bytes.empty()) break;  // the file is shorter now than when it was opened
    const std::uint8_t* first = bytes.data();
    const std::size_t n = bytes.size();
    if (after_1a && first[0] == 0x1A) {
      end = at + 1;
      return extent::found;
    }
    for (const std::uint8_t* p = first; (p = static_cast<const std::uint8_t*>(
                                             std::memchr(p, 0x1A, n - static_cast<std::size_t>(p - first))));
         ++p) {
      if (p + 1 == first + n) break;
      if (p[1] == 0x1A) {
        end = at + static_cast<std::uint64_t>(p - first) + 2;
        return extent::found;
      }
    }
    after_1a = first[n - 1] == 0x1A;
    at += n;
  }
  return extent::runs_past;
}

// The bits of word w of a block bitmap that stand for blocks in [first, end).
std::uint64_t blocks_in_word(std::uint64_t w, std::uint64_t first, std::uint64_t end) {
  const std::uint64_t from = first > w * 64 ? first - w * 64 : 0;
  const std::uint64_t to = std::min<std::uint64_t>(end - w * 64, 64);
  const std::uint64_t below_to = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & ~((std::uint64_t{1} << from) - 1);
}

// The first block of [first, end) already held by a memo, or `end` when there is none. A memo
// mostly covers a block or a few, so this looks at a word or two of the bitmap.
std::uint64_t first_used(const memo_check& memo, std::uint64_t first, std::uint64_t end) {
  const std::uint64_t last_word = std::min<std::uint64_t>((end - 1) / 64 + 1, memo.used.size());
  for (std::uint64_t w = first / 64; w < last_word; ++w) {
    const std::uint64_t held = memo.used[w] & blocks_in_word(w, first, end);
    if (held != 0) return w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(held));
  }
  return end;
}

void set_bit(std::vector<std::uint64_t>& bits, std::uint64_t b) {
  if (b / 64 >= bits.size()) bits.resize(b / 64 + 1);
  bits[b / 64] |= std::uint64_t{1} << (b % 64);
}

void mark_used(memo_check& memo, std::uint64_t first, std::uint64_t end) {
  if ((end + 63) / 64 > memo.used.size()) memo.used.resize((end + 63) / 64);
  for (std::uint64_t w = first / 64; w <= (end - 1) / 64; ++w) memo.used[w] |= blocks_in_word(w, first, end);
  set_bit(memo.starts, first);
}

// The first block of the sound memo that holds block b: the last start at or before it, since
// the sound memos never share a block.
std::uint64_t holding_start(const memo_check& memo, std::uint64_t b) {
  for (std::uint64_t w = std::min<std::uint64_t>(b / 64, memo.starts.size() - 1) + 1; w-- > 0;) {
    std::uint64_t bits = memo.starts[w];
    if (w == b / 64) bits &= b % 64 == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << (b % 64)) - 1;
    if (bits != 0) return w * 64 + 63 - static_cast<std::uint64_t>(__builtin_clzll(bits));
  }
  return b;
}

enum class lookup { found, not_found, failed };

// Finds the first checked record up to record k (from 0) with a pointer at block `start`, reading
// the table's records on from where the last search stopped. The table may have changed
// meanwhile, so the record may not be found.
lookup find_pointer(memo_check& memo, std::uint64_t start, std::uint64_t k,
                    memo_check::first_pointer& found) {
  const std::size_t size = memo.record_size;
  const std::size_t per_read = std::max<std::size_t>(1, memo_window_bytes / size);
  std::vector<std::uint8_t> records;
  for (;;) {
    const auto known = memo.pointed_at.find(start);
    if (known != memo.pointed_at.end()) {
      found = known->second;
      return lookup::found;
    }
    if (memo.looked_through > k) return lookup::not_found;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(per_read, k + 1 - memo.looked_through));
    records.resize(n * size);
    const auto at = dbf::record_start(memo.header_size, memo.record_size, memo.looked_through);
    const std::int64_t got = platform::read_fully_at(*memo.table_file, records.data(), records.size(),
                                                     static_cast<std::int64_t>(at));
    if (got < 0) return lookup::failed;
    const std::size_t whole = static_cast<std::size_t>(got) / size;
    for (std::size_t r = 0; r < whole; ++r) {
      const std::uint8_t* record = records.data() + r * size;
      if (memo.skip_deleted && record[0] == dbf::deleted_marker) continue;
      for (std::size_t i = 0; i < memo.fields.size(); ++i) {
        const pointer_field& field = memo.fields[i];
        if (std::size_t{field.record_offset} + field.width > size) continue;
        std::uint64_t block = 0;
        if (dbf::read_pointer(record + field.record_offset, field.width, block) != dbf::pointer_value::block)
          continue;
        memo.pointed_at.try_emplace(
            block, memo_check::first_pointer{static_cast<std::uint32_t>(memo.looked_through + r + 1),
                                             static_cast<std::uint16_t>(i)});
      }
    }
    memo.looked_through += n;
    if (whole < n) memo.looked_through = k + 1;  // the table ends sooner now
  }
}

// Checks the pointer field `field` of record k (from 0), whose bytes are at `bytes`.
void check_pointer(scrub_run& run, memo_check& memo, const pointer_field& field, const std::uint8_t* bytes,
                   std::uint64_t k) {
  const std::uint64_t size = memo.layout.block_size;
  std::uint64_t block = 0;
  const dbf::pointer_value value = dbf::read_pointer(bytes, field.width, block);
  if (value == dbf::pointer_value::none) return;
  ++run.problem_count;  // given back below when the memo is sound
  if (value == dbf::pointer_value::invalid) {
    print_field(run, k, field);
    run.host.print(" holds an invalid memo block number.\n");
    return;
  }
  const std::uint64_t start = block * size;
  const bool in_header =
      memo.format == dbf::memo_format::foxpro ? start < dbf::memo_header_bytes : block == 0;
  if (in_header) {
    print_field(run, k, field);
    run.host.print(" points at memo block %llu inside the header of %s.\n", as_printed(block),
                   memo.path.c_str());
    return;
  }
  if (start >= memo.file_size) {
    print_field(run, k, field);
    run.host.print(" points at memo block %llu past the end of %s.\n", as_printed(block), memo.path.c_str());
    return;
  }
  if (memo.layout.has_next_free && block >= memo.layout.next_free) {
    print_field(run, k, field);
    run.host.print(" points at memo block %llu at or past the next free block %llu.\n", as_printed(block),
                   as_printed(memo.layout.next_free));
    return;
  }
  std::uint64_t end = 0;
  switch (find_memo_end(memo, start, end)) {
    case extent::failed:
      --run.problem_count;
      read_failed(run, memo);
      return;
    case extent::no_mark:
      print_field(run, k, field);
      run.host.print(": memo block %llu has no memo mark.\n", as_printed(block));
      return;
    case extent::runs_past:
      print_field(run, k, field);
      run.host.print(": the memo at block %llu runs past the end of %s.\n", as_printed(block),
                     memo.path.c_str());
      return;
    case extent::found:
      break;
  }
  const std::uint64_t end_block = std::max(block + 1, (end + size - 1) / size);
  const std::uint64_t shared = first_used(memo, block, end_block);
  if (shared == end_block) {
    --run.problem_count;
    mark_used(memo, block, end_block);
    return;
  }
  memo_check::first_pointer holder{};
  switch (find_pointer(memo, holding_start(memo, shared), k, holder)) {
    case lookup::failed:
      --run.problem_count;
      run.host.print_error(run.table_path + ": Record " +
                           std::to_string(static_cast<std::uint32_t>(memo.looked_through + 1)) +
                           ": cannot read");
      run.system_failed = true;
      run.memo = nullptr;
      return;
    case lookup::not_found:  // the table changed meanwhile: nothing to name
      --run.problem_count;
      return;
    case lookup::found:
      break;
  }
  run.host.print("%s: Records %u and %u: memo block %llu is used twice (Field %s, Field %s).\n",
                 run.table_path.c_str(), unsigned{holder.record},
                 static_cast<unsigned>(static_cast<std::uint32_t>(k + 1)), as_printed(shared),
                 memo.fields[holder.field].name, field.name);
}

}  // namespace

bool read_memo(memo_check& memo, std::uint64_t at, std::size_t count, std::span<const std::uint8_t>& bytes) {
  const std::uint64_t held_end = memo.window_start + memo.window.size();
  const std::uint64_t want_end = std::min<std::uint64_t>(at + count, memo.file_size);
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

bool open_memo(scrub_run& run, const loaded_table& table, memo_check& memo) {
  for (const field_slot& field : table.field_table) {
    if (!dbf::holds_memo_pointer(table.version, field.type, field.width)) continue;
    pointer_field pointer{field.record_offset, field.width, {}};
    std::memcpy(pointer.name, field.name, sizeof pointer.name);
    memo.fields.push_back(pointer);
  }
  if (memo.fields.empty()) return false;
  memo.format = dbf::memo_format_of(table.version);
  memo.table_file = table.file.get();
  memo.header_size = table.header.header_size;
  memo.record_size = table.header.record_size;
  memo.skip_deleted = run.settings.set_deleted != 0;
  memo.path = dbf::memo_path_of(run.table_path, memo.format);
  memo.file = run.host.open(memo.path, platform::open_mode::read_shared);
  if (!memo.file) {
    if (run.host.last_failure_was_missing()) {
      ++run.problem_count;
      run.host.print("%s: memo file %s not found.\n", run.table_path.c_str(), memo.path.c_str());
    } else {
      run.host.print_error(memo.path);
      run.system_failed = true;
    }
    return false;
  }
  // The report would land in the memo file, which is never to be written.
  if (platform::refused_as_own_output(run.host, *memo.file, memo.path)) {
    run.system_failed = true;
    return false;
  }
  std::uint8_t header[dbf::memo_header_bytes];
  const std::int64_t size = memo.file->size();
  const std::int64_t got = size < 0 ? -1 : platform::read_fully_at(*memo.file, header, sizeof header, 0);
  if (got < 0) {
    run.host.print_error(memo.path);
    run.system_failed = true;
    return false;
  }
  memo.file_size = static_cast<std::uint64_t>(size);
  memo.layout = dbf::decode_memo_header(memo.format, header, static_cast<std::size_t>(got));
  if (!memo.layout.valid) {
    ++run.problem_count;
    run.host.print("%s: memo file %s has an invalid header.\n", run.table_path.c_str(), memo.path.c_str());
    return false;
  }
  return true;
}

std::vector<pointer_field> pointer_fields_inside(const memo_check& memo, std::uint16_t record_size) {
  std::vector<pointer_field> inside;
  for (const pointer_field& field : memo.fields) {
    if (std::size_t{field.record_offset} + field.width <= record_size) inside.push_back(field);
  }
  return inside;
}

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

void check_memo_pointers(scrub_run& run, memo_check& memo, const std::uint8_t* record,
                         std::uint16_t record_size, std::uint64_t k) {
  for (std::size_t i = 0; i < memo.fields.size() && run.memo != nullptr; ++i) {
    const pointer_field& field = memo.fields[i];
    // A pointer that a damaged header places partly past the end of the record is not examined.
    if (std::size_t{field.record_offset} + field.width > record_size) continue;
    check_pointer(run, memo, field, record + field.record_offset, k);
  }
}

void check_kept_pointers(scrub_run& run, memo_check& memo, const std::vector<pointer_field>& fields,
                         const std::uint8_t* kept, std::uint64_t k) {
  const std::uint8_t* bytes = kept + 1;
  for (std::size_t i = 0; i < fields.size() && run.memo != nullptr; bytes += fields[i].width, ++i) {
    check_pointer(run, memo, fields[i], bytes, k);
  }
}

}  // namespace scrubtab
