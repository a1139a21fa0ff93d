/*
 * Measures text by counting characters, since every character has the same advance, and rounds the
 * result to 64ths so that the estimate is never narrower than the drawn text. wrap_text measures
 * each candidate line through text_width, which goes through advance_width.
 */
#include "plugin/face/text/text_metrics.hpp"

#include <cmath>

#include "framework/text/upper_case.hpp"
#include "framework/text/utf8.hpp"

namespace drovmere {

// The count is the length of the decoded sequence, so invalid bytes count however decode_utf8
// turns them into values.
std::size_t char_count(std::string_view text) { return decode_utf8(text).size(); }

std::string upper_text(std::string_view text) { return encode_utf8(to_upper_full(decode_utf8(text))); }

float advance_width(std::size_t n, float advance) noexcept {
  // The product is taken in float. The tests show that the double product of 6.6f * 5 floors one
  // 64th lower.
  const float run = advance * static_cast<float>(n);
  // The 1/64 is added even to an exact product, and n = 0 still gives 1/64.
  return (std::floor(64.0f * run) + 1.0f) / 64.0f;
}

float text_width(std::size_t n, float size, float letter_spacing) noexcept {
  return advance_width(n, FONT_ADVANCE_EM * size + letter_spacing);
}

std::vector<std::string> wrap_text(std::string_view text, float size, float letter_spacing, float max_width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_chars = 0;
  std::size_t start = 0;
  // Using <= handles the text after the last space, including an empty one. An empty text runs
  // once with an empty word and leaves no line.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    const std::size_t word_chars = char_count(word);
    // The first word of a line is taken whatever its width, so an overlong word stands alone
    // rather than being split.
    if (line.empty()) {
      line.assign(word);
      line_chars = word_chars;
    } else if (text_width(line_chars + 1 + word_chars, size, letter_spacing) > max_width) {
      lines.push_back(std::move(line));
      line.assign(word);
      line_chars = word_chars;
    } else {
      line.push_back(' ');
      line.append(word);
      line_chars += 1 + word_chars;
    }
    // When end is text.size(), this steps one past the end and ends the loop.
    start = end + 1;
  }
  // An empty final line is dropped, which is why text of spaces alone gives no line.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace drovmere
