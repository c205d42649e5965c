/*
 * Runs pairscan on the system host; its result becomes the exit status.
 */
#include "pairscan/pairscan.h"
#include <memory>

#include "platform/host.h"

int main(int argc, char** argv) {
  auto host = platform::make_system_host();
  return pairscan::run(*host, platform::command_line(argc, argv));
}
