#pragma once
// The few Unicode text operations that typed values need: white space,
// lower-casing and UTF-8 conversion. Any thread; never the audio thread.

#include <string>
#include <string_view>

namespace drovmere {

// Whether a code point is Unicode white space (the White_Space property).
[[nodiscard]] bool is_unicode_space(char32_t c) noexcept;

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). Allocates nothing.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// UTF-8 to code points. A byte that does not start a valid sequence becomes
// U+FFFD, so malformed input never matches anything by accident.
[[nodiscard]] std::u32string decode_utf8(std::string_view text);
[[nodiscard]] std::string encode_utf8(std::u32string_view text);

// Removes Unicode white space from both ends.
[[nodiscard]] std::u32string_view trim_unicode_space(std::u32string_view text) noexcept;
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);

// Full lower-casing: every character to its lower-case form, which may be
// longer than one character.
[[nodiscard]] std::u32string to_lower_full(std::u32string_view text);

}  // namespace drovmere
