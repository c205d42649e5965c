// Tables and MEM files that break every rule a reader might rely on, for the robustness tests of
// all three programs.
#pragma once

#include <string>
#include <vector>

#include "tests/table_builder.h"

namespace fixtures {

struct hostile_input {
  std::string what;
  bytes content;
};

std::vector<hostile_input> hostile_tables();
std::vector<hostile_input> hostile_memfiles();

}  // namespace fixtures
