#pragma once
// The ring of keys the audio thread saw played, towards the editor.

#include <cstddef>
#include <cstdint>

#include "framework/ring/spsc_ring.hpp"

namespace drovmere {

// One incoming note-on or note-off, as the audio thread pushes it.
struct PlayedKey {
  std::uint8_t note = 0;    // MIDI note number
  float velocity = 0.0f;    // 0.0 for a released key
};

static_assert(sizeof(PlayedKey) == 8, "a played key is 8 bytes");
static_assert(offsetof(PlayedKey, note) == 0, "note at byte 0");
static_assert(offsetof(PlayedKey, velocity) == 4, "velocity at bytes 4 to 7");

// 256 slots: several frames' worth of fast playing; when the editor falls
// behind, the audio thread drops further keys silently.
inline constexpr std::size_t KEYS_RING_SLOTS = 256;

using KeysRing = SpscRing<PlayedKey>;  // of KEYS_RING_SLOTS
using KeysRingWriter = KeysRing::Writer;  // the audio side's end
using KeysRingReader = KeysRing::Reader;  // the editor's end, inside the link

}  // namespace drovmere
