// Feeds every file under the given folders to a fuzz target: replay TARGET FOLDER...
// It is how the seeds and the inputs that once failed stay tested in every build.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

// run_one returns nothing: a target reports a bad input by aborting, which ends the whole replay.
struct target {
  const char* name;
  void (*run_one)(const std::uint8_t*, std::size_t);
};

// A target can be replayed only if it has a row here; its name is matched exactly against the
// first argument.
const target targets[] = {
    {"tabshape", fuzz::tabshape_one},
    {"scrubtab", fuzz::scrubtab_one},
    {"scrubtab_index", fuzz::scrubtab_index_one},
    {"pairscan", fuzz::pairscan_one},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: replay TARGET FOLDER...\n");
    return 2;
  }
  const target* chosen = nullptr;
  for (const auto& t : targets) {
    if (std::strcmp(t.name, argv[1]) == 0) chosen = &t;
  }
  if (chosen == nullptr) {
    std::fprintf(stderr, "replay: no target %s\n", argv[1]);
    return 2;
  }
  int inputs = 0;
  for (int i = 2; i < argc; ++i) {
    // A path that is no folder is skipped without a message; only the final count shows it.
    if (!std::filesystem::is_directory(argv[i])) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
      const std::string name = entry.path().filename().string();
      // Notes and placeholder files are not inputs, and counting them would let an otherwise empty
      // folder pass.
      if (!entry.is_regular_file() || name == "README.md" || name == ".keep") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
      // An empty file is run and counted too, with size 0.
      chosen->run_one(bytes.data(), bytes.size());
      ++inputs;
    }
  }
  std::printf("%s: %d input(s) replayed\n", argv[1], inputs);
  // Replaying nothing is a failure, so a mistyped folder can't pass as a good run.
  return inputs > 0 ? 0 : 1;
}
