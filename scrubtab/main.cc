/*
 * Runs scrubtab on the system host and returns its exit status.
 */
#include "platform/host.h"
#include <memory>

#include "scrubtab/scrubtab.h"

int main(int argc, char** argv) {
  auto host = platform::make_system_host();
  return scrubtab::run(*host, platform::command_line(argc, argv));
}
