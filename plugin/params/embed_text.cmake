# cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<C++ name> -P embed_text.cmake
# Writes a header holding the file's bytes as a string literal, every byte as
# a hexadecimal escape, so any text (quotes, backslashes, UTF-8) embeds as is.
file(READ "${INPUT}" hex HEX)
get_filename_component(input_name "${INPUT}" NAME)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# 32 bytes (64 hexadecimal digits) to a line, then every byte as an escape.
string(REPEAT "[0-9a-f]" 64 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\"\n    \"" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${lines}")
set(content "#pragma once
// Generated at build time from ${input_name}; do not edit.
#include <string_view>

namespace drovmere {

inline constexpr char ${NAME}_TEXT[] =
    \"${escaped}\";
inline constexpr std::string_view ${NAME}{${NAME}_TEXT, ${byte_count}};
static_assert(sizeof(${NAME}_TEXT) == ${byte_count} + 1, \"the whole file is embedded\");

}  // namespace drovmere
")
# Rewrite only when the content changes, so dependents rebuild only then.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
