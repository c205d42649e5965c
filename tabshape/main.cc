/*
 * Runs tabshape on the system's host and returns its exit status.
 */
#include "platform/host.h"
#include <memory>

#include "tabshape/tabshape.h"

int main(int argc, char** argv) {
  auto host = platform::make_system_host();
  return tabshape::run(*host, platform::command_line(argc, argv));
}
