// Checks the Windows host against the system itself: the directory listing over hidden, system,
// read-only and directory entries and names with longer extensions, the share modes, binary
// mode, 64-bit seeks, the positioned reads and writes, a device refused, and standard output
// told apart from the file it is redirected into. It builds its files in the folder named by its argument
// (emptied first), with the attributes set through the system, and prints every check that fails.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace {

int failures = 0;

void check(bool passed, const char* what, int line, const std::string& detail = "") {
  if (passed) return;
  ++failures;
  std::printf("line %d: failed: %s %s\n", line, what, detail.c_str());
}

#define CHECK(expression) check((expression), #expression, __LINE__)
#define CHECK_DETAIL(expression, detail) check((expression), #expression, __LINE__, (detail))

using names = std::vector<std::string>;

std::string joined(const names& list) {
  std::string text = "[";
  for (const auto& name : list) text += (text.size() > 1 ? " " : "") + name;
  return text + "]";
}

// Removes a folder tree whatever the attributes of its entries.
void remove_tree(const std::filesystem::path& root) {
  std::error_code ignored;
  if (!std::filesystem::exists(root, ignored)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
    SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(root, ignored);
}

void make_file(const std::string& path, const std::string& content, DWORD attributes = 0) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    check(false, "the fixture file can be created", __LINE__, path);
    return;
  }
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  if (attributes != 0)
    check(SetFileAttributesA(path.c_str(), attributes) != 0, "SetFileAttributes", __LINE__, path);
}

std::string file_content(const std::string& path) {
  std::string content;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(file)) != EOF) content += static_cast<char>(c);
    std::fclose(file);
  }
  return content;
}

// The names a directory lists, sorted, or nothing when it was not listed.
std::optional<names> sorted_listing(platform::host& host, const std::string& path) {
  const auto directory = host.open_directory(path);
  if (directory->result() != platform::host_directory::outcome::listed) return std::nullopt;
  names found = directory->names();
  std::sort(found.begin(), found.end());
  return found;
}

std::string shown(const std::optional<names>& listing) { return listing ? joined(*listing) : "(not listed)"; }

