#include "plugin/editor/editor_sends.hpp"

#include <algorithm>

#include "core/base/check.hpp"
#include "plugin/link/link_message.hpp"
#include "plugin/link/link_operations.hpp"

namespace drovmere {
namespace {

bool push_one(Link& link, const LinkMessage& message) { return link.push_messages({&message, 1}); }

// One attempt at a send; records the generation after patterns and settings.
bool try_send(EditorSends& sends, const Sequence& working, const PendingSend& send) {
  Link& link = *sends.link;
  switch (send.kind) {
    case PendingSend::Kind::note_off:
      return push_one(link, LinkMessage(LinkMessage::NoteOff{send.value}));
    case PendingSend::Kind::pattern: {
      DROVMERE_CHECK(send.value < PATTERN_COUNT);
      const bool taken = send_pattern(link, send.value, working.patterns[send.value]);
      sends.seen_generation = link.generation();
      return taken;
    }
    case PendingSend::Kind::sequence_settings:
      return send_sequence_settings(working, link, sends.seen_generation);
  }
  return false;
}

// Keeps a refused send, once: a later one of the same kind and value is the
// same message or one that supersedes it, and goes out in the first one's
// place.
void keep(EditorSends& sends, const PendingSend& send) {
  if (std::find(sends.pending_sends.begin(), sends.pending_sends.end(), send) == sends.pending_sends.end()) {
    sends.pending_sends.push_back(send);
  }
}

bool send_or_keep(EditorSends& sends, const Sequence& working, const PendingSend& send) {
  if (retry_pending_sends(sends, working) && try_send(sends, working, send)) return true;
  keep(sends, send);
  // Refused patterns and settings record the generation as seen too, as a
  // send that went out does.
  if (send.kind != PendingSend::Kind::note_off) sends.seen_generation = sends.link->generation();
  return false;
}

}  // namespace

bool retry_pending_sends(EditorSends& sends, const Sequence& working) {
  std::size_t sent = 0;
  while (sent < sends.pending_sends.size() && try_send(sends, working, sends.pending_sends[sent])) ++sent;
  sends.pending_sends.erase(sends.pending_sends.begin(),
                            sends.pending_sends.begin() + static_cast<std::ptrdiff_t>(sent));
  return sends.pending_sends.empty();
}

bool send_working_pattern(EditorSends& sends, const Sequence& working, std::uint8_t slot) {
  DROVMERE_CHECK(slot < PATTERN_COUNT);
  return send_or_keep(sends, working, {PendingSend::Kind::pattern, slot});
}

bool send_working_settings(EditorSends& sends, const Sequence& working) {
  return send_or_keep(sends, working, {PendingSend::Kind::sequence_settings, 0});
}

bool send_note_off(EditorSends& sends, const Sequence& working, std::uint8_t pitch) {
  return send_or_keep(sends, working, {PendingSend::Kind::note_off, std::min<std::uint8_t>(pitch, 127)});
}

bool send_note_on(EditorSends& sends, const Sequence& working, std::uint8_t pitch, float velocity) {
  if (!retry_pending_sends(sends, working)) {
    // Behind a pending note-off of the same pitch it would sound and be cut
    // at once; later still it would come late. Counted like a refused push.
    sends.link->status().rejected_pushes.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return push_one(*sends.link, LinkMessage(LinkMessage::NoteOn{std::min<std::uint8_t>(pitch, 127), velocity}));
}

}  // namespace drovmere
