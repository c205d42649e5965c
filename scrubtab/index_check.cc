#include "scrubtab/index_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "dbf/bytes.h"
#include "dbf/dbf.h"
#include "dbf/index_file.h"
#include "dbf/names.h"
#include "scrubtab/key_expression.h"

namespace scrubtab {
namespace {

// Lines of each kind about records, at most, before "and K more such records.".
constexpr std::size_t shown_records = 10;
// No index tree is deeper than this; a deeper walk is a cycle the visited pages did not catch.
constexpr int deepest = 64;

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The extension of a path's last component, upper-cased; "" when it has none.
std::string extension_of(const std::string& path) {
  std::size_t component = path.size();
  while (component > 0 && !is_separator(path[component - 1])) --component;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < component) return "";
  return dbf::ascii_upper(path.substr(dot + 1));
}

// The table's path with the extension of its last component replaced by `extension`.
std::string beside_table(const std::string& table_path, const char* extension) {
  std::size_t component = table_path.size();
  while (component > 0 && !is_separator(table_path[component - 1])) --component;
  const std::size_t dot = table_path.rfind('.');
  const std::size_t stem = dot != std::string::npos && dot >= component ? dot : table_path.size();
  return table_path.substr(0, stem) + extension;
}

std::string hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "0x" + text;
}

// One bit per record of the table (or per page of a file), taken from memory when the first is
// set, so that the kinds of finding that do not occur cost nothing.
class bit_set {
 public:
  explicit bit_set(std::uint64_t size) : size_(size) {}
  bool test(std::uint64_t i) const { return !words_.empty() && (words_[i / 64] >> (i % 64) & 1) != 0; }
  void set(std::uint64_t i) {
    if (words_.empty()) words_.assign((size_ + 63) / 64, 0);
    words_[i / 64] |= std::uint64_t{1} << (i % 64);
  }

 private:
  std::uint64_t size_;
  std::vector<std::uint64_t> words_;
};

// What an index tells of the table's records: those it holds once, twice, and past the end.
class record_marks {
 public:
  explicit record_marks(std::uint64_t records)
      : records_(records),
        seen_(records + 1),
        twice_(records + 1),
        stale_(records + 1),
        excluded_(records + 1) {}

  bool holds(std::uint64_t n) const { return n >= 1 && n <= records_ && seen_.test(n); }
  void stale(std::uint64_t n) { stale_.set(n); }
  void excluded(std::uint64_t n) { excluded_.set(n); }
  std::uint64_t records() const { return records_; }

  void add(std::uint32_t record) {
    if (record == 0 || record > records_) {
      if (past_end_.size() < shown_records) past_end_.push_back(record);
      ++past_end_count_;
    } else if (seen_.test(record)) {
      twice_.set(record);
    } else {
      seen_.set(record);
    }
  }

  // Prints the lines about the records: those past the end, those lacking (when the index must
  // hold every record, or every record `should_hold` names), those held twice, those whose key is
  // stale and those held that the FOR condition excludes, each kind in record order, at most ten
  // of each.
  void report_on(report& report, const std::string& index, bool complete,
                 const std::function<bool(std::uint64_t)>& should_hold = {}) const {
    for (const std::uint32_t record : past_end_) report.index_record_past_end(index, record);
    if (past_end_count_ > past_end_.size())
      report.index_more_records(index, past_end_count_ - past_end_.size());
    if (complete || should_hold) {
      report_each(
          report, index, [&](std::uint64_t n) { return !seen_.test(n) && (!should_hold || should_hold(n)); },
          kind::lacks);
    }
    report_each(
        report, index, [this](std::uint64_t n) { return twice_.test(n); }, kind::twice);
    report_each(
        report, index, [this](std::uint64_t n) { return stale_.test(n); }, kind::stale);
    report_each(
        report, index, [this](std::uint64_t n) { return excluded_.test(n); }, kind::excluded);
  }

 private:
  enum class kind { lacks, twice, stale, excluded };

  template <typename predicate>
  void report_each(report& report, const std::string& index, predicate holds, kind what) const {
    std::uint64_t found = 0;
    for (std::uint64_t n = 1; n <= records_; ++n) {
      if (!holds(n)) continue;
      if (++found > shown_records) continue;
      switch (what) {
        case kind::lacks:
          report.index_lacks(index, n);
          break;
        case kind::twice:
          report.index_twice(index, n);
          break;
        case kind::stale:
          report.index_stale_key(index, n);
          break;
        case kind::excluded:
          report.index_excluded(index, n);
          break;
      }
    }
    if (found > shown_records) report.index_more_records(index, found - shown_records);
  }

  std::uint64_t records_;
  bit_set seen_;
  bit_set twice_;
  bit_set stale_;
  bit_set excluded_;
  std::vector<std::uint32_t> past_end_;
  std::uint64_t past_end_count_ = 0;
};

// The most records whose keys are compared: their hashes take 1 GiB.
constexpr std::uint64_t most_compared_records = std::uint64_t{1} << 28;

// How an index stores the values of its keys.
enum class key_encoding { ntx, ndx, cdx };

// Compares each key an index holds with the key its record gives by the index's expression, and
// tells which records the index's FOR condition keeps.
class key_judge {
 public:
  key_judge(const checked_table& table, const std::string& alias, const std::string& key_text,
            const std::string& for_text, key_encoding encoding, std::size_t key_length, int decimals,
            bool upper_case)
      : table_(table),
        key_(key_text, table, alias),
        for_(for_text, table, alias),
        encoding_(encoding),
        key_length_(key_length),
        decimals_(decimals),
        upper_case_(upper_case),
        has_for_(!for_text.empty()) {
    if (!key_.evaluable()) {
      why_not_ = "keys not compared: the key expression " + key_text + " is not evaluated";
      return;
    }
    if (has_for_ && !for_.evaluable()) {
      why_not_ = "keys not compared: the FOR condition " + for_text + " is not evaluated";
      return;
    }
    // STR() without a width is the field's width or 10 as the language that wrote the index
    // takes it: the key length decides.
    if (table.header.record_count == 0 || !read(1)) return;
    bool evaluated = false;
    for (const bool ten : {false, true}) {
      const key_value v = key_.evaluate(record_.data(), 1, ten);
      if (v.width < 0) continue;
      evaluated = true;
      if (v.type != key_value::kind::text || v.text.size() == key_length_) {
        str_ten_ = ten;
        usable_ = true;
        return;
      }
      if (!key_.language_dependent()) break;
    }
    why_not_ = evaluated
                   ? "keys not compared: the key expression " + key_text + " does not give keys of " +
                         std::to_string(key_length) + " bytes"
                   : "keys not compared: the key expression " + key_text + " is not evaluated on record 1";
  }

  // Why the keys are not compared, or "".
  const std::string& why_not() const { return why_not_; }
  bool compares() const { return usable_ && why_not_.empty() && !failed_; }
  // Whether a read of the table failed, at which record (from 0) and why: the keys are then not
  // all compared, which the run must not pass off as a clean check.
  bool failed() const { return failed_; }
  std::uint64_t failed_at() const { return failed_at_; }
  const platform::failure& failure() const { return failure_; }
  bool filters() const { return compares() && has_for_; }

  // Takes the key at `stored` that the index holds for record n (among the table's records). The
  // tree gives its keys in their order, not the records': a hash of each is kept per record, 4
  // bytes, and compare_held() then reads the table once from the start. Two keys that share a
  // hash (one chance in 2^32) can only hide a stale key, never make one up.
  void judge(const std::uint8_t* stored, std::uint64_t n, const record_marks& marks) {
    if (!compares() || n == 0 || n > marks.records()) return;
    if (held_.empty()) {
      if (marks.records() > most_compared_records) {
        why_not_ = "keys not compared: the table's " + std::to_string(marks.records()) +
                   " records are more than the check keeps keys for";
        return;
      }
      held_.assign(marks.records() + 1, 0);
    }
    held_[n] = hash_of(stored);
  }