void test_open_directory(platform::host& host) {
  _mkdir("LIST");
  make_file("LIST\\NORMAL.DBF", "n");
  make_file("LIST\\lower.dbf", "l");
  make_file("LIST\\Hidden.Dbf", "h", FILE_ATTRIBUTE_HIDDEN);
  make_file("LIST\\READONLY.DBF", "r", FILE_ATTRIBUTE_READONLY);
  make_file("LIST\\TWO.PARTS.DBF", "t");
  make_file("LIST\\SYSTEM.DBF", "s", FILE_ATTRIBUTE_SYSTEM);
  make_file("LIST\\HIDSYS.DBF", "hs", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  _mkdir("LIST\\X.DBF");
  make_file("LIST\\X.DBFX", "x");
  make_file("LIST\\DBF", "d");
  make_file("LIST\\NOTE.MEM", "m");
  make_file("LIST\\HIDDEN.MEM", "hm", FILE_ATTRIBUTE_HIDDEN);

  char absolute[MAX_PATH];
  CHECK(_fullpath(absolute, "LIST", sizeof absolute) != nullptr);
  const std::string with_drive = absolute;
  CHECK_DETAIL(with_drive.size() > 2 && with_drive[1] == ':', with_drive);

  // Every entry but directories and system files, by its name as stored.
  const names files = {"DBF",          "HIDDEN.MEM",    "Hidden.Dbf", "NORMAL.DBF", "NOTE.MEM",
                       "READONLY.DBF", "TWO.PARTS.DBF", "X.DBFX",     "lower.dbf"};
  const struct {
    std::string path;
    std::optional<names> expected;
  } cases[] = {
      {"LIST\\", files},          {"LIST/", files},    {"list", files},
      {with_drive + "\\", files}, {with_drive, files}, {"LIST\\X.DBF\\", names{}},
      {"NOSUCH\\", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = sorted_listing(host, c.path);
    CHECK_DETAIL(found == c.expected, c.path + " gave " + shown(found));
  }
  for (const char* missing : {"NOSUCH\\", "NOSUCH\\DEEPER\\", "LIST\\NORMAL.DBF\\"}) {
    CHECK_DETAIL(host.open_directory(missing)->result() == platform::host_directory::outcome::missing,
                 missing);
  }

  // A listed name is opened inside its directory.
  const auto listed = host.open_directory("list\\");
  auto file = listed->open("Hidden.Dbf", platform::open_mode::read_only).file;
  CHECK(file != nullptr);
  if (file) {
    char byte = 0;
    CHECK(file->read(&byte, 1) == 1 && byte == 'h');
    CHECK(file->close());
  }
  CHECK(listed->open("X.DBF", platform::open_mode::read_only).file == nullptr);

  // The current directory, named by nothing or by its drive alone.
  CHECK(_chdir("LIST") == 0);
  const std::string drive = with_drive.substr(0, 2);
  CHECK_DETAIL(sorted_listing(host, "") == files, shown(sorted_listing(host, "")));
  CHECK_DETAIL(sorted_listing(host, drive) == files, drive + " gave " + shown(sorted_listing(host, drive)));
  CHECK(_chdir("..") == 0);
}

// Bytes that text mode would change: CR LF becomes LF, and Ctrl-Z ends the file.
const std::string binary_bytes = std::string("A\r\nB\x1A", 5) + "C";

void test_binary_reads(platform::host& host) {
  make_file("DATA.BIN", binary_bytes);
  for (const auto mode :
       {platform::open_mode::read_shared, platform::open_mode::read_only, platform::open_mode::read_write}) {
    auto file = host.open("DATA.BIN", mode).file;
    CHECK(file != nullptr);
    if (!file) continue;
    char buffer[16] = {};
    const std::int64_t got = file->read(buffer, sizeof buffer);
    CHECK_DETAIL(got == 6, std::to_string(got));
    CHECK(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0) == binary_bytes);
    CHECK(file->read(buffer, sizeof buffer) == 0);
    CHECK(file->close());
  }
}

void test_seeks(platform::host& host) {
  make_file("DATA.BIN", binary_bytes);
  auto file = host.open("data.bin", platform::open_mode::read_only).file;
  CHECK(file != nullptr);
  if (!file) return;
  char byte = 0;
  // Past 4 GiB: a 32-bit offset would wrap to 2 and find a byte there.
  CHECK(file->seek(4294967296LL + 2, platform::seek_from::start));
  CHECK(file->read(&byte, 1) == 0);
  CHECK(file->seek(-4294967296LL, platform::seek_from::current));
  CHECK(file->read(&byte, 1) == 1 && byte == '\n');
  CHECK(file->seek(1, platform::seek_from::current));
  CHECK(file->read(&byte, 1) == 1 && byte == '\x1A');
  CHECK(!file->seek(-100, platform::seek_from::current));
  CHECK(file->close());
}

void test_write(platform::host& host) {
  make_file("DATA.BIN", binary_bytes);
  auto file = host.open("DATA.BIN", platform::open_mode::read_write).file;
  CHECK(file != nullptr);
  if (!file) return;
  CHECK(file->write_at("\n\n", 2, 1) == 2);  // no CR added before either
  CHECK(file->close());
  CHECK(file_content("DATA.BIN") == std::string("A\n\nB\x1A", 5) + "C");
}

void test_positioned_calls(platform::host& host) {
  make_file("DATA.BIN", binary_bytes);
  auto file = host.open("DATA.BIN", platform::open_mode::read_write).file;
  CHECK(file != nullptr);
  if (!file) return;
  CHECK(file->size() == 6);
  char buffer[8] = {};
  CHECK(file->read_at(buffer, 3, 1) == 3);
  CHECK(std::string(buffer, 3) == std::string("\r\nB", 3));
  CHECK(platform::read_fully_at(*file, buffer, 8, 4) == 2);  // the file ends after two
  CHECK(file->read_at(buffer, 1, 6) == 0);
  CHECK(file->read_at(buffer, 1, 4294967296LL) == 0);
  CHECK(file->write_at("\n", 1, 1) == 1);  // no CR added before it
  CHECK(file->flush_to_disk());
  CHECK(file->size() == 6);
  const auto streams = file->streams_into_this();
  CHECK(!streams.output && !streams.error);
  CHECK(file->close());
  CHECK(file_content("DATA.BIN") == std::string("A\n\nB\x1A", 5) + "C");

  // Standard output turned into the file, as `program > DATA.BIN` does, and back.
  auto table = host.open("DATA.BIN", platform::open_mode::read_shared).file;
  CHECK(table != nullptr);
  if (!table) return;
  std::fflush(stdout);
  const int saved = _dup(1);
  const int into = _open("DATA.BIN", _O_WRONLY | _O_APPEND | _O_BINARY);
  CHECK(saved >= 0 && into >= 0);
  if (saved >= 0 && into >= 0 && _dup2(into, 1) == 0) {
    const auto redirected = table->streams_into_this();
    _dup2(saved, 1);
    CHECK(redirected.output && !redirected.error);
  }
  if (into >= 0) _close(into);
  if (saved >= 0) _close(saved);
  CHECK(table->close());
}

// A device is not a table: the open is refused, with a reason of its own.
void test_devices(platform::host& host) {
  for (const auto mode : {platform::open_mode::read_shared, platform::open_mode::read_write}) {
    const platform::opened device = host.open("NUL", mode);
    CHECK(device.file == nullptr);
    CHECK(device.why.reason == "Not a regular file");
  }
}

int other_program_open(int access, int share) {
  int fd = -1;
  if (_sopen_s(&fd, "DATA.BIN", access | _O_BINARY, share, 0) != 0) return -1;
  return fd;
}

void test_share_modes(platform::host& host) {
  make_file("DATA.BIN", binary_bytes);
  // Another program holds the table open for writing, sharing it.
  const int other = other_program_open(_O_RDWR, _SH_DENYNO);
  CHECK(other >= 0);
  for (const auto mode : {platform::open_mode::read_shared, platform::open_mode::read_write}) {
    auto file = host.open("DATA.BIN", mode).file;
    CHECK(file != nullptr);
    if (file) CHECK(file->close());
  }
  if (other >= 0) _close(other);

  // While the host reads the table shared, others may open it for writing; one that wants no
  // readers beside it is refused, so the system does enforce share modes here.
  auto shared = host.open("DATA.BIN", platform::open_mode::read_shared).file;
  CHECK(shared != nullptr);
  const int writer = other_program_open(_O_RDWR, _SH_DENYNO);
  CHECK(writer >= 0);
  if (writer >= 0) _close(writer);
  const int exclusive = other_program_open(_O_RDONLY, _SH_DENYRD);
  CHECK(exclusive < 0);
  if (exclusive >= 0) _close(exclusive);
  if (shared) CHECK(shared->close());
}

void test_failed_opens(platform::host& host) {
  for (const auto mode :
       {platform::open_mode::read_shared, platform::open_mode::read_only, platform::open_mode::read_write}) {
    const platform::opened missing = host.open("NOSUCH.DBF", mode);
    CHECK(missing.file == nullptr);
    CHECK(missing.why.missing);
    CHECK(host.open("LIST\\X.DBF", mode).file == nullptr);
  }
}

void test_environment(platform::host& host) {
  CHECK(_putenv_s("DBFTOOLS_HOST_TEST", "+w -c") == 0);
  CHECK(host.environment("DBFTOOLS_HOST_TEST") == std::optional<std::string>("+w -c"));
  CHECK(!host.environment("DBFTOOLS_HOST_TEST_UNSET").has_value());
}

// Starts `command_line` as a process of its own; its handle, or nullptr.
HANDLE start_process(const std::string& command_line) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = command_line;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

bool wait_for_file(const std::string& path) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (std::filesystem::exists(path)) return true;
    Sleep(10);
  }
  return false;
}

