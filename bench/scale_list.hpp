#pragma once
// The --scales option of the picture programs: a comma-separated list of
// pixels-per-unit values.

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace drovmere::bench {

// The scales of "1,1.5,2", each above 0 and at most `largest`; none (with the
// offending item in `bad`) when an item is not such a number.
[[nodiscard]] inline std::optional<std::vector<float>> parse_scales(const std::string& list, float largest,
                                                                   std::string& bad) {
  std::vector<float> scales;
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    char* end = nullptr;
    const float s = std::strtof(item.c_str(), &end);
    if (end == item.c_str() || *end != '\0' || !(s > 0.0f) || s > largest) {
      bad = item;
      return std::nullopt;
    }
    scales.push_back(s);
  }
  return scales;
}

}  // namespace drovmere::bench
