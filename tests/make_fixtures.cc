// Writes the fixture files of the catalogue under a root folder, or with --check compares the
// files there with the catalogue and lists every one that differs.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/table_builder.h"

namespace {

// A file that cannot be opened gives an empty result, which is why main asks for existence first:
// a missing file would otherwise equal a fixture without content.
fixtures::bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return fixtures::bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_fixtures [--check] ROOT\n");
    return 2;
  }
  // The root is the last argument in both forms, argv[1] without `--check` and argv[2] with it.
  const std::filesystem::path root = argv[argc - 1];
  int differing = 0;
  for (const auto& f : fixtures::all_fixtures()) {
    const auto path = root / f.path;
    if (check) {
      if (!std::filesystem::exists(path) || read_file(path) != f.content) {
        std::printf("differs from the catalogue: %s\n", f.path.c_str());
        ++differing;
      }
      continue;
    }
    // Fixture paths may lie in folders the root does not have yet, and opening a stream creates
    // none.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.content.data()), static_cast<std::streamsize>(f.content.size()));
  }
  // Exit status 1 means differences, 2 a wrong command line, 0 that the files agree or writing has
  // ended.
  if (check && differing > 0) {
    std::printf("%d fixture file(s) differ; run make_fixtures on the project's root to write them anew\n", differing);
    return 1;
  }
  return 0;
}