  // Compares the key of each record the index holds with the key its fields give, and tells
  // whether the FOR condition excludes it.
  void compare_held(record_marks& marks) {
    if (held_.empty()) return;
    // Character fields joined: the key is the record's own bytes.
    const auto joined = has_for_ ? std::vector<std::pair<std::size_t, std::size_t>>{} : key_.joined_fields();
    std::size_t joined_length = 0;
    for (const auto& range : joined) joined_length += range.second;
    const bool direct = !joined.empty() && joined_length == key_length_;
    for (std::uint64_t n = 1; n <= marks.records(); ++n) {
      if (!marks.holds(n) || !read(n)) continue;
      if (direct) {
        key_bytes_.clear();
        for (const auto& [offset, width] : joined)
          key_bytes_.insert(key_bytes_.end(), record_.begin() + offset, record_.begin() + offset + width);
        if (upper_case_) {
          for (std::uint8_t& b : key_bytes_) {
            if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
          }
        }
        if (hash_of(key_bytes_.data()) != held_[n]) marks.stale(n);
        continue;
      }
      if (has_for_ && !kept_now(n)) {
        marks.excluded(n);
        continue;
      }
      const key_value v = key_.evaluate(record_.data(), n, str_ten_);
      std::vector<std::uint8_t>& key = key_bytes_;
      if (v.width < 0 || !encode(v, key)) continue;  // not evaluated exactly on this record
      if (hash_of(key.data()) != held_[n]) marks.stale(n);
    }
    held_ = {};
  }

  // Whether the FOR condition keeps record n.
  bool kept(std::uint64_t n) { return read(n) && kept_now(n); }

 private:
  // A hash of a key's bytes, eight at a time, folded to 32 bits.
  std::uint32_t hash_of(const std::uint8_t* key) const {
    constexpr std::uint64_t factor = 0xFF51AFD7ED558CCD;
    std::uint64_t hash = 0x9E3779B97F4A7C15 ^ key_length_;
    std::size_t i = 0;
    for (; i + 8 <= key_length_; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, key + i, 8);
      hash = (hash ^ word) * factor;
      hash ^= hash >> 32;
    }
    if (i < key_length_) {
      std::uint64_t word = 0;
      std::memcpy(&word, key + i, key_length_ - i);
      hash = (hash ^ word) * factor;
      hash ^= hash >> 29;
    }
    hash *= factor;
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  bool kept_now(std::uint64_t n) {
    const key_value keep = for_.evaluate(record_.data(), n, str_ten_);
    return keep.width >= 0 && keep.type == key_value::kind::logical && keep.logical;
  }

  bool read(std::uint64_t n) {
    if (failed_) return false;
    const std::uint16_t size = table_.header.record_size;
    record_.resize(size);
    const auto at = dbf::record_start(table_.header.header_size, size, n - 1);
    if (at < window_start_ || at + size > window_start_ + window_.size()) {
      window_.assign(std::max<std::size_t>(64 * 1024, size), 0);
      const std::int64_t got = platform::read_fully_at(*table_.file, window_.data(), window_.size(),
                                                       static_cast<std::int64_t>(at));
      if (got < 0) {
        window_.clear();
        failed_ = true;
        failed_at_ = n - 1;
        failure_ = table_.file->last_failure();
        return false;
      }
      window_.resize(static_cast<std::size_t>(got));
      window_start_ = at;
      if (window_.size() < size) return false;
    }
    std::memcpy(record_.data(), window_.data() + (at - window_start_), size);
    return true;
  }

  static void put_ordered_double(std::vector<std::uint8_t>& key, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
    for (int i = 7; i >= 0; --i) key.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }

  bool encode(const key_value& v, std::vector<std::uint8_t>& key) const {
    using k = key_value::kind;
    key.clear();
    std::string text;
    switch (v.type) {
      case k::text:
        text = v.text;
        if (upper_case_) text = dbf::ascii_upper(text);
        break;
      case k::logical:
        text = v.logical ? "T" : "F";
        break;
      case k::date:
        if (encoding_ == key_encoding::ntx) {
          text = dtos_of(v.julian);
        } else if (key_length_ == 8) {
          if (encoding_ == key_encoding::cdx) {
            put_ordered_double(key, static_cast<double>(v.julian));
          } else {
            const double value = static_cast<double>(v.julian);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            for (int i = 0; i < 8; ++i) key.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
          }
          return true;
        } else {
          return false;
        }
        break;
      case k::number:
        if (encoding_ == key_encoding::ntx) {
          text = str_of(v.number, static_cast<int>(key_length_), decimals_);
          std::size_t at = 0;
          while (at < text.size() && text[at] == ' ') text[at++] = '0';
          if (at < text.size() && text[at] == '-') {
            text[at] = '0';
            for (char& c : text) {
              if (c >= '0' && c <= '9') c = static_cast<char>('0' - (c - '0') - 4);
            }
          }
        } else if (encoding_ == key_encoding::cdx && v.integer && key_length_ == 4) {
          const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(v.number)) + 0x80000000u;
          for (int i = 3; i >= 0; --i) key.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
          return true;
        } else if (key_length_ == 8) {
          if (encoding_ == key_encoding::cdx) {
            put_ordered_double(key, v.number);
          } else {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v.number, sizeof bits);
            for (int i = 0; i < 8; ++i) key.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
          }
          return true;
        } else {
          return false;
        }
        break;
    }
    if (text.size() > key_length_) return false;
    text.resize(key_length_, ' ');
    key.assign(text.begin(), text.end());
    return true;
  }

  const checked_table& table_;
  key_expression key_;
  key_expression for_;
  key_encoding encoding_;
  std::size_t key_length_;
  int decimals_;
  bool upper_case_;
  bool has_for_;
  bool str_ten_ = false;
  bool usable_ = false;
  std::string why_not_;
  std::vector<std::uint8_t> record_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;
  std::vector<std::uint32_t> held_;  // per record, the hash of the key the index holds for it
  bool failed_ = false;
  std::uint64_t failed_at_ = 0;
  platform::failure failure_;
  std::vector<std::uint8_t> key_bytes_;
};

// How the keys of an index are ordered.
struct key_order {
  bool descending = false;      // stored in descending order (an NTX DESCENDING index)
  bool doubles = false;         // NDX numeric and date keys: little-endian doubles
  bool ties_by_record = false;  // equal keys ascend by record number (NDX, CDX)
  bool unique = false;          // no key twice
  bool unchecked = false;       // keys of a collation's weights: their order is not checked
};

// The keys in the order the tree gives them, checked against the order the index keeps.
class key_sequence {
 public:
  key_sequence(key_order order, std::size_t key_length) : order_(order), previous_(key_length) {}

  // Adds the next key (key_length bytes) with its record, from `page`; false, with the reason
  // in `damage`, when it is out of order.
  bool add(const std::uint8_t* key, std::uint32_t record, std::uint64_t page, std::string& damage,
           std::string& note) {
    if (any_ && checking_ && !order_.unchecked) {
      const int by_key = compare(previous_.data(), key);
      const bool wrong = order_.descending ? by_key < 0 : by_key > 0;
      const bool tie_wrong = by_key == 0 && order_.ties_by_record && record < previous_record_;
      if (by_key == 0 && order_.unique) {
        damage = "page " + hex(page) + " holds a key twice, which a unique index does not";
        return false;
      }
      if (wrong || tie_wrong) {
        if (wrong && national_letters(previous_.data(), key)) {
          // An order of a national collation, not the bytes' own: not checked.
          note = "not checked for order: its keys are in an order of national letters";
          checking_ = false;
        } else {
          damage = "a key of page " + hex(page) + " is out of order";
          return false;
        }
      }
    }
    std::memcpy(previous_.data(), key, previous_.size());
    previous_record_ = record;
    any_ = true;
    return true;
  }

