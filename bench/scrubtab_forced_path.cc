// scrubtab with its record screen forced to one path, so that the benchmark can time each path the
// processor runs against cat of the same table. The programs themselves always take the fastest.
//
//   scrubtab_forced_path --paths               the paths this processor runs, one a line
//   scrubtab_forced_path PATH dbfname [options] scrubtab on that path
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "scrubtab/scrubtab.h"
#include "scrubtab/screen.h"

int main(int argc, char** argv) {
  const auto paths = scrubtab::runnable_screen_paths();
  if (argc == 2 && std::strcmp(argv[1], "--paths") == 0) {
    for (const auto path : paths) std::printf("%s\n", scrubtab::screen_path_name(path));
    return 0;
  }
  if (argc >= 2) {
    for (const auto path : paths) {
      if (std::strcmp(argv[1], scrubtab::screen_path_name(path)) != 0) continue;
      scrubtab::force_screen_path(path);
      // The path's word is left out: scrubtab sees its own name and the words after it.
      argv[1] = argv[0];
      auto host = platform::make_system_host();
      return scrubtab::run(*host, platform::command_line(argc - 1, argv + 1));
    }
  }
  std::fprintf(stderr, "usage: scrubtab_forced_path --paths | PATH dbfname [options]\n"
                       "PATH is one of the paths --paths lists\n");
  return 1;
}
