#pragma once
// The few Unicode text operations that typed values need: white space and
// full lower-casing. Any thread; never the audio thread.

#include <string>
#include <string_view>

namespace drovmere {

// Whether a code point is Unicode white space (the White_Space property).
[[nodiscard]] bool is_unicode_space(char32_t c) noexcept;

// Removes Unicode white space from both ends. The UTF-8 form decodes as
// decode_utf8 does (a malformed byte counts as U+FFFD, which is no space).
[[nodiscard]] std::u32string_view trim_unicode_space(std::u32string_view text) noexcept;
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

// Full lower-casing: every character to its lower-case form, which may be
// longer than one character.
[[nodiscard]] std::u32string to_lower_full(std::u32string_view text);

}  // namespace drovmere