 private:
  int compare(const std::uint8_t* a, const std::uint8_t* b) const {
    if (order_.doubles && previous_.size() == 8) {
      double x = 0;
      double y = 0;
      std::uint64_t bits_x = dbf::get_u32(a) | std::uint64_t{dbf::get_u32(a + 4)} << 32;
      std::uint64_t bits_y = dbf::get_u32(b) | std::uint64_t{dbf::get_u32(b + 4)} << 32;
      std::memcpy(&x, &bits_x, sizeof x);
      std::memcpy(&y, &bits_y, sizeof y);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    return std::memcmp(a, b, previous_.size());
  }

  // Whether the first byte at which two keys differ is a letter above ASCII in either.
  bool national_letters(const std::uint8_t* a, const std::uint8_t* b) const {
    for (std::size_t i = 0; i < previous_.size(); ++i) {
      if (a[i] != b[i]) return a[i] >= 0x80 || b[i] >= 0x80;
    }
    return false;
  }

  key_order order_;
  std::vector<std::uint8_t> previous_;
  std::uint32_t previous_record_ = 0;
  bool any_ = false;
  bool checking_ = true;
};

// An index file being read, a page at a time.
struct index_reader {
  platform::host_file& file;
  std::uint64_t size;
  std::size_t page_bytes;
  bool failed = false;
  // The piece of the file read last, from `window_start`: the pages of a tree mostly lie near
  // one another, so they are read a piece at a time rather than one positioned read each.
  std::vector<std::uint8_t> window = {};
  std::uint64_t window_start = 0;
  // One copy of a page for each depth of the walk, which a page's walk keeps while it walks
  // its children.
  std::vector<std::vector<std::uint8_t>> at_depth = {};

  static constexpr std::size_t window_bytes = 256 * 1024;

  // The page at `offset` (page_bytes of it, zeros past the file's end), for the walk at `depth`;
  // null when the read failed (then `failed` is set).
  const std::uint8_t* page(std::uint64_t offset, int depth) {
    if (offset < window_start || offset + page_bytes > window_start + window.size()) {
      window.assign(std::max(window_bytes, page_bytes), 0);
      const std::int64_t got =
          platform::read_fully_at(file, window.data(), window.size(), static_cast<std::int64_t>(offset));
      if (got < 0) {
        failed = true;
        window.clear();
        return nullptr;
      }
      window.resize(std::max<std::size_t>(static_cast<std::size_t>(got), page_bytes), 0);
      window_start = offset;
    }
    if (at_depth.size() <= static_cast<std::size_t>(depth))
      at_depth.resize(static_cast<std::size_t>(depth) + 1);
    auto& copy = at_depth[static_cast<std::size_t>(depth)];
    copy.assign(window.begin() + static_cast<long>(offset - window_start),
                window.begin() + static_cast<long>(offset - window_start + page_bytes));
    return copy.data();
  }
};

// What a walk over one tree found.
struct walk_result {
  std::string damage;  // "" when the tree is sound
  std::string note;    // a line for standard error, not a problem
};

// The common rules of every tree: the page lies inside the file on a page boundary and is
// reached once; all leaves lie at one depth.
class tree_rules {
 public:
  tree_rules(std::uint64_t file_size, std::size_t page_bytes, std::uint64_t first_page)
      : file_size_(file_size),
        page_bytes_(page_bytes),
        first_page_(first_page),
        visited_(file_size / page_bytes + 1) {}

  // Whether the page at `offset` may be entered at `depth`; else the reason in `damage`.
  bool enter(std::uint64_t offset, int depth, std::string& damage) {
    if (offset < first_page_ || offset + page_bytes_ > file_size_) {
      damage = "page " + hex(offset) + " lies outside the file";
      return false;
    }
    if (offset % page_bytes_ != 0) {
      damage = "page " + hex(offset) + " does not lie on a page boundary";
      return false;
    }
    if (visited_.test(offset / page_bytes_)) {
      damage = "page " + hex(offset) + " is reached twice";
      return false;
    }
    if (depth > deepest) {
      damage = "the tree is deeper than any index";
      return false;
    }
    visited_.set(offset / page_bytes_);
    return true;
  }

  // Whether the walk reached the page at `offset`.
  bool reached(std::uint64_t offset) const {
    return offset % page_bytes_ == 0 && offset / page_bytes_ < file_size_ / page_bytes_ + 1 &&
           visited_.test(offset / page_bytes_);
  }

  // Whether a leaf at `depth` lies where the others do.
  bool leaf_at(std::uint64_t offset, int depth, std::string& damage) {
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    if (leaf_depth_ == depth) return true;
    damage = "the leaves do not all lie at one depth (page " + hex(offset) + ")";
    return false;
  }

 private:
  std::uint64_t file_size_;
  std::size_t page_bytes_;
  std::uint64_t first_page_;
  bit_set visited_;
  int leaf_depth_ = -1;
};

// ---- NTX ----------------------------------------------------------------------------------

struct ntx_header {
  std::uint16_t signature = 0;
  std::uint64_t root = 0;
  std::uint16_t key_length = 0;
  std::uint16_t item_size = 0;
  std::uint16_t max_items = 0;
  bool descending = false;
  bool unique = false;
  bool large_file = false;
  bool complete = true;  // no FOR condition, not partial, custom or multi-key
};

struct ntx_walk {
  index_reader& reader;
  const ntx_header& header;
  tree_rules rules;
  key_sequence keys;
  record_marks& marks;
  walk_result result;
  key_judge* judge = nullptr;  // compares the keys with the records, when set

  std::uint64_t pointer(std::uint32_t value) const {
    return header.large_file ? std::uint64_t{value} * dbf::ntx_page_bytes : value;
  }

  // Follows the free list from `first`: a free page names the next in its first item's child
  // pointer. A page of the tree on it would be handed out while the tree still uses it. The list
  // ends at 0, at a page outside the file, or where it runs in a circle.
  void free_list(std::uint64_t first) {
    bit_set on_list(reader.size / dbf::ntx_page_bytes + 1);
    for (std::uint64_t page = first; page != 0 && page % dbf::ntx_page_bytes == 0 &&
                                     page + dbf::ntx_page_bytes <= reader.size &&
                                     !on_list.test(page / dbf::ntx_page_bytes);) {
      if (rules.reached(page)) {
        result.damage = "page " + hex(page) + " is both in the tree and on the free list";
        return;
      }
      on_list.set(page / dbf::ntx_page_bytes);
      const std::uint8_t* bytes = reader.page(page, 0);
      if (bytes == nullptr) return;
      const std::uint16_t item = dbf::get_u16(bytes + 2);
      if (item + 4u > dbf::ntx_page_bytes) return;
      page = pointer(dbf::get_u32(bytes + item));
    }
  }

