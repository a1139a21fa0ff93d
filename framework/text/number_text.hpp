#pragma once
// Number texts of patch files, of the patch reader's warnings and of the
// editor's fields: the shortest decimal that reads back as the same binary
// value, always written positionally (never with an exponent). Main or window
// thread (allocates).

#include <string>

namespace drovmere {

// The shortest decimal that reads back as the same 32-bit float (of equally
// short ones, the nearest), written positionally: "-" for negative values,
// the integer digits, "." and the fraction digits only when the value is not
// whole. Zero of either sign is "0". Examples: 3500, 0.35, -50, 0.0000001.
// Meant for finite values; a NaN or an infinity gives "nan", "inf" or "-inf",
// which is no JSON number (the patch writer never hands it one).
[[nodiscard]] std::string number_text(float value);

// The same form for a 64-bit float: 128.5, 120.001, and 1e23 as a 1 with 23
// zeros. Zero of either sign is "0".
[[nodiscard]] std::string decimal_text(double value);

}  // namespace drovmere
