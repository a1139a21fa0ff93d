#include "plugin/editor/editor_state.hpp"

#include <utility>

namespace drovmere {
namespace {

StripState initial_strip(Link& link) {
  StripState strip;
  strip.sequence = *link.lock_patch()->sequence;
  return strip;
}

}  // namespace

EditorState::EditorState(std::shared_ptr<SynthParams> params_in, std::shared_ptr<Link> link_in)
    : strip(initial_strip(*link_in)),
      layout(layout_plate(strip)),
      control_flags(clear_control_flags(layout)),
      params(std::move(params_in)),
      link(std::move(link_in)) {
  change_marks.resize(layout.modules.size());
}

}  // namespace drovmere