  // Walks the page at `offset` in key order: each child before its key, the last child after.
  bool walk(std::uint64_t offset, int depth) {
    if (!rules.enter(offset, depth, result.damage)) return false;
    const std::uint8_t* bytes = reader.page(offset, depth);
    if (bytes == nullptr) return false;
    const std::uint16_t count = dbf::get_u16(bytes);
    if (count > header.max_items) {
      result.damage = "page " + hex(offset) + " holds " + std::to_string(count) + " keys, more than its " +
                      std::to_string(header.max_items);
      return false;
    }
    // The offset table holds max_items + 1 entries after the count; the items follow it.
    const std::size_t items_start = 2 + (std::size_t{header.max_items} + 1) * 2;
    std::vector<std::uint16_t> at(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
      at[i] = dbf::get_u16(bytes + 2 + i * 2);
      if (at[i] < items_start || at[i] + header.item_size > dbf::ntx_page_bytes) {
        result.damage = "the offset table of page " + hex(offset) + " points outside its items";
        return false;
      }
    }
    const bool leaf = dbf::get_u32(bytes + at[0]) == 0;
    if (leaf && !rules.leaf_at(offset, depth, result.damage)) return false;
    for (std::size_t i = 0; i <= count; ++i) {
      const std::uint8_t* item = bytes + at[i];
      const std::uint32_t child = dbf::get_u32(item);
      if ((child == 0) != leaf) {
        result.damage = "page " + hex(offset) + " mixes items with and without children";
        return false;
      }
      if (!leaf && !walk(pointer(child), depth + 1)) return false;
      if (i == count) break;  // the last item holds only the rightmost child
      const std::uint32_t record = dbf::get_u32(item + 4);
      if (!keys.add(item + 8, record, offset, result.damage, result.note)) return false;
      marks.add(record);
      if (judge != nullptr) judge->judge(item + 8, record, marks);
    }
    return true;
  }
};

// ---- NDX ----------------------------------------------------------------------------------

struct ndx_header {
  std::uint64_t root = 0;  // a block number
  std::uint16_t key_length = 0;
  std::uint16_t keys_per_block = 0;
  std::uint16_t item_size = 0;
  bool numeric = false;
  bool unique = false;
};

struct ndx_walk {
  index_reader& reader;
  const ndx_header& header;
  tree_rules rules;
  key_sequence keys;
  record_marks& marks;
  walk_result result;
  key_judge* judge = nullptr;  // compares the keys with the records, when set

  bool walk(std::uint64_t block, int depth) {
    const std::uint64_t offset = block * dbf::ndx_block_bytes;
    if (block == 0 || !rules.enter(offset, depth, result.damage)) {
      if (result.damage.empty()) result.damage = "a block points at the header";
      return false;
    }
    const std::uint8_t* bytes = reader.page(offset, depth);
    if (bytes == nullptr) return false;
    const std::uint32_t count = dbf::get_u32(bytes);
    if (count > header.keys_per_block) {
      result.damage = "block " + std::to_string(block) + " holds " + std::to_string(count) +
                      " keys, more than its " + std::to_string(header.keys_per_block);
      return false;
    }
    const std::uint8_t* items = bytes + 4;
    const bool leaf = count == 0 || dbf::get_u32(items) == 0;
    if (leaf) {
      if (!rules.leaf_at(offset, depth, result.damage)) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* item = items + std::size_t{i} * header.item_size;
        const std::uint32_t record = dbf::get_u32(item + 4);
        if (!keys.add(item + 8, record, offset, result.damage, result.note)) return false;
        marks.add(record);
        if (judge != nullptr) judge->judge(item + 8, record, marks);
      }
      return true;
    }
    // An interior block has count + 1 children, the last in an item of its own.
    if (4 + (std::size_t{count} + 1) * header.item_size > dbf::ndx_block_bytes) {
      result.damage = "block " + std::to_string(block) + " holds more children than fit in it";
      return false;
    }
    for (std::uint32_t i = 0; i <= count; ++i) {
      const std::uint32_t child = dbf::get_u32(items + std::size_t{i} * header.item_size);
      if (child == 0) {
        result.damage = "block " + std::to_string(block) + " mixes items with and without children";
        return false;
      }
      if (!walk(child, depth + 1)) return false;
    }
    return true;
  }
};

// ---- CDX and compact IDX -------------------------------------------------------------------

// The layout of a CDX file's pages: FoxPro's of 512 bytes and byte offsets, or the xBase
// runtime's variant ("RCHB" in the first header), whose pages may be larger and, in a large file,
// are pointed at by page number.
struct cdx_layout {
  std::size_t page_bytes = dbf::cdx_page_bytes;
  bool page_numbers = false;
  bool runtime = false;
  std::uint64_t pointer(std::uint32_t value) const {
    return page_numbers ? std::uint64_t{value} * page_bytes : value;
  }
};

struct cdx_tag_header {
  std::uint64_t root = 0;
  std::uint16_t key_length = 0;
  std::uint8_t options = 0;
  bool descending = false;
  std::string key_expression;
  std::string for_expression;
  std::string collation;     // "" or MACHINE for the bytes' own order
  bool ignore_case = false;  // the runtime's tags: the keys are upper-cased
};

// The fill of the bytes a compact leaf trims from a key's end: blanks for character keys, 0x00
// for the others, which the key expression tells.
std::uint8_t trailing_fill(const std::string& expression, const checked_table& table) {
  std::string name = dbf::ascii_upper(expression);
  const std::size_t arrow = name.find("->");
  if (arrow != std::string::npos) name = name.substr(arrow + 2);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (const field_slot& field : table.field_table) {
    if (dbf::ascii_upper(field.name) != name) continue;
    return field.type == dbf::character_type ? ' ' : 0;
  }
  return ' ';  // expressions of text: concatenations, STR(), DTOS(), UPPER() and the like
}

struct cdx_walk {
  index_reader& reader;
  const cdx_layout& layout;
  const cdx_tag_header& header;
  std::uint8_t fill;
  tree_rules rules;
  key_sequence keys;
  record_marks* marks;  // null for the tag of tags
  walk_result result;
  // The tags a tag of tags names: their names and header offsets.
  std::vector<std::pair<std::string, std::uint32_t>> tags;
  // Per depth, the last page seen there and the right sibling it named.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> last_at_depth;
  key_judge* judge = nullptr;  // compares the keys with the records, when set

  bool siblings(std::uint64_t offset, int depth, std::uint32_t left, std::uint32_t right) {
    if (last_at_depth.size() <= static_cast<std::size_t>(depth)) {
      last_at_depth.resize(static_cast<std::size_t>(depth) + 1, {dbf::cdx_no_page, dbf::cdx_no_page});
    }
    auto& [last, last_right] = last_at_depth[static_cast<std::size_t>(depth)];
    const std::uint32_t expected_left = static_cast<std::uint32_t>(last);
    if (left != expected_left || (last != dbf::cdx_no_page && last_right != offset)) {
      result.damage = "the sibling links of page " + hex(offset) + " do not agree with the tree";
      return false;
    }
    last = offset;
    last_right = right;
    return true;
  }

  // Whether the last page at each depth ends its chain.
  bool chains_end() {
    for (const auto& [last, right] : last_at_depth) {
      if (last != dbf::cdx_no_page && right != dbf::cdx_no_page) {
        result.damage = "the sibling links of page " + hex(last) + " do not agree with the tree";
        return false;
      }
    }
    return true;
  }

  bool key(const std::uint8_t* bytes, std::uint32_t record, std::uint64_t offset) {
    if (!keys.add(bytes, record, offset, result.damage, result.note)) return false;
    if (marks != nullptr) {
      marks->add(record);
      if (judge != nullptr) judge->judge(bytes, record, *marks);
    } else {
      const std::uint8_t* end = std::find(bytes, bytes + header.key_length, 0);
      std::string name(bytes, end);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      tags.push_back({dbf::printable_name(name), record});
    }
    return true;
  }

