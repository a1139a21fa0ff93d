#include "framework/text/upper_case.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace drovmere {

namespace {

// A run of characters that map to one character each: first, first + stride,
// ..., last become themselves plus `offset`.
struct UpperRun {
  char32_t first;
  char32_t last;
  std::int32_t offset;
  std::uint8_t stride;
};

// A character whose upper-case form is two or three characters; unused
// slots hold 0.
struct UpperExpansion {
  char32_t from;
  std::array<char32_t, 3> to;
};

#include "framework/text/upper_case_table.inc"

// The lookups below search both tables by halving, so each must be sorted and
// the runs must not overlap.
constexpr bool runs_sorted() {
  for (std::size_t i = 0; i < UPPER_RUNS.size(); ++i) {
    const UpperRun& run = UPPER_RUNS[i];
    if (run.last < run.first || (run.stride != 1 && run.stride != 2)) return false;
    if (i > 0 && !(UPPER_RUNS[i - 1].last < run.first)) return false;
  }
  return true;
}
constexpr bool expansions_sorted() {
  for (std::size_t i = 1; i < UPPER_EXPANSIONS.size(); ++i) {
    if (!(UPPER_EXPANSIONS[i - 1].from < UPPER_EXPANSIONS[i].from)) return false;
  }
  return true;
}
static_assert(runs_sorted(), "upper-case runs must be sorted and disjoint");
static_assert(expansions_sorted(), "upper-case expansions must be sorted");

// The one-character mapping of c, or c itself.
char32_t upper_one(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - (U'a' - U'A') : c;
  // The last run starting at or before c.
  const auto after = std::upper_bound(UPPER_RUNS.begin(), UPPER_RUNS.end(), c,
                                      [](char32_t value, const UpperRun& run) { return value < run.first; });
  if (after == UPPER_RUNS.begin()) return c;
  const UpperRun& run = *(after - 1);
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.offset);
}

const UpperExpansion* expansion_of(char32_t c) noexcept {
  const auto found = std::lower_bound(UPPER_EXPANSIONS.begin(), UPPER_EXPANSIONS.end(), c,
                                      [](const UpperExpansion& e, char32_t value) { return e.from < value; });
  return found != UPPER_EXPANSIONS.end() && found->from == c ? &*found : nullptr;
}

}  // namespace

std::u32string to_upper_full(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c >= 0x80) {
      if (const UpperExpansion* e = expansion_of(c)) {
        for (const char32_t u : e->to) {
          if (u != 0) out.push_back(u);
        }
        continue;
      }
    }
    out.push_back(upper_one(c));
  }
  return out;
}

std::string_view upper_case_unicode_version() noexcept { return UPPER_CASE_UNICODE_VERSION; }

}  // namespace drovmere
