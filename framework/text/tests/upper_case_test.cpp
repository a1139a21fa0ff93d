/*
 * Checks to_upper_full against a hand-picked table of single code points and against a few
 * strings, and pins the Unicode version of its data. Each table entry is upper-cased as a
 * one-character string and compared with its full mapping. The entries sit at the ends of runs, on
 * unmapped neighbours of alternating runs, on mappings that grow to two or three characters, and
 * on characters above the first plane.
 */
#include "framework/text/upper_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovmere {
namespace {

// `expected` is a whole string because one character can map to several.
struct UpperCase {
  const char* name;
  char32_t from;
  std::u32string expected;
};

// Values checked against the Unicode data: the ends of runs, the unmapped
// neighbours inside alternating runs, the expansions and the astral planes.
const std::vector<UpperCase> UPPER_CASES = {
    {"small a", U'a', U"A"},
    {"small z, end of the ASCII run", U'z', U"Z"},
    {"brace after z stays", U'{', U"{"},
    {"grave before a stays", U'`', U"`"},
    {"capital stays", U'A', U"A"},
    {"dotless i", 0x0131, U"I"},
    {"i has no Turkish form", U'i', U"I"},
    {"sharp s becomes two letters", 0x00DF, U"SS"},
    {"micro sign", 0x00B5, U"\u039C"},
    {"y with diaeresis leaves its block", 0x00FF, U"\u0178"},
    {"start of an alternating run", 0x0101, U"\u0100"},
    {"capital inside an alternating run stays", 0x0100, U"\u0100"},
    {"end of an alternating run", 0x012F, U"\u012E"},
    {"title-case digraph", 0x01C5, U"\u01C4"},
    {"small digraph", 0x01C6, U"\u01C4"},
    {"n preceded by apostrophe", 0x0149, U"\u02BCN"},
    {"final sigma", 0x03C2, U"\u03A3"},
    {"iota with dialytika and tonos, three characters", 0x0390, U"\u0399\u0308\u0301"},
    {"combining ypogegrammeni", 0x0345, U"\u0399"},
    {"alpha with psili and ypogegrammeni", 0x1F80, U"\u1F08\u0399"},
    {"alpha with ypogegrammeni", 0x1FB3, U"\u0391\u0399"},
    {"Cyrillic a", 0x0430, U"\u0410"},
    {"Georgian to Mtavruli", 0x10D0, U"\u1C90"},
    {"capital sharp s stays", 0x1E9E, U"\u1E9E"},
    {"a with stroke into an earlier block", 0x2C65, U"\u023A"},
    {"Cherokee small letter", 0xAB70, U"\u13A0"},
    {"ffi ligature", 0xFB03, U"FFI"},
    {"Deseret, beyond the first plane", 0x10428, U"\U00010400"},
    {"Adlam, last plane with letters", 0x1E943, U"\U0001E921"},
    {"euro sign stays", 0x20AC, U"\u20AC"},
    {"minus sign stays", 0x2212, U"\u2212"},
    {"last code point stays", 0x10FFFF, U"\U0010FFFF"},
};

// Each code point is wrapped in a one-character string, since to_upper_full works on strings.
TEST(UpperCaseFull, MapsEachCharacterAsTheUnicodeData) {
  for (const UpperCase& c : UPPER_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_upper_full(std::u32string(1, c.from)), c.expected);
  }
}

// An expansion is inserted where its character stood: U+FB03 becomes FFI before the next
// character. Characters without a mapping, such as digits and '/', pass through unchanged.
TEST(UpperCaseFull, KeepsOrderAndGrowsWhereAMappingExpands) {
  EXPECT_EQ(to_upper_full(U""), U"");
  EXPECT_EQ(to_upper_full(U"Stra\u00DFe 1/16"), U"STRASSE 1/16");
  EXPECT_EQ(to_upper_full(U"\uFB03x\u00DF"), U"FFIXSS");
  EXPECT_EQ(to_upper_full(U"osc 1 wave"), U"OSC 1 WAVE");
}

// A data update to another Unicode version makes this fail until the expected version is changed
// with it.
TEST(UpperCaseFull, RecordsTheUnicodeVersionOfItsData) {
  EXPECT_EQ(upper_case_unicode_version(), "14.0.0");
}

}  // namespace
}  // namespace drovmere