  bool leaf(const std::uint8_t* bytes, std::uint64_t offset, std::uint16_t count) {
    const std::uint32_t record_mask = dbf::get_u32(bytes + dbf::cdx_leaf_record_mask_at);
    const std::uint8_t duplicate_mask = bytes[dbf::cdx_leaf_duplicate_mask_at];
    const std::uint8_t trailing_mask = bytes[dbf::cdx_leaf_trailing_mask_at];
    const unsigned record_bits = bytes[dbf::cdx_leaf_record_bits_at];
    const unsigned duplicate_bits = bytes[dbf::cdx_leaf_duplicate_bits_at];
    const unsigned entry_bytes = bytes[dbf::cdx_leaf_entry_bytes_at];
    const std::size_t key_length = header.key_length;
    if (entry_bytes == 0 || entry_bytes > 8 ||
        record_bits + duplicate_bits + bytes[dbf::cdx_leaf_trailing_bits_at] > 64 ||
        dbf::cdx_leaf_entries_at + std::size_t{count} * entry_bytes > layout.page_bytes) {
      result.damage = "leaf page " + hex(offset) + " has an invalid layout";
      return false;
    }
    std::vector<std::uint8_t> current(key_length, fill);
    std::size_t tail = layout.page_bytes;  // the keys' bytes lie from the end downwards
    for (std::uint16_t i = 0; i < count; ++i) {
      std::uint64_t entry = 0;
      for (unsigned b = 0; b < entry_bytes; ++b) {
        entry |= std::uint64_t{bytes[dbf::cdx_leaf_entries_at + std::size_t{i} * entry_bytes + b]} << (8 * b);
      }
      const auto record = static_cast<std::uint32_t>(entry & record_mask);
      const std::size_t duplicate = (entry >> record_bits) & duplicate_mask;
      const std::size_t trailing = (entry >> (record_bits + duplicate_bits)) & trailing_mask;
      if (duplicate + trailing > key_length || tail < dbf::cdx_leaf_entries_at +
                                                          std::size_t{count} * entry_bytes +
                                                          (key_length - duplicate - trailing)) {
        result.damage = "leaf page " + hex(offset) + " holds keys that do not fit in it";
        return false;
      }
      const std::size_t stored = key_length - duplicate - trailing;
      tail -= stored;
      std::memcpy(current.data() + duplicate, bytes + tail, stored);
      std::fill(current.begin() + static_cast<long>(duplicate + stored), current.end(), fill);
      if (!key(current.data(), record, offset)) return false;
    }
    const std::uint16_t free_space = dbf::get_u16(bytes + dbf::cdx_leaf_free_at);
    if (free_space != tail - dbf::cdx_leaf_entries_at - std::size_t{count} * entry_bytes) {
      result.damage = "leaf page " + hex(offset) + " declares free space its keys do not leave";
      return false;
    }
    return true;
  }

  bool walk(std::uint64_t offset, int depth) {
    if (!rules.enter(offset, depth, result.damage)) return false;
    const std::uint8_t* bytes = reader.page(offset, depth);
    if (bytes == nullptr) return false;
    const std::uint16_t attributes = dbf::get_u16(bytes + dbf::cdx_attributes_at);
    const std::uint16_t count = dbf::get_u16(bytes + dbf::cdx_key_count_at);
    const std::uint32_t left = dbf::get_u32(bytes + dbf::cdx_left_at);
    const std::uint32_t right = dbf::get_u32(bytes + dbf::cdx_right_at);
    const auto link = [this](std::uint32_t value) {
      return value == dbf::cdx_no_page ? value : static_cast<std::uint32_t>(layout.pointer(value));
    };
    if (!siblings(offset, depth, link(left), link(right))) {
      return false;
    }
    if ((attributes & 2) != 0) {
      if (!rules.leaf_at(offset, depth, result.damage)) return false;
      return leaf(bytes, offset, count);
    }
    const std::size_t item = std::size_t{header.key_length} + 8;
    if (count == 0 || dbf::cdx_interior_items_at + std::size_t{count} * item > layout.page_bytes) {
      result.damage =
          "page " + hex(offset) + " holds " + std::to_string(count) + " keys, which do not fit in it";
      return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = bytes + dbf::cdx_interior_items_at + std::size_t{i} * item;
      if (!walk(layout.pointer(dbf::get_u32_big(entry + header.key_length + 4)), depth + 1)) return false;
    }
    return true;
  }
};

// ---- uncompressed IDX ------------------------------------------------------------------------

struct idx_walk {
  index_reader& reader;
  std::size_t key_length;
  tree_rules rules;
  key_sequence keys;
  record_marks& marks;
  walk_result result;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> last_at_depth;
  key_judge* judge = nullptr;  // compares the keys with the records, when set

  bool walk(std::uint64_t offset, int depth) {
    if (!rules.enter(offset, depth, result.damage)) return false;
    const std::uint8_t* bytes = reader.page(offset, depth);
    if (bytes == nullptr) return false;
    const std::uint16_t attributes = dbf::get_u16(bytes + dbf::cdx_attributes_at);
    const std::uint16_t count = dbf::get_u16(bytes + dbf::cdx_key_count_at);
    const std::size_t item = key_length + 4;
    if (dbf::cdx_interior_items_at + std::size_t{count} * item > dbf::cdx_page_bytes) {
      result.damage =
          "node " + hex(offset) + " holds " + std::to_string(count) + " keys, which do not fit in it";
      return false;
    }
    if (last_at_depth.size() <= static_cast<std::size_t>(depth)) {
      last_at_depth.resize(static_cast<std::size_t>(depth) + 1, {dbf::cdx_no_page, dbf::cdx_no_page});
    }
    auto& [last, last_right] = last_at_depth[static_cast<std::size_t>(depth)];
    if (dbf::get_u32(bytes + dbf::cdx_left_at) != static_cast<std::uint32_t>(last) ||
        (last != dbf::cdx_no_page && last_right != offset)) {
      result.damage = "the sibling links of node " + hex(offset) + " do not agree with the tree";
      return false;
    }
    last = offset;
    last_right = dbf::get_u32(bytes + dbf::cdx_right_at);
    const bool leaf = (attributes & 2) != 0;
    if (leaf && !rules.leaf_at(offset, depth, result.damage)) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = bytes + dbf::cdx_interior_items_at + std::size_t{i} * item;
      const std::uint32_t pointer = dbf::get_u32_big(entry + key_length);
      if (leaf) {
        if (!keys.add(entry, pointer, offset, result.damage, result.note)) return false;
        marks.add(pointer);
        if (judge != nullptr) judge->judge(entry, pointer, marks);
      } else if (!walk(pointer, depth + 1)) {
        return false;
      }
    }
    return true;
  }
};

// ---- MDX ----------------------------------------------------------------------------------

struct mdx_walk {
  index_reader& reader;
  std::size_t item_length;
  std::size_t max_keys;
  std::size_t key_length;
  tree_rules rules;
  key_sequence keys;
  record_marks& marks;
  walk_result result;

