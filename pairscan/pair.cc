/*
 * Orders two names by their first differing byte, or by length when there is none.
 */
#include "pairscan/pair.h"

#include <algorithm>
#include <cstddef>

namespace pairscan {

int name_order(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Where char is signed, 0xC3 would be -61 and sort before 'Z' without the casts.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace pairscan
