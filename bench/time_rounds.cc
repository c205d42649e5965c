// Times commands side by side, in rounds: each round runs every command once, one after another,
// and starts one command further along than the round before, so that no command always runs
// first or always right after the same neighbour. Slow drifts of the machine (another build
// starting, the clock speed changing) then fall on every command alike, and each command's time
// is set against its base command's time in the same round.
//
// usage: time_rounds [--rounds N] [--warmup N] [--cache warm|cold] PLAN
//   --rounds N    timed rounds (default 10)
//   --warmup N    untimed runs of each command before the rounds (default 1)
//   --cache warm  (default) before any run, each input file is flushed to disk, dropped from the
//                 page cache and read once from start to end, and then left alone: the cache holds
//                 the file as one plain read leaves it
//   --cache cold  each input file is flushed and dropped from the page cache before every run
//                 that reads it, so every run reads the file from the disk
//
// PLAN holds one line per command or ratio, its fields separated by tabs:
//   run NAME BASE INPUT STATUS PROGRAM [ARG...]
//     BASE is the NAME of an earlier command to compare with, or "-"; INPUT is the file whose
//     cache state is controlled and reported, or "-"; STATUS is the exit status the command must
//     end with. PROGRAM is looked up in PATH when it holds no slash.
//   ratio NAME OTHER
//     also reports NAME's time over OTHER's time in the same rounds.
//
// Every command runs with standard input and output on /dev/null and standard error caught. A run
// is timed with CLOCK_MONOTONIC from just before the fork to the return of wait4, whose resource
// usage gives the CPU times, the page faults and the peak resident memory. A run that ends with
// another status, by a signal, or with anything on standard error fails the whole measurement:
// the table is still printed, then the reason, and the status is 1.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct run_result {
  double seconds = 0;
  double system_seconds = 0;
  long peak_rss_kb = 0;
  long minor_faults = 0;
  long major_faults = 0;
  int wait_status = 0;
  double resident_percent = -1;  // of the input file just before the run; -1 without input
};

struct command {
  std::string name;
  std::string base;
  std::string input;
  int expected_status = 0;
  std::vector<std::string> words;
  std::vector<char*> argv;
  int base_index = -1;
  long long input_bytes = -1;
  int errors_fd = -1;  // an unlinked file that catches the command's standard error
  int wrong_status_runs = 0;
  std::string wrong_status;  // the last status that was not the expected one
  std::vector<run_result> runs;
};

struct ratio_request {
  int first = -1;
  int second = -1;
};

struct settings {
  int rounds = 10;
  int warmup = 1;
  bool cold = false;
  const char* plan = nullptr;
};

constexpr const char usage_text[] = "usage: time_rounds [--rounds N] [--warmup N] [--cache warm|cold] PLAN\n";
constexpr std::size_t page_bytes = 4096;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "time_rounds: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::exit(1);
}

[[noreturn]] void fail_errno(const char* what, const std::string& path) {
  fail(what, path + ": " + std::strerror(errno));
}

int count_value(const char* text, const char* option) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1000000)
    fail("not a count", std::string(option) + " " + text);
  return static_cast<int>(value);
}

settings read_settings(int argc, char** argv) {
  settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--rounds" && i + 1 < argc) {
      s.rounds = count_value(argv[++i], "--rounds");
    } else if (word == "--warmup" && i + 1 < argc) {
      s.warmup = count_value(argv[++i], "--warmup");
    } else if (word == "--cache" && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "warm") == 0 || std::strcmp(argv[i + 1], "cold") == 0)) {
      s.cold = std::strcmp(argv[++i], "cold") == 0;
    } else if (s.plan == nullptr && !word.starts_with("--")) {
      s.plan = argv[i];
    } else {
      std::fputs(usage_text, stderr);
      std::exit(2);
    }
  }
  if (s.plan == nullptr || s.rounds < 1) {
    std::fputs(usage_text, stderr);
    std::exit(2);
  }
  return s;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

