#include "plugin/editor/readout_message.hpp"

#include <string>

#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {

ReadoutMessage readout_message(std::string_view label, std::string_view value, std::string_view second,
                               double time) {
  const std::size_t n = char_count(label) + char_count(value);
  // Widths count characters, not bytes. Example with 15 columns: "OCTAVE" (6) and "+2" (2) make 8,
  // leaving a gap of 7; when label and value together reach the column count, the gap is one
  // space.
  const std::size_t gap = n < READOUT_COLUMNS ? READOUT_COLUMNS - n : 1;
  std::string line1(label);
  line1.append(gap, ' ');
  line1.append(value);
  return {readout_chars(line1), readout_chars(second), time};
}

void show_readout(std::optional<ReadoutMessage>& readout, std::string_view label, std::string_view value,
                  std::string_view second, double time) {
  readout = readout_message(label, value, second, time);
}

}  // namespace drovmere
