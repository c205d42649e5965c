#include "pairscan/memfiles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "pairscan/report.h"

namespace pairscan {
namespace {

// The bytes of the MEM file being read, a chunk at a time; one file is read at a time.
std::uint8_t chunk[memfile_chunk_bytes];

// Reads a file front to back through `chunk`, so that the many small pieces of a MEM file take
// few reads; a skip past the chunk seeks.
class chunk_reader {
 public:
  explicit chunk_reader(platform::host_file& file) : file_(file) {}

  // Copies up to `count` bytes; returns the number copied, fewer only where the file ends, or -1
  // when a read failed.
  std::int64_t take(std::uint8_t* out, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
      if (begin_ == end_) {
        if (ended_) break;
        const std::int64_t got = file_.read(chunk, sizeof chunk);
        if (got < 0) return -1;
        ended_ = got == 0;
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        continue;
      }
      const std::size_t n = std::min(count - copied, end_ - begin_);
      std::memcpy(out + copied, chunk + begin_, n);
      begin_ += n;
      copied += n;
    }
    return static_cast<std::int64_t>(copied);
  }

  // Passes over `count` bytes, which may lie beyond the end; false when a seek failed.
  bool skip(std::uint32_t count) {
    const std::size_t buffered = end_ - begin_;
    if (count <= buffered) {
      begin_ += count;
      return true;
    }
    begin_ = end_ = 0;
    if (ended_) return true;  // past the end already: the next take delivers nothing
    return file_.seek(static_cast<std::int64_t>(count - buffered), platform::seek_from::current);
  }

 private:
  platform::host_file& file_;
  std::size_t begin_ = 0;  // the bytes of `chunk` not yet taken: from begin_ to end_
  std::size_t end_ = 0;
  bool ended_ = false;
};

enum class entries { valid, invalid, read_failed };

// Reads the entries from the start to the end of the file. Invalid when an entry has an unknown
// type or does not end within the file; the entries before it are kept in `memvars`.
entries read_entries(platform::host_file& file, std::vector<memvar_summary>& memvars) {
  chunk_reader reader(file);
  for (;;) {
    std::uint8_t header[dbf::memvar_header_bytes] = {};
    const std::int64_t got = reader.take(header, sizeof header);
    if (got < 0) return entries::read_failed;
    if (got <= 1) return entries::valid;  // the end, or the one end-of-file byte after the last entry
    if (got < static_cast<std::int64_t>(sizeof header)) return entries::invalid;

    memvar_summary memvar;
    std::copy_n(header + dbf::memvar_name_at, memvar.name.size(), memvar.name.begin());
    memvar.type = header[dbf::memvar_type_at] & dbf::memvar_type_mask;
    const std::uint16_t length_word = dbf::get_u16(header + dbf::memvar_length_at);
    memvar.length = memvar.type == dbf::character_type ? static_cast<std::uint16_t>(length_word - 1) : 0;
    const std::uint32_t value = dbf::memvar_value_bytes(memvar.type, length_word);
    if (value == 0) return entries::invalid;

    // The value ends within the file when its last byte can be read.
    std::uint8_t last_byte;
    if (!reader.skip(value - 1)) return entries::read_failed;
    const std::int64_t last = reader.take(&last_byte, 1);
    if (last < 0) return entries::read_failed;
    if (last == 0) return entries::invalid;
    memvars.push_back(memvar);
  }
}

}  // namespace

void print_memvar_cell(platform::host& host, const memvar_summary& memvar) {
  const std::string_view name = summary_name(memvar.name);
  host.print("%-10.*s", static_cast<int>(name.size()), name.data());
  host.print("%s", type_word(memvar.type));
  if (memvar.type == dbf::character_type) {
    host.print("%2u  ", unsigned{memvar.length});
  } else {
    host.print("    ");
  }
}

bool memvars_differ(const memvar_summary& a, const memvar_summary& b) {
  return a.type != b.type || (a.type == dbf::character_type && a.length != b.length);
}

load_result load_memvar_summaries(platform::host& host, const pair_path& path,
                                  std::vector<memvar_summary>& memvars) {
  memvars.clear();
  const std::unique_ptr<platform::host_file> file =
      path.directory->open(path.name, platform::open_mode::read_only).file;
  if (!file) {
    print_unable_to_open(host, path);
    return load_result::abandoned;
  }
  const entries read = read_entries(*file, memvars);
  if (read == entries::read_failed) host.print_error(path.shown, file->last_failure());
  if (read == entries::invalid) host.print("Invalid .MEM file\n");
  file->close();  // the file was only read; a failing close loses nothing
  if (read == entries::read_failed) return load_result::read_failed;
  if (read == entries::invalid) return load_result::abandoned;

  sort_by_name(memvars);
  return load_result::loaded;
}

bool compare_memfiles(platform::host& host, const pair_path& path1, const pair_path& path2) {
  return compare_pair(host, path1, path2, load_memvar_summaries, memvars_differ, print_memvar_cell);
}

}  // namespace pairscan
