#include "plugin/editor/editor_sends.hpp"

#include <algorithm>

#include "core/base/check.hpp"
#include "plugin/link/link_message.hpp"
#include "plugin/link/link_operations.hpp"

namespace drovmere {
namespace {

bool push_one(Link& link, const LinkMessage& message) { return link.push_messages({&message, 1}); }

// One attempt at a send; records the generation after patterns and settings.
bool try_send(EditorState& state, const PendingSend& send) {
  Link& link = *state.link;
  switch (send.kind) {
    case PendingSend::Kind::note_off:
      return push_one(link, LinkMessage(LinkMessage::NoteOff{send.value}));
    case PendingSend::Kind::pattern: {
      DROVMERE_CHECK(send.value < PATTERN_COUNT);
      const bool taken = send_pattern(link, send.value, state.strip.sequence.patterns[send.value]);
      state.seen_generation = link.generation();
      return taken;
    }
    case PendingSend::Kind::sequence_settings:
      return send_sequence_settings(state.strip.sequence, link, state.seen_generation);
  }
  return false;
}

// Keeps a refused send, once: a later one of the same kind and value is the
// same message or one that supersedes it, and goes out in the first one's
// place.
void keep(EditorState& state, const PendingSend& send) {
  if (std::find(state.pending_sends.begin(), state.pending_sends.end(), send) == state.pending_sends.end()) {
    state.pending_sends.push_back(send);
  }
}

bool send_or_keep(EditorState& state, const PendingSend& send) {
  if (retry_pending_sends(state) && try_send(state, send)) return true;
  keep(state, send);
  // Refused patterns and settings record the generation as seen too, as a
  // send that went out does.
  if (send.kind != PendingSend::Kind::note_off) state.seen_generation = state.link->generation();
  return false;
}

}  // namespace

bool retry_pending_sends(EditorState& state) {
  std::size_t sent = 0;
  while (sent < state.pending_sends.size() && try_send(state, state.pending_sends[sent])) ++sent;
  state.pending_sends.erase(state.pending_sends.begin(),
                            state.pending_sends.begin() + static_cast<std::ptrdiff_t>(sent));
  return state.pending_sends.empty();
}

bool send_working_pattern(EditorState& state, std::uint8_t slot) {
  DROVMERE_CHECK(slot < PATTERN_COUNT);
  return send_or_keep(state, {PendingSend::Kind::pattern, slot});
}

bool send_working_settings(EditorState& state) {
  return send_or_keep(state, {PendingSend::Kind::sequence_settings, 0});
}

bool send_note_off(EditorState& state, std::uint8_t pitch) {
  return send_or_keep(state, {PendingSend::Kind::note_off, std::min<std::uint8_t>(pitch, 127)});
}

bool send_note_on(EditorState& state, std::uint8_t pitch, float velocity) {
  if (!retry_pending_sends(state)) {
    // Behind a pending note-off of the same pitch it would sound and be cut
    // at once; later still it would come late. Counted like a refused push.
    state.link->status().rejected_pushes.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return push_one(*state.link, LinkMessage(LinkMessage::NoteOn{std::min<std::uint8_t>(pitch, 127), velocity}));
}

}  // namespace drovmere
