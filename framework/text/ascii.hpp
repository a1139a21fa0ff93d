#pragma once
// ASCII-only text helpers: letter case and white space as option names,
// typed numbers and log levels read them, whatever the locale. Pure
// functions; any thread.

#include <cstddef>
#include <string_view>

namespace drovmere {

// `c` with A..Z lowered to a..z; every other byte unchanged.
[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` are equal once ASCII letters are lowered.
[[nodiscard]] constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// `text` without the ASCII white space (space, tab, line feed, carriage
// return, form feed, vertical tab) at either end.
[[nodiscard]] constexpr std::string_view trim_ascii_space(std::string_view text) noexcept {
  constexpr std::string_view space = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace drovmere