  bool walk(std::uint64_t page, int depth) {
    const std::uint64_t offset = page * dbf::mdx_page_bytes;
    if (!rules.enter(offset, depth, result.damage)) return false;
    const std::uint8_t* bytes = reader.page(offset, depth);
    if (bytes == nullptr) return false;
    const std::uint32_t count = dbf::get_u32(bytes);
    if (count > max_keys) {
      result.damage = "node " + hex(offset) + " holds " + std::to_string(count) + " keys, more than its " +
                      std::to_string(max_keys);
      return false;
    }
    const std::uint8_t* items = bytes + dbf::mdx_items_at;
    // An interior node holds one pointer more than keys; a leaf holds 0 after its last key.
    const bool leaf = dbf::get_u32(items + std::size_t{count} * item_length) == 0;
    if (leaf) {
      if (!rules.leaf_at(offset, depth, result.damage)) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* item = items + std::size_t{i} * item_length;
        const std::uint32_t record = dbf::get_u32(item);
        if (!keys.add(item + 4, record, offset, result.damage, result.note)) return false;
        marks.add(record);
      }
      return true;
    }
    for (std::uint32_t i = 0; i <= count; ++i) {
      if (!walk(dbf::get_u32(items + std::size_t{i} * item_length), depth + 1)) return false;
    }
    return true;
  }
};

// Decodes a CDX tag header at `offset`; false when it is no valid one.
bool cdx_tag_header_at(index_reader& reader, const cdx_layout& layout, std::uint64_t offset,
                       cdx_tag_header& header) {
  if (offset + dbf::cdx_header_bytes > reader.size) return false;
  std::vector<std::uint8_t> bytes(dbf::cdx_header_bytes, 0);
  const std::int64_t got =
      platform::read_fully_at(reader.file, bytes.data(), bytes.size(), static_cast<std::int64_t>(offset));
  if (got < 0) {
    reader.failed = true;
    return false;
  }
  header.root = layout.pointer(dbf::get_u32(bytes.data() + dbf::cdx_root_at));
  header.key_length = dbf::get_u16(bytes.data() + dbf::cdx_key_length_at);
  header.options = bytes[dbf::cdx_options_at];
  header.descending = dbf::get_u16(bytes.data() + dbf::cdx_descending_at) != 0;
  header.ignore_case = bytes[dbf::cdx_ignore_case_at] != 0;
  const std::uint8_t* expressions = bytes.data() + dbf::cdx_expressions_at;
  const std::size_t pool = dbf::cdx_header_bytes - dbf::cdx_expressions_at;
  if (!dbf::expression_text(expressions, pool, true)) return false;
  header.key_expression = dbf::expression_of(expressions, pool);
  if ((header.options & dbf::cdx_for) != 0) {
    const std::size_t key_end = header.key_expression.size() + 1;
    if (!dbf::expression_text(expressions + key_end, pool - key_end, true)) return false;
    header.for_expression = dbf::expression_of(expressions + key_end, pool - key_end);
  }
  const std::uint8_t* collation = bytes.data() + dbf::cdx_collation_at;
  header.collation = dbf::printable_name(std::string(collation, std::find(collation, collation + 8, 0)));
  while (!header.collation.empty() && header.collation.back() == ' ') header.collation.pop_back();
  return header.key_length > 0 && header.key_length <= 240 && (header.options & dbf::cdx_compact) != 0 &&
         header.root >= dbf::cdx_header_bytes && header.root + layout.page_bytes <= reader.size;
}

// Reports what a walk of one index found: a note, then its damage or else its records; false
// when a read of the file failed, which the caller reports.
// With a judge of the keys, its note when it does not compare them, and for an index with a FOR
// condition that it evaluates, the records the condition keeps are the ones the index must hold.
bool report_walk(report& report, const std::string& index, const index_reader& reader,
                 const walk_result& result, record_marks& marks, bool complete, key_judge* judge = nullptr) {
  if (reader.failed) return false;
  if (judge != nullptr && result.damage.empty()) judge->compare_held(marks);
  if (!result.note.empty()) report.index_note(index + ": " + result.note);
  if (judge != nullptr && !judge->why_not().empty()) report.index_note(index + ": " + judge->why_not());
  if (!result.damage.empty()) {
    report.index_damaged(index, result.damage);
  } else if (judge != nullptr && judge->filters() && complete) {
    marks.report_on(report, index, false, [judge](std::uint64_t n) { return judge->kept(n); });
  } else {
    marks.report_on(report, index, complete);
  }
  if (judge != nullptr && judge->failed()) report.record_unreadable(judge->failed_at(), judge->failure());
  return true;
}

// The table's alias: the name of its file without the folder and the extension.
std::string alias_of(const std::string& table_path) {
  std::size_t component = table_path.size();
  while (component > 0 && !is_separator(table_path[component - 1])) --component;
  std::string name = table_path.substr(component);
  name = name.substr(0, name.find('.'));
  // An alias holds letters, digits and underscores: the runtimes turn any other byte into one.
  for (char& c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  }
  return name;
}

}  // namespace

index_check::index_check(platform::host& host, const scrub_settings& settings, report& report,
                         const checked_table& table)
    : host_(host), settings_(settings), report_(report), table_(table) {}

std::uint64_t index_check::table_records(std::uint64_t records_read) {
  const std::uint64_t count = table_.header.record_count;
  const std::uint16_t size = table_.header.record_size;
  for (std::uint64_t k = count; k < records_read; ++k) {
    std::uint8_t marker = 0;
    const auto at = static_cast<std::int64_t>(dbf::record_start(table_.header.header_size, size, k));
    if (table_.file->read_at(&marker, 1, at) == 1 && marker == dbf::end_of_file_mark) return k;
  }
  return records_read;
}

void index_check::run(std::uint64_t records_read) {
  const std::uint64_t records = table_records(records_read);
  for (const std::string& path : settings_.index_paths) check_file(path, records);
  if (!settings_.production_index || (table_.flags & 1) == 0) return;
  // The production index: the .CDX or .MDX with the table's name that exists.
  for (const char* extension : {".CDX", ".MDX"}) {
    const std::string path = beside_table(report_.table_path(), extension);
    const platform::opened probe = host_.open(path, platform::open_mode::read_shared);
    if (probe.file || !probe.why.missing) {
      check_file(path, records);
      return;
    }
  }
  const std::uint8_t version = table_.version;
  const bool foxpro = version == 0xF5 || (version >= 0x30 && version <= 0x32);
  const bool dbase = version == 0x8B || version == 0x8E;
  report_.index_not_found(foxpro  ? beside_table(report_.table_path(), ".CDX")
                          : dbase ? beside_table(report_.table_path(), ".MDX")
                                  : beside_table(report_.table_path(), ".CDX") + " or " +
                                        beside_table(report_.table_path(), ".MDX"));
}

