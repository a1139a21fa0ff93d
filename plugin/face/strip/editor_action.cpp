/*
 * Maps each editor action code to the short name of the strip region it needs, for the fatal
 * message raised when that region is absent from a layout. Codes that share a kind of region share
 * a name, and any code not listed, None included, gets the generic "region".
 */
#include "plugin/face/strip/editor_action.hpp"

namespace drovmere {

std::string_view missing_region_message(EditorAction::Code code) noexcept {
  switch (code) {
    case EditorAction::SelectPattern: return "pattern key";
    case EditorAction::SelectPage: return "page key";
    case EditorAction::ToggleRecord: return "record";
    case EditorAction::ToggleAdvance: return "advance";
    case EditorAction::PatternLength:
    case EditorAction::Division:
    case EditorAction::Swing:
    case EditorAction::MeterBeats:
    case EditorAction::MeterUnit:
    case EditorAction::StepProbability:
    case EditorAction::StepRatchets: return "field";
    case EditorAction::ChainAppend: return "add";
    case EditorAction::ChainRemoveLast: return "drop";
    case EditorAction::ChainReset: return "only";
    case EditorAction::ClearPattern: return "clear";
    case EditorAction::ToggleRandomRatchets: return "random";
    case EditorAction::ToggleAccent: return "accent";
    case EditorAction::ToggleSlide: return "slide";
    case EditorAction::ClearStep: return "clear";
    case EditorAction::NoteVelocity:
    case EditorAction::NoteLength:
    case EditorAction::NoteGate: return "note field";
    case EditorAction::DeleteNote: return "remove";
    // Step keys are drawn from the layout's key list, never looked up.
    case EditorAction::SelectStep: return "step key";
    // None falls out of the switch to the generic name below.
    case EditorAction::None: break;
  }
  return "region";
}

}  // namespace drovmere