int find_command(const std::vector<command>& commands, const std::string& name) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void read_plan(const char* path, std::vector<command>& commands, std::vector<ratio_request>& ratios) {
  std::FILE* in = std::fopen(path, "r");
  if (in == nullptr) fail_errno("cannot read the plan", path);
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  int line_number = 0;
  while ((length = getline(&buffer, &capacity, in)) >= 0) {
    ++line_number;
    std::string line(buffer, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> fields = split_tabs(line);
    const std::string where = std::string(path) + " line " + std::to_string(line_number);
    if (fields[0] == "run" && fields.size() >= 6) {
      command c;
      c.name = fields[1];
      c.base = fields[2];
      c.input = fields[3] == "-" ? "" : fields[3];
      c.expected_status = std::atoi(fields[4].c_str());
      c.words.assign(fields.begin() + 5, fields.end());
      if (find_command(commands, c.name) >= 0) fail("a command name is used twice", where);
      if (c.base != "-") {
        c.base_index = find_command(commands, c.base);
        if (c.base_index < 0) fail("the base is not an earlier command", where + ": " + c.base);
      }
      commands.push_back(std::move(c));
    } else if (fields[0] == "ratio" && fields.size() == 3) {
      const ratio_request r{find_command(commands, fields[1]), find_command(commands, fields[2])};
      if (r.first < 0 || r.second < 0) fail("a ratio names an unknown command", where);
      ratios.push_back(r);
    } else {
      fail("a plan line is neither \"run\" with six or more fields nor \"ratio\" with three", where);
    }
  }
  std::free(buffer);
  std::fclose(in);
  if (commands.empty()) fail("the plan holds no command", path);
}

// Readies each command: its argument vector, the size of its input and the file that catches its
// standard error. All of it is done before the first run, so that the timer's own memory stays
// as it is during the rounds (a child's peak resident memory counts the anonymous memory it was
// forked with).
void prepare_commands(std::vector<command>& commands, int rounds) {
  for (command& c : commands) {
    for (std::string& word : c.words) c.argv.push_back(word.data());
    c.argv.push_back(nullptr);
    if (!c.input.empty()) {
      struct stat st;
      if (stat(c.input.c_str(), &st) != 0) fail_errno("cannot find the input", c.input);
      c.input_bytes = st.st_size;
    }
    std::FILE* errors = std::tmpfile();
    if (errors == nullptr) fail_errno("cannot make a file for standard error", c.name);
    c.errors_fd = fileno(errors);
    fcntl(c.errors_fd, F_SETFD, FD_CLOEXEC);
    c.runs.reserve(static_cast<std::size_t>(rounds));
  }
}

// The share of the file's pages in the page cache, from mincore on a mapping of the whole file,
// checked 16 MiB at a time so that the result vector stays small.
double resident_percent(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno("cannot open the input", path);
  struct stat st;
  if (fstat(fd, &st) != 0) fail_errno("cannot stat the input", path);
  if (st.st_size == 0) {
    close(fd);
    return 100.0;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) fail_errno("cannot map the input", path);
  constexpr std::size_t chunk_pages = 4096;
  static unsigned char in_core[chunk_pages];
  const std::size_t pages = (size + page_bytes - 1) / page_bytes;
  std::size_t resident = 0;
  for (std::size_t first = 0; first < pages; first += chunk_pages) {
    const std::size_t count = std::min(chunk_pages, pages - first);
    const std::size_t bytes = std::min(count * page_bytes, size - first * page_bytes);
    if (mincore(static_cast<char*>(map) + first * page_bytes, bytes, in_core) != 0)
      fail_errno("mincore failed", path);
    for (std::size_t i = 0; i < count; ++i) resident += in_core[i] & 1;
  }
  munmap(map, size);
  return 100.0 * static_cast<double>(resident) / static_cast<double>(pages);
}

// Writes the file's dirty pages to disk, which the kernel must do before it can drop them, then
// drops the file's pages from the page cache. Only this file is touched, never the whole cache.
void drop_from_cache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno("cannot open the input", path);
  if (fsync(fd) != 0) fail_errno("cannot flush the input to disk", path);
  const int error = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (error != 0) fail("cannot drop the input from the page cache", path + ": " + std::strerror(error));
  close(fd);
}

