#pragma once
// UTF-8 checking, decoding and encoding. The check is strict (no overlong
// forms, no surrogates, nothing above U+10FFFF) and allocates nothing;
// decoding is lenient (a byte that starts no valid sequence becomes U+FFFD,
// so malformed input never matches anything by accident). Any thread; the
// allocating functions never on the audio thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drovmere {

// U+FFFD, what decoding puts in place of a malformed byte.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// What the strict check found for the sequence that starts at one byte.
struct Utf8Sequence {
  enum class Result : std::uint8_t {
    valid,      // `length` bytes (1..4) form one character
    invalid,    // the byte at `at` breaks the sequence (a bad lead or continuation byte)
    truncated,  // the text ends inside the sequence
  };
  Result result = Result::valid;
  std::size_t length = 0;
  std::size_t at = 0;
};

// Checks the sequence starting at text[start] (start < text.size()), byte by
// byte. Allocates nothing.
[[nodiscard]] Utf8Sequence check_utf8_sequence(std::string_view text, std::size_t start) noexcept;

// Whether `bytes` is well-formed UTF-8. Allocates nothing.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// One decoded character and the bytes it took.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};

// The character starting at text[start] (start < text.size()); a byte that
// starts no valid sequence gives U+FFFD and a length of 1.
[[nodiscard]] Utf8Char decode_utf8_char(std::string_view text, std::size_t start) noexcept;

// UTF-8 to code points, as decode_utf8_char.
[[nodiscard]] std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);
// Code points to UTF-8.
[[nodiscard]] std::string encode_utf8(std::u32string_view text);

}  // namespace drovmere
