/*
 * Builds a pitch's printed name from NOTE_NAMES plus an octave number.
 */
#include "plugin/face/strip/strip_tables.hpp"

namespace drovmere {

std::string note_name(std::uint8_t pitch) {
  const int octave = static_cast<int>(pitch) / 12 - 1;
  std::string name(NOTE_NAMES[pitch % 12]);
  name += std::to_string(octave);
  return name;
}

}  // namespace drovmere