// Reads the whole file once, in the 128 KiB reads that cat makes, into a buffer that is given back
// to the system afterwards.
void read_once(const std::string& path) {
  constexpr std::size_t buffer_bytes = 128 * 1024;
  void* buffer = mmap(nullptr, buffer_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buffer == MAP_FAILED) fail_errno("cannot map a read buffer", path);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno("cannot open the input", path);
  ssize_t got;
  while ((got = read(fd, buffer, buffer_bytes)) > 0) {
  }
  if (got < 0) fail_errno("cannot read the input", path);
  close(fd);
  munmap(buffer, buffer_bytes);
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// fork rather than posix_spawn: a child made with a shared address space (as posix_spawn does)
// starts its peak resident memory at the parent's whole peak, while a forked child starts it only
// at the parent's anonymous pages, which stay far below any program's own.
run_result run_once(const command& c, int null_fd) {
  run_result result;
  if (!c.input.empty()) result.resident_percent = resident_percent(c.input);
  const double start = now_seconds();
  const pid_t child = fork();
  if (child < 0) fail_errno("cannot fork", c.name);
  if (child == 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(c.errors_fd, 2);
    execvp(c.argv[0], c.argv.data());
    const char* reason = std::strerror(errno);
    [[maybe_unused]] ssize_t ignored = write(2, "cannot run the program: ", 24);
    ignored = write(2, reason, std::strlen(reason));
    ignored = write(2, "\n", 1);
    _exit(127);
  }
  rusage usage{};
  int status = 0;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail_errno("wait4 failed", c.name);
  }
  result.seconds = now_seconds() - start;
  result.system_seconds = seconds_of(usage.ru_stime);
  result.peak_rss_kb = usage.ru_maxrss;
  result.minor_faults = usage.ru_minflt;
  result.major_faults = usage.ru_majflt;
  result.wait_status = status;
  return result;
}

// The kilobytes of anonymous memory the timer holds now, which a forked child starts with.
long own_anonymous_kb() {
  std::FILE* in = std::fopen("/proc/self/status", "r");
  if (in == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (std::sscanf(line, "RssAnon: %ld", &kb) == 1) break;
  }
  std::fclose(in);
  return kb;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> per_round_ratios(const command& c, const command& base) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < c.runs.size() && r < base.runs.size(); ++r)
    ratios.push_back(c.runs[r].seconds / base.runs[r].seconds);
  return ratios;
}

std::string status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return std::string("signal ") + std::to_string(WTERMSIG(wait_status));
  return "?";
}

