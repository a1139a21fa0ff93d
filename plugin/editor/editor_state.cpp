/*
 * Builds the editor's state: the strip starts from a copy of the link's sequence, and the plate's
 * layout and its per-module change marks follow from that strip.
 */
#include "plugin/editor/editor_state.hpp"

#include <utility>

#include "plugin/editor/tile_step.hpp"

namespace drovmere {
namespace {

StripState initial_strip(Link& link) {
  StripState strip;
  strip.sequence = *link.lock_patch()->sequence;
  return strip;
}

}  // namespace

// Members start in declaration order, so the strip reads the link before sends takes it over, the
// view is laid out from that strip, and change_marks gets one slot per laid-out module.
EditorState::EditorState(std::shared_ptr<SynthParams> params_in, std::shared_ptr<Link> link_in)
    : strip(initial_strip(*link_in)),
      sends(std::move(link_in)),
      view(layout_plate(strip)),
      change_marks(view.layout.modules.size()),
      params(std::move(params_in)) {}

EditorState::~EditorState() = default;

}  // namespace drovmere
