// The entry point libFuzzer calls; FUZZ_TARGET names the target function this binary drives.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FUZZ_TARGET(data, size);
  return 0;
}