void print_table(const std::vector<command>& commands) {
  std::printf("%-34s %10s %10s %10s %7s %13s %8s %8s %9s %8s %6s %9s  %s\n", "command", "median ms", "min ms",
              "max ms", "x base", "(range)", "sys ms", "RSS KB", "minflt", "flt/GB", "status", "cached %",
              "base");
  for (const command& c : commands) {
    std::vector<double> seconds, system, faults;
    long peak = 0;
    double lowest_resident = 101, highest_resident = -1;
    for (const run_result& r : c.runs) {
      seconds.push_back(r.seconds);
      system.push_back(r.system_seconds);
      faults.push_back(static_cast<double>(r.minor_faults + r.major_faults));
      peak = std::max(peak, r.peak_rss_kb);
      lowest_resident = std::min(lowest_resident, r.resident_percent);
      highest_resident = std::max(highest_resident, r.resident_percent);
    }
    char ratio[16] = "-", range[32] = "", per_gb[16] = "-", cached[24] = "-";
    if (c.base_index >= 0) {
      const std::vector<double> ratios =
          per_round_ratios(c, commands[static_cast<std::size_t>(c.base_index)]);
      std::snprintf(ratio, sizeof ratio, "%.3f", median(ratios));
      std::snprintf(range, sizeof range, "(%.3f-%.3f)", *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
    const double fault_median = median(faults);
    if (c.input_bytes >= (64ll << 20))
      std::snprintf(per_gb, sizeof per_gb, "%.0f", fault_median / (static_cast<double>(c.input_bytes) / 1e9));
    if (!c.input.empty()) {
      if (highest_resident - lowest_resident < 0.05) {
        std::snprintf(cached, sizeof cached, "%.1f", lowest_resident);
      } else {
        std::snprintf(cached, sizeof cached, "%.1f-%.1f", lowest_resident, highest_resident);
      }
    }
    std::string statuses = status_text(c.runs.front().wait_status);
    for (const run_result& r : c.runs) {
      if (status_text(r.wait_status) != status_text(c.runs.front().wait_status)) statuses = "mixed";
    }
    std::printf("%-34s %10.3f %10.3f %10.3f %7s %13s %8.1f %8ld %9.0f %8s %6s %9s  %s\n", c.name.c_str(),
                median(seconds) * 1e3, *std::min_element(seconds.begin(), seconds.end()) * 1e3,
                *std::max_element(seconds.begin(), seconds.end()) * 1e3, ratio, range, median(system) * 1e3,
                peak, fault_median, per_gb, statuses.c_str(), cached,
                c.base_index >= 0 ? c.base.c_str() : "");
  }
}

void print_ratios(const std::vector<command>& commands, const std::vector<ratio_request>& ratios) {
  for (const ratio_request& r : ratios) {
    const command& first = commands[static_cast<std::size_t>(r.first)];
    const command& second = commands[static_cast<std::size_t>(r.second)];
    const std::vector<double> values = per_round_ratios(first, second);
    std::printf("%s over %s: %.3f (%.3f-%.3f)\n", first.name.c_str(), second.name.c_str(), median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  }
}

// The first line a command wrote to standard error, or "" when it wrote nothing.
std::string first_error_line(const command& c) {
  char text[512];
  const ssize_t got = pread(c.errors_fd, text, sizeof text - 1, 0);
  if (got <= 0) return "";
  text[got] = '\0';
  std::string line(text);
  const std::size_t end = line.find('\n');
  return end == std::string::npos ? line : line.substr(0, end);
}

// Notes a run that did not end as its command must: with another status or by a signal.
void check_status(command& c, const run_result& r) {
  if (WIFEXITED(r.wait_status) && WEXITSTATUS(r.wait_status) == c.expected_status) return;
  ++c.wrong_status_runs;
  c.wrong_status = status_text(r.wait_status);
}

// Prints, for each command that did not always end as it must or that wrote to standard error,
// what happened; false when there was any such command.
bool report_unsound_runs(const std::vector<command>& commands, int runs_each) {
  bool sound = true;
  for (const command& c : commands) {
    if (c.wrong_status_runs > 0) {
      std::fprintf(stderr, "time_rounds: %s: %d of %d runs ended with status %s instead of %d\n",
                   c.name.c_str(), c.wrong_status_runs, runs_each, c.wrong_status.c_str(), c.expected_status);
      sound = false;
    }
    const std::string error = first_error_line(c);
    if (!error.empty()) {
      std::fprintf(stderr, "time_rounds: %s wrote to standard error: %s\n", c.name.c_str(), error.c_str());
      sound = false;
    }
  }
  return sound;
}

}  // namespace

int main(int argc, char** argv) {
  const settings s = read_settings(argc, argv);
  std::vector<command> commands;
  std::vector<ratio_request> ratios;
  read_plan(s.plan, commands, ratios);
  prepare_commands(commands, s.rounds);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) fail_errno("cannot open", "/dev/null");

  std::vector<std::string> inputs;
  for (const command& c : commands) {
    if (!c.input.empty() && std::find(inputs.begin(), inputs.end(), c.input) == inputs.end())
      inputs.push_back(c.input);
  }
  if (!s.cold) {
    for (const std::string& input : inputs) {
      drop_from_cache(input);
      const double dropped = resident_percent(input);
      read_once(input);
      std::printf("cache: %s flushed, dropped (%.1f %% left in the cache), read once (%.1f %% cached)\n",
                  input.c_str(), dropped, resident_percent(input));
    }
  }
  const char* cache_state = inputs.empty() ? "state not controlled: the commands name no input file"
                            : s.cold       ? "cold: each input dropped from the page cache before every run"
                                           : "warm: each input as one read left it";
  std::printf("%d timed rounds after %d warm-up run%s of each command; cache %s\n", s.rounds, s.warmup,
              s.warmup == 1 ? "" : "s", cache_state);
  std::fflush(stdout);

  for (command& c : commands) {
    for (int w = 0; w < s.warmup; ++w) {
      if (s.cold && !c.input.empty()) drop_from_cache(c.input);
      check_status(c, run_once(c, null_fd));
    }
  }
  long own_kb = own_anonymous_kb();
  const std::size_t n = commands.size();
  for (int r = 0; r < s.rounds; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      command& c = commands[(static_cast<std::size_t>(r) + k) % n];
      if (s.cold && !c.input.empty()) drop_from_cache(c.input);
      c.runs.push_back(run_once(c, null_fd));
      check_status(c, c.runs.back());
    }
  }
  own_kb = std::max(own_kb, own_anonymous_kb());

  print_table(commands);
  print_ratios(commands, ratios);
  std::printf("(x base: per round, the command's time over its base's time in the same round;\n");
  std::printf(
      " the median of the rounds, lowest and highest in brackets. RSS: the highest peak of the runs;\n");
  std::printf(
      " a forked child's peak starts at the timer's own anonymous memory, %ld KB, so none is lower.\n",
      own_kb);
  std::printf(" minflt: the median of the runs' page faults, flt/GB the same per GB of input. cached: the\n");
  std::printf(" share of the input in the page cache just before the runs.)\n");
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    fail_errno("cannot write the table", "standard output");
  return report_unsound_runs(commands, s.warmup + s.rounds) ? 0 : 1;
}
