#include "plugin/face/strip/strip_region.hpp"

namespace drovmere {

std::string_view missing_region_message(StripRegion::Code code) noexcept {
  switch (code) {
    case StripRegion::SelectPattern: return "pattern key";
    case StripRegion::SelectPage: return "page key";
    case StripRegion::ToggleRecord: return "record";
    case StripRegion::ToggleAdvance: return "advance";
    case StripRegion::PatternLength:
    case StripRegion::Division:
    case StripRegion::Swing:
    case StripRegion::MeterBeats:
    case StripRegion::MeterUnit:
    case StripRegion::StepProbability:
    case StripRegion::StepRatchets: return "field";
    case StripRegion::ChainAppend: return "add";
    case StripRegion::ChainRemoveLast: return "drop";
    case StripRegion::ChainReset: return "only";
    case StripRegion::ClearPattern: return "clear";
    case StripRegion::ToggleRandomRatchets: return "random";
    case StripRegion::ToggleAccent: return "accent";
    case StripRegion::ToggleSlide: return "slide";
    case StripRegion::ClearStep: return "clear";
    case StripRegion::NoteVelocity:
    case StripRegion::NoteLength:
    case StripRegion::NoteGate: return "note field";
    case StripRegion::DeleteNote: return "remove";
    // Step keys are drawn from the layout's key list, never looked up.
    case StripRegion::SelectStep: return "step key";
    case StripRegion::None: break;
  }
  return "region";
}

}  // namespace drovmere
