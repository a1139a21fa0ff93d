#pragma once
// Numbers typed into the strip's fields, and the text a stepped value is
// written back as. Pure; any thread except the audio thread (allocates).

#include <optional>
#include <string>
#include <string_view>

namespace drovmere {

// Reads a typed number: Unicode white space at both ends is dropped, every
// U+2212 MINUS SIGN counts as a hyphen-minus, and the rest must be one
// decimal number as a whole: an optional sign, digits with an optional
// decimal point (at least one digit), an optional exponent ("e" or "E", an
// optional sign, digits). None for an empty text, a lone sign or point,
// anything left over ("1-2"), and a value that is not finite ("inf", or too
// large for a double); a value too small for a double reads as zero.
[[nodiscard]] std::optional<double> parse_number(std::string_view text);

// The shortest decimal that reads back as the same double, written without
// an exponent: 25.6, 0.01, 64.
[[nodiscard]] std::string number_entry_text(double value);

}  // namespace drovmere
