#pragma once
// Fatal stops and programming-fault checks.

#include <string_view>

namespace drovmere {

// Writes `message` and a line feed to standard error and aborts. Used for the
// few conditions that stop the program (a malformed embedded table, a
// poisoned lock).
[[noreturn]] void fatal_stop(std::string_view message) noexcept;

// Reports a failed programming-fault check with its place, then aborts.
[[noreturn]] void check_failed(const char* condition, const char* file, int line) noexcept;

}  // namespace drovmere

// A programming fault (an index out of range by construction, a broken
// invariant): prints the condition, file and line, then aborts.
#define DROVMERE_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::drovmere::check_failed(#cond, __FILE__, __LINE__))