// The other program of the lock tests: locks one byte of `path` with LockFileEx, as Windows
// applications lock a record, says so in PATH.held and holds it until PATH.go exists.
int hold_lock(const std::string& path, std::uint64_t offset) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 3;
  make_file(path + ".held", "held");
  wait_for_file(path + ".go");
  CloseHandle(file);
  return 0;
}

// A second Windows process holds Clipper's lock of record 3 of a table: the host sees that byte
// held and others free, and scrubtab +w leaves record 3 and repairs record 7.
void test_locks_of_another_process(platform::host& host, const std::string& self, const std::string& scrubtab) {
  // Ten records of NAME C 20 after a header of 65 bytes; records 3 and 7 with bad markers.
  std::string table(32, '\0');
  table[0] = 0x03;
  table[4] = 10;
  table[8] = 65;
  table[10] = 21;
  std::string field(32, '\0');
  field.replace(0, 4, "NAME");
  field[11] = 'C';
  field[16] = 20;
  table += field + "\r";
  for (int k = 1; k <= 10; ++k) {
    std::string record = (k == 3 || k == 7 ? "?" : " ") + std::string("rec ") + std::to_string(k);
    table += record + std::string(21 - record.size(), ' ');
  }
  table += "\x1A";
  make_file("LOCKED.DBF", table);
  const HANDLE holder = start_process("\"" + self + "\" --hold LOCKED.DBF 1000000003");
  CHECK(holder != nullptr);
  if (holder == nullptr) return;
  CHECK(wait_for_file("LOCKED.DBF.held"));

  auto file = host.open("LOCKED.DBF", platform::open_mode::read_write).file;
  CHECK(file != nullptr);
  if (file) {
    CHECK(file->lock(1000000003, 1) == platform::host_file::lock_outcome::held);
    CHECK(file->lock(1000000007, 1) == platform::host_file::lock_outcome::taken);
    file->unlock(1000000007, 1);
    CHECK(file->close());
  }

  if (!scrubtab.empty()) {
    const HANDLE run = start_process("\"" + scrubtab + "\" LOCKED +w --no-progress");
    CHECK(run != nullptr);
    if (run != nullptr) {
      WaitForSingleObject(run, 60000);
      DWORD status = 0;
      GetExitCodeProcess(run, &status);
      CloseHandle(run);
      CHECK(status == 3);
      const std::string after = file_content("LOCKED.DBF");
      CHECK(after.size() == table.size());
      if (after.size() == table.size()) {
        CHECK(after[65 + 2 * 21] == '?');  // record 3, held: left
        CHECK(after[65 + 6 * 21] == ' ');  // record 7: repaired
      }
    }
  }
  make_file("LOCKED.DBF.go", "go");
  WaitForSingleObject(holder, 60000);
  CloseHandle(holder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--hold") return hold_lock(argv[2], std::stoull(argv[3]));
  if (argc != 2 && argc != 3) {
    std::printf("usage: host_windows_test SCRATCH_FOLDER [SCRUBTAB]\n");
    return 2;
  }
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The build hands the program's path as the build system names it; under Wine a POSIX path is
  // the same path on drive Z:.
  std::string scrubtab = argc == 3 ? argv[2] : "";
  if (!scrubtab.empty() && scrubtab[0] == '/') {
    std::replace(scrubtab.begin(), scrubtab.end(), '/', '\\');
    scrubtab = "Z:" + scrubtab;
  }
  remove_tree(argv[1]);
  std::filesystem::create_directories(argv[1]);
  if (_chdir(argv[1]) != 0) {
    std::printf("cannot enter %s\n", argv[1]);
    return 2;
  }
  auto host = platform::make_system_host();
  test_open_directory(*host);
  test_binary_reads(*host);
  test_seeks(*host);
  test_write(*host);
  test_positioned_calls(*host);
  test_devices(*host);
  test_share_modes(*host);
  test_failed_opens(*host);
  test_environment(*host);
  test_locks_of_another_process(*host, self, scrubtab);
  std::printf("host_windows: %s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
