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

EditorState::EditorState(std::shared_ptr<SynthParams> params_in, std::shared_ptr<Link> link_in)
    : strip(initial_strip(*link_in)),
      layout(layout_plate(strip)),
      params(std::move(params_in)),
      link(std::move(link_in)) {
  change_marks.resize(layout.modules.size());
  control_flags.reserve(layout.modules.size());
  for (const ModuleLayout& module : layout.modules) {
    control_flags.emplace_back(module.placements.size());
  }
}

EditorState::~EditorState() = default;

}  // namespace drovmere
