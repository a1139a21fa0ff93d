/*
 * Maps each region code to the short noun that drawing reports when a layout lacks a region of
 * that code. Several codes share a message: the seven pattern and step fields give "field", the
 * three note fields give "note field", and both clear codes give "clear". The none code, and any
 * value outside the enumeration, leave the switch and get the generic "region".
 */
#include "plugin/face/strip/strip_region.hpp"

namespace drovmere {

std::string_view missing_region_message(StripRegion::Code code) noexcept {
  switch (code) {
    case StripRegion::select_pattern: return "pattern key";
    case StripRegion::select_page: return "page key";
    case StripRegion::toggle_record: return "record";
    case StripRegion::toggle_advance: return "advance";
    case StripRegion::pattern_length:
    case StripRegion::division:
    case StripRegion::swing:
    case StripRegion::meter_beats:
    case StripRegion::meter_unit:
    case StripRegion::step_probability:
    case StripRegion::step_ratchets: return "field";
    case StripRegion::chain_append: return "add";
    case StripRegion::chain_remove_last: return "drop";
    case StripRegion::chain_reset: return "only";
    case StripRegion::clear_pattern: return "clear";
    case StripRegion::toggle_random_ratchets: return "random";
    case StripRegion::toggle_accent: return "accent";
    case StripRegion::toggle_slide: return "slide";
    case StripRegion::clear_step: return "clear";
    case StripRegion::note_velocity:
    case StripRegion::note_length:
    case StripRegion::note_gate: return "note field";
    case StripRegion::delete_note: return "remove";
    // Step keys are drawn from the layout's key list, never looked up.
    case StripRegion::select_step: return "step key";
    // Falls through to the generic text after the switch.
    case StripRegion::none: break;
  }
  return "region";
}

}  // namespace drovmere
