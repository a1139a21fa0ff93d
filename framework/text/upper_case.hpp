#pragma once
// Full Unicode upper-casing: every character to its upper-case form, which may
// be several characters (U+00DF sharp s becomes "SS"). Language-independent:
// no Turkish or Lithuanian special cases. Pure; any thread.

#include <string>
#include <string_view>

namespace drovmere {

// The text with every character replaced by its full upper-case mapping;
// characters without one are kept.
[[nodiscard]] std::u32string to_upper_full(std::u32string_view text);

// The Unicode version of the case data built into the program ("14.0.0").
[[nodiscard]] std::string_view upper_case_unicode_version() noexcept;

}  // namespace drovmere