void index_check::check_file(const std::string& given, std::uint64_t records) {
  const std::string name = dbf::ascii_upper(given);
  platform::opened opened = host_.open(given, platform::open_mode::read_shared);
  if (!opened.file) {
    report_.index_error(name, opened.why);
    return;
  }
  platform::host_file& file = *opened.file;
  if (platform::refused_as_own_output(host_, file, name)) {
    report_.failure_told();
    return;
  }
  const std::int64_t size = file.size();
  std::vector<std::uint8_t> head(1024, 0);
  const std::int64_t got = size < 0 ? -1 : platform::read_fully_at(file, head.data(), head.size(), 0);
  if (got < 0) {
    report_.index_error(name, file.last_failure());
    return;
  }
  const auto file_size = static_cast<std::uint64_t>(size);
  const dbf::index_format format =
      dbf::index_format_of(head.data(), static_cast<std::size_t>(got), extension_of(given));
  const std::uint8_t* h = head.data();
  const auto fail_read = [&] { report_.index_error(name, file.last_failure()); };

  switch (format) {
    case dbf::index_format::ntx: {
      ntx_header header;
      header.signature = dbf::get_u16(h + dbf::ntx_signature_at);
      if ((header.signature & dbf::ntx_compound_flag) != 0) {
        report_.index_note(name + ": not checked: an NTX file of several tags");
        return;
      }
      header.large_file = (header.signature & dbf::ntx_large_file_flag) != 0;
      const std::uint32_t root = dbf::get_u32(h + dbf::ntx_root_at);
      header.root = header.large_file ? std::uint64_t{root} * dbf::ntx_page_bytes : root;
      header.key_length = dbf::get_u16(h + dbf::ntx_key_length_at);
      header.item_size = dbf::get_u16(h + dbf::ntx_item_size_at);
      header.max_items = dbf::get_u16(h + dbf::ntx_max_items_at);
      header.unique = h[dbf::ntx_unique_at] != 0;
      header.descending = h[dbf::ntx_descending_at] != 0;
      const std::uint16_t kind = header.signature & 0x7;
      const bool has_for = kind == 4 || kind == 7 || (header.signature & dbf::ntx_for_flag) != 0;
      // Partial, custom and multi-key indexes hold what the application put in them.
      const bool plain =
          (header.signature & (dbf::ntx_partial_flag | dbf::ntx_custom_flag | dbf::ntx_multi_key_flag)) == 0;
      header.complete = !has_for && !header.unique && plain;
      const bool sizes =
          header.key_length >= 1 && header.key_length <= 256 && header.item_size == header.key_length + 8 &&
          header.max_items >= 2 &&
          2 + (std::size_t{header.max_items} + 1) * (2 + header.item_size) <= dbf::ntx_page_bytes;
      const bool texts =
          dbf::expression_text(h + dbf::ntx_key_expression_at, dbf::ntx_expression_bytes, false) &&
          dbf::expression_text(h + dbf::ntx_for_expression_at, dbf::ntx_expression_bytes, true);
      if (!sizes || !texts || header.root < dbf::ntx_page_bytes ||
          header.root + dbf::ntx_page_bytes > file_size) {
        report_.index_invalid_header(name);
        return;
      }
      index_reader reader{file, file_size, dbf::ntx_page_bytes};
      record_marks marks(records);
      key_order order;
      order.descending = header.descending;
      order.unique = header.unique;
      ntx_walk walk{reader,
                    header,
                    tree_rules(file_size, dbf::ntx_page_bytes, dbf::ntx_page_bytes),
                    key_sequence(order, header.key_length),
                    marks,
                    {}};
      key_judge judge(table_, alias_of(report_.table_path()),
                      dbf::expression_of(h + dbf::ntx_key_expression_at, dbf::ntx_expression_bytes),
                      dbf::expression_of(h + dbf::ntx_for_expression_at, dbf::ntx_expression_bytes),
                      key_encoding::ntx, header.key_length, dbf::get_u16(h + dbf::ntx_decimals_at) % 32,
                      false);
      walk.judge = &judge;
      if (walk.walk(header.root, 0)) walk.free_list(walk.pointer(dbf::get_u32(h + dbf::ntx_free_at)));
      // With a FOR condition it evaluates, the index must hold the records the condition keeps.
      const bool filtered = judge.filters() && !header.unique && plain;
      if (!report_walk(report_, name, reader, walk.result, marks, header.complete || filtered, &judge))
        fail_read();
      return;
    }
    case dbf::index_format::ndx: {
      ndx_header header;
      header.root = dbf::get_u32(h + dbf::ndx_root_at);
      header.key_length = dbf::get_u16(h + dbf::ndx_key_length_at);
      header.keys_per_block = dbf::get_u16(h + dbf::ndx_keys_per_block_at);
      header.item_size = dbf::get_u16(h + dbf::ndx_item_size_at);
      header.numeric = dbf::get_u16(h + dbf::ndx_key_type_at) == 1;
      header.unique = h[dbf::ndx_unique_at] != 0;
      const bool sizes = header.key_length >= 1 && header.item_size >= header.key_length + 8 &&
                         4 + std::size_t{header.keys_per_block} * header.item_size <= dbf::ndx_block_bytes &&
                         (!header.numeric || header.key_length == 8);
      const bool text = dbf::expression_text(h + dbf::ndx_key_expression_at,
                                             dbf::ndx_block_bytes - dbf::ndx_key_expression_at, false);
      if (!sizes || !text || header.root == 0 || (header.root + 1) * dbf::ndx_block_bytes > file_size) {
        report_.index_invalid_header(name);
        return;
      }
      index_reader reader{file, file_size, dbf::ndx_block_bytes};
      record_marks marks(records);
      key_order order;
      order.doubles = header.numeric;
      order.ties_by_record = true;
      order.unique = header.unique;
      ndx_walk walk{reader,
                    header,
                    tree_rules(file_size, dbf::ndx_block_bytes, dbf::ndx_block_bytes),
                    key_sequence(order, header.key_length),
                    marks,
                    {}};
      std::string expression = dbf::expression_of(h + dbf::ndx_key_expression_at,
                                                  dbf::ndx_block_bytes - dbf::ndx_key_expression_at);
      while (!expression.empty() && expression.back() == ' ') expression.pop_back();
      key_judge judge(table_, alias_of(report_.table_path()), expression, "", key_encoding::ndx,
                      header.key_length, 0, false);
      walk.judge = &judge;
      walk.walk(header.root, 0);
      if (!report_walk(report_, name, reader, walk.result, marks, !header.unique, &judge)) fail_read();
      return;
    }
    case dbf::index_format::cdx:
    case dbf::index_format::idx_compact: {
      cdx_layout layout;
      if (std::memcmp(h + dbf::cdx_runtime_mark_at, "RCHB", 4) == 0) {
        layout.runtime = true;
        layout.page_bytes = dbf::get_u16(h + dbf::cdx_runtime_page_length_at);
        layout.page_numbers = h[dbf::cdx_signature_at] == 0x21;
        if (layout.page_bytes < 512 || layout.page_bytes > 8192 ||
            (layout.page_bytes & (layout.page_bytes - 1)) != 0) {
          report_.index_invalid_header(name);
          return;
        }
      }
      index_reader reader{file, file_size, layout.page_bytes};
      // The tags: a CDX's tag of tags names them; a compact IDX is one tag at offset 0.
      std::vector<std::pair<std::string, std::uint32_t>> tags;
      if (format == dbf::index_format::cdx) {
        cdx_tag_header top;
        if (!cdx_tag_header_at(reader, layout, 0, top)) {
          if (reader.failed) return fail_read();
          report_.index_invalid_header(name);
          return;
        }
        cdx_walk walk{reader,
                      layout,
                      top,
                      ' ',
                      tree_rules(file_size, layout.page_bytes, dbf::cdx_header_bytes),
                      key_sequence(key_order{}, top.key_length),
                      nullptr,
                      {},
                      {},
                      {}};
        if (walk.walk(top.root, 0)) walk.chains_end();
        if (reader.failed) return fail_read();
        if (!walk.result.damage.empty()) return report_.index_damaged(name, walk.result.damage);
        tags = walk.tags;
      } else {
        tags.push_back({"", 0});
      }
      for (const auto& [tag_name, tag_offset] : tags) {
        const std::string index = tag_name.empty() ? name : name + " tag " + tag_name;
        cdx_tag_header header;
        if (!cdx_tag_header_at(reader, layout, layout.pointer(tag_offset), header)) {
          if (reader.failed) return fail_read();
          report_.index_invalid_header(index);
          continue;
        }
        // The runtime's option bits 0x02 and 0x04 make a partial and a custom index; FoxPro's
        // are a key of a nullable field and a candidate key, which hold every record.
        const bool runtime_partial = layout.runtime && (header.options & 0x06) != 0;
        const bool complete = (header.options & (dbf::cdx_unique | dbf::cdx_for)) == 0 && !runtime_partial;
        record_marks marks(records);
        const bool collated = !header.collation.empty() && header.collation != "MACHINE";
        key_order order;
        order.ties_by_record = true;
        order.unique = (header.options & dbf::cdx_unique) != 0 && !collated;
        order.unchecked = collated;
        cdx_walk walk{reader,
                      layout,
                      header,
                      trailing_fill(header.key_expression, table_),
                      tree_rules(file_size, layout.page_bytes, dbf::cdx_header_bytes),
                      key_sequence(order, header.key_length),
                      &marks,
                      {},
                      {},
                      {}};
        // A collation's weights, and the keys of a nullable field with their flag byte, are not
        // the values' own bytes: those keys are not compared.
        std::optional<key_judge> judge;
        if (!collated && (layout.runtime || (header.options & 0x02) == 0)) {
          judge.emplace(table_, alias_of(report_.table_path()), header.key_expression, header.for_expression,
                        key_encoding::cdx, header.key_length, 0, layout.runtime && header.ignore_case);
          walk.judge = &*judge;
        }
        if (walk.walk(header.root, 0)) walk.chains_end();
        if (collated && !reader.failed) {
          report_.index_note(index + ": not checked for order: its keys are weights of the collation " +
                             header.collation);
        }
        const bool filtered =
            judge && judge->filters() && (header.options & dbf::cdx_unique) == 0 && !runtime_partial;
        if (!report_walk(report_, index, reader, walk.result, marks, complete || filtered,
                         judge ? &*judge : nullptr)) {
          return fail_read();
        }
      }
      return;
    }
    case dbf::index_format::idx: {
      const std::size_t key_length = dbf::get_u16(h + dbf::idx_key_length_at);
      const std::uint8_t options = h[dbf::idx_options_at];
      const std::uint64_t root = dbf::get_u32(h + dbf::idx_root_at);
      const bool texts =
          dbf::expression_text(h + dbf::idx_key_expression_at, dbf::idx_expression_bytes, false) &&
          dbf::expression_text(h + dbf::idx_for_expression_at, dbf::idx_expression_bytes, true);
      if (key_length == 0 || key_length + 4 > dbf::cdx_page_bytes - dbf::cdx_interior_items_at || !texts ||
          root < dbf::cdx_page_bytes || root + dbf::cdx_page_bytes > file_size) {
        report_.index_invalid_header(name);
        return;
      }
      const bool has_for = h[dbf::idx_for_expression_at] != 0 || (options & dbf::cdx_for) != 0;
      const bool unique = (options & dbf::cdx_unique) != 0;
      index_reader reader{file, file_size, dbf::cdx_page_bytes};
      record_marks marks(records);
      key_order order;
      order.ties_by_record = true;
      order.unique = unique;
      idx_walk walk{reader,
                    key_length,
                    tree_rules(file_size, dbf::cdx_page_bytes, dbf::cdx_page_bytes),
                    key_sequence(order, key_length),
                    marks,
                    {},
                    {}};
      key_judge judge(table_, alias_of(report_.table_path()),
                      dbf::expression_of(h + dbf::idx_key_expression_at, dbf::idx_expression_bytes),
                      dbf::expression_of(h + dbf::idx_for_expression_at, dbf::idx_expression_bytes),
                      key_encoding::cdx, key_length, 0, false);
      walk.judge = &judge;
      if (walk.walk(root, 0)) {
        for (const auto& [last, right] : walk.last_at_depth) {
          if (last != dbf::cdx_no_page && right != dbf::cdx_no_page) {
            walk.result.damage = "the sibling links of node " + hex(last) + " do not agree with the tree";
            break;
          }
        }
      }
      const bool filtered = judge.filters() && !unique;
      if (!report_walk(report_, name, reader, walk.result, marks, (!has_for && !unique) || filtered,
                       &judge)) {
        fail_read();
      }
      return;
    }
    case dbf::index_format::mdx: {
      const std::size_t block = dbf::get_u16(h + dbf::mdx_block_bytes_at);
      const std::size_t entry_length = h[dbf::mdx_entry_length_at];
      const std::size_t tag_count = dbf::get_u16(h + dbf::mdx_tags_at);
      if (block < dbf::mdx_page_bytes || block % dbf::mdx_page_bytes != 0 ||
          block > 32 * dbf::mdx_page_bytes || (entry_length != 32 && entry_length != 43) || tag_count == 0 ||
          tag_count > 47) {
        report_.index_invalid_header(name);
        return;
      }
      index_reader reader{file, file_size, block};
      std::vector<std::uint8_t> table_of_tags(entry_length * (tag_count + 1), 0);
      const std::size_t first_entry = entry_length == 43 ? 512 + 43 : 544;
      if (platform::read_fully_at(file, table_of_tags.data(), table_of_tags.size(),
                                  static_cast<std::int64_t>(first_entry)) < 0) {
        return fail_read();
      }
      for (std::size_t t = 0; t < tag_count; ++t) {
        const std::uint8_t* entry = table_of_tags.data() + t * entry_length;
        const std::size_t name_bytes = entry_length == 43 ? 33 : 11;
        const std::string tag =
            dbf::printable_name(dbf::expression_of(entry + dbf::mdx_tag_name_at, name_bytes));
        const std::string index = name + " tag " + tag;
        const std::uint64_t tag_header = std::uint64_t{dbf::get_u32(entry)} * dbf::mdx_page_bytes;
        std::vector<std::uint8_t> header(dbf::mdx_page_bytes, 0);
        if (tag_header + header.size() > file_size ||
            platform::read_fully_at(file, header.data(), header.size(),
                                    static_cast<std::int64_t>(tag_header)) < 0) {
          if (tag_header + header.size() <= file_size) return fail_read();
          report_.index_invalid_header(index);
          continue;
        }
        const std::uint8_t* th = header.data();
        const std::uint64_t root = dbf::get_u32(th + dbf::mdx_root_at);
        const std::size_t key_length = dbf::get_u16(th + dbf::mdx_key_length_at);
        const std::size_t max_keys = dbf::get_u16(th + dbf::mdx_max_keys_at);
        const std::size_t item_length = dbf::get_u16(th + dbf::mdx_item_length_at);
        const std::uint8_t key_type = th[dbf::mdx_key_type_at];
        const bool sizes = key_length >= 1 && item_length >= key_length + 4 &&
                           dbf::mdx_items_at + max_keys * item_length + 4 <= block;
        const bool text = dbf::expression_text(th + dbf::mdx_key_expression_at,
                                               dbf::mdx_page_bytes - dbf::mdx_key_expression_at, false);
        if (tag.empty() || !sizes || !text || root == 0 || root * dbf::mdx_page_bytes + block > file_size) {
          report_.index_invalid_header(index);
          continue;
        }
        record_marks marks(records);
        key_order order;
        order.ties_by_record = true;
        // Numbers are 12-byte BCD, whose order is not the bytes' own.
        order.unchecked = key_type == 'N';
        order.doubles = key_type == 'D';
        mdx_walk walk{reader,
                      item_length,
                      max_keys,
                      key_length,
                      tree_rules(file_size, dbf::mdx_page_bytes, dbf::mdx_page_bytes),
                      key_sequence(order, key_length),
                      marks,
                      {}};
        walk.walk(root, 0);
        // Only the plain format is known to hold every record; a FOR or a unique tag is not.
        if (!report_walk(report_, index, reader, walk.result, marks,
                         th[dbf::mdx_key_format_at] == dbf::mdx_plain_format)) {
          return fail_read();
        }
      }
      return;
    }
    case dbf::index_format::unknown:
      report_.index_invalid_header(name);
      return;
  }
}

}  // namespace scrubtab
