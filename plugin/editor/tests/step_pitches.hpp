#pragma once
// A step's pitches in the order its notes are stored, for comparing a step
// with a list.

#include <cstddef>
#include <vector>

#include "core/seq/sequence.hpp"

namespace drovmere::editor_test {

inline std::vector<int> pitches(const Step& step) {
  std::vector<int> out;
  for (std::size_t i = 0; i < step.note_count; ++i) out.push_back(step.notes[i].pitch);
  return out;
}

}  // namespace drovmere::editor_test
